/*
 * Keeps a list of the widgets drawn in each frame, for tests to look up by label. record_widget
 * appends to the list of the current frame; when the frame ends, a context hook makes it the last
 * frame's list and, if asked to by the environment, writes it out as JSON. Lookups read the
 * finished list, so a widget is found only after its frame has ended. The lists live in the UI
 * state of the toolkit context, and the first widget recorded there adds the hook.
 */
#include "ui/widget_registry.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "ui/ui_state.h"

namespace vel {
namespace {

// One registry per toolkit context, in its UI state: a hook of the context
// moves the frame's list into `last` when the frame ends.
struct Registry {
    bool hooked = false;
    std::vector<WidgetInfo> current;
    std::vector<WidgetInfo> last;
    // The JSON last written with success, to skip frames that changed nothing.
    std::string last_dump;
};

void write_dump(Registry& r) {
    const char* path = std::getenv("VEL_WIDGET_DUMP");
    if (!path || !*path) return;
    std::string json = widgets_json(r.last);
    if (json == r.last_dump) return;
    // Written beside the target and then renamed over it, so a reader does not meet a half-written
    // file. The inner block closes the stream before the rename.
    std::string tmp = std::string(path) + ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        if (!out) return;
        out << json;
        if (!out.flush()) return;
    }
    std::error_code ec;
    std::filesystem::rename(tmp, path, ec);
    // Set only on success: after a failure the next frame tries again.
    if (!ec) r.last_dump = std::move(json);
}

void on_end_frame(ImGuiContext* ctx, ImGuiContextHook*) {
    // Looks the state up without making one, as a frame's end is no reason to create it.
    UiState* state = find_ui_state(ctx);
    if (!state) return;
    Registry& r = state->part<Registry>();
    // The swap hands the old list's memory to the new frame, which clear keeps for reuse.
    r.last.swap(r.current);
    r.current.clear();
    write_dump(r);
}

// The current context's registry, hooked to its frames on first use.
Registry& attached() {
    Registry& r = ui_state().part<Registry>();
    // The flag lives with the registry, so each context gets the hook once; a second one would
    // swap the lists twice and lose the frame.
    if (!r.hooked) {
        ImGuiContextHook end{};
        end.Type = ImGuiContextHookType_EndFramePost;
        end.Callback = on_end_frame;
        ImGui::AddContextHook(ImGui::GetCurrentContext(), &end);
        r.hooked = true;
    }
    return r;
}

void append_escaped(std::string& out, std::string_view s) {
    out += '"';
    for (char c : s) {
        unsigned char u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", u);
            out += buf;
        } else {
            out += c;
        }
    }
    out += '"';
}

void append_number(std::string& out, float v) {
    char buf[32];
    // Gives the shortest text that reads back as the same float, with a point in every locale:
    // 13.5 is written "13.5".
    auto res = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, res.ptr);
}

}  // namespace

const char* widget_kind_name(WidgetKind kind) {
    switch (kind) {
        case WidgetKind::Button:
            return "button";
        case WidgetKind::Segment:
            return "segment";
        case WidgetKind::Combo:
            return "combo";
        case WidgetKind::ComboItem:
            return "combo_item";
        case WidgetKind::CheckBox:
            return "check_box";
        case WidgetKind::NumberField:
            return "number_field";
        case WidgetKind::TextField:
            return "text_field";
        case WidgetKind::Tab:
            return "tab";
        case WidgetKind::Arrow:
            return "arrow";
        case WidgetKind::Pill:
            return "pill";
        case WidgetKind::Heading:
            return "heading";
        case WidgetKind::Dialog:
            return "dialog";
        case WidgetKind::Slider:
            return "slider";
        case WidgetKind::Radio:
            return "radio";
        case WidgetKind::Other:
            return "other";
    }
    return "other";
}

void record_widget(WidgetKind kind, std::string_view label, bool selected, bool enabled, float x0, float y0,
                   float x1, float y1) {
    if (!ImGui::GetCurrentContext()) return;
    attached().current.push_back(WidgetInfo{kind, std::string(label), selected, enabled, x0, y0, x1, y1});
}

const std::vector<WidgetInfo>& last_frame_widgets() {
    // Never destroyed, so the reference stays good even during program exit.
    static const std::vector<WidgetInfo>& none = *new std::vector<WidgetInfo>;
    UiState* state = find_ui_state(ImGui::GetCurrentContext());
    return state ? state->part<Registry>().last : none;
}

const WidgetInfo* find_widget(std::string_view label, WidgetKind kind) {
    // Where labels repeat, the one drawn first wins. The pointer leads into the last frame's list,
    // so it must not be kept past the end of the next frame.
    for (const WidgetInfo& w : last_frame_widgets())
        if (w.label == label && (kind == WidgetKind::Other || w.kind == kind)) return &w;
    return nullptr;
}

std::string widgets_json(const std::vector<WidgetInfo>& widgets) {
    std::string out = "[";
    bool first = true;
    for (const WidgetInfo& w : widgets) {
        if (!first) out += ",";
        first = false;
        out += "\n{\"kind\":\"";
        out += widget_kind_name(w.kind);
        out += "\",\"label\":";
        append_escaped(out, w.label);
        out += ",\"selected\":";
        out += w.selected ? "true" : "false";
        out += ",\"enabled\":";
        out += w.enabled ? "true" : "false";
        out += ",\"x0\":";
        append_number(out, w.x0);
        out += ",\"y0\":";
        append_number(out, w.y0);
        out += ",\"x1\":";
        append_number(out, w.x1);
        out += ",\"y1\":";
        append_number(out, w.y1);
        out += "}";
    }
    out += "\n]\n";
    return out;
}

}  // namespace vel
