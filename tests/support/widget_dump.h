// Reading the widget registry's JSON dump in the window tests: where a
// labelled control was drawn, whether it is selected and usable, and waiting for the
// running program to get there.
#pragma once

#include <charconv>
#include <chrono>
#include <optional>
#include <string>
#include <thread>

namespace vel::test {

struct Box {
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool selected = false;
    bool enabled = false;
    int cx() const { return static_cast<int>((x0 + x1) / 2); }
    int cy() const { return static_cast<int>((y0 + y1) / 2); }
};

// The number after "key": in one line of the dump, read in the C locale
// whatever the test process's locale; -1 when the key is not there.
inline float number_after(const std::string& line, const std::string& key) {
    size_t at = line.find("\"" + key + "\":");
    if (at == std::string::npos) return -1;
    const char* first = line.data() + at + key.size() + 3;
    float v = -1;
    std::from_chars(first, line.data() + line.size(), v);
    return v;
}

// The entry of the dump with this kind and label (one entry per line).
inline std::optional<Box> find_in_dump(const std::string& dump, const std::string& kind,
                                       const std::string& label) {
    std::string needle = "{\"kind\":\"" + kind + "\",\"label\":\"" + label + "\"";
    size_t at = dump.find(needle);
    if (at == std::string::npos) return std::nullopt;
    std::string line = dump.substr(at, dump.find('\n', at) - at);
    return Box{number_after(line, "x0"), number_after(line, "y0"), number_after(line, "x1"),
               number_after(line, "y1"), line.find("\"selected\":true") != std::string::npos,
               line.find("\"enabled\":true") != std::string::npos};
}

// Whether an entry of a combo's list is drawn where the list opens: under
// (or over) the combo, and no wider than it. The toolkit places a list only
// in its second frame; in its first the list stands where the click was.
inline bool in_list_of(const Box& combo, const Box& entry) {
    return entry.x0 >= combo.x0 && entry.x1 <= combo.x1 && (entry.y0 >= combo.y1 || entry.y1 <= combo.y0);
}

// Polls `ready` every 20 ms until it holds or `limit` has passed.
template <class F>
bool wait_for(std::chrono::milliseconds limit, F ready) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (ready()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return ready();
}

}  // namespace vel::test
