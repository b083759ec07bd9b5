#include "ui/glyph_needs.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <bitset>
#include <memory>
#include <string>

#include "app/app.h"
#include "layout/document.h"
#include "log/log.h"
#include "settings/saved.h"
#include "ui/theme.h"
#include "ui/ui_state.h"
#include "util/unicode.h"

namespace vel {

namespace {

// A set of BMP code points, as the toolkit holds them.
struct Collector {
    std::bitset<0x10000> seen;
    bool any = false;

    void add(std::string_view s) {
        for (size_t i = 0; i < s.size();) {
            if (static_cast<unsigned char>(s[i]) < 0x80) {
                ++i;
                continue;
            }
            const char32_t c = next_utf8(s, i);
            if (c < 0x10000) {
                seen.set(c);
                any = true;
            }
        }
    }
    void add(const Settings& s) {
        for (const std::string* t : {&s.font, &s.title, &s.station, &s.operator_, &s.place, &s.locator,
                                     &s.footer_note, &s.stamp_text, &s.stamp_call, &s.stamp_note})
            add(*t);
        if (s.seal_image) add(*s.seal_image);
        for (const Column& c : s.columns) {
            add(c.id);
            if (c.title) add(*c.title);
        }
    }
    void add(const SummaryTable& t) {
        for (const std::string& h : t.header) add(h);
        for (const auto& row : t.rows)
            for (const std::string& cell : row) add(cell);
    }
    CodePoints take() const {
        CodePoints out;
        if (!any) return out;
        for (char32_t c = 0x80; c < 0x10000; ++c)
            if (seen.test(c)) out.push_back(c);
        return out;
    }
};

// What the atlas was last asked for, so that each log, Document and stored
// state is read once.
struct Shown {
    std::weak_ptr<const Log> log;
    std::weak_ptr<const Document> document;
    const App* app = nullptr;  // whose stored state was read
    std::string status;        // the last status message read
    std::vector<std::string> printers;  // the printer names read
};

// The current toolkit context's: a new context asks its atlas anew.
Shown& shown() { return ui_state().part<Shown>(); }

}  // namespace

CodePoints text_code_points(std::string_view utf8) {
    auto c = std::make_unique<Collector>();
    c->add(utf8);
    return c->take();
}

CodePoints log_code_points(const Log& log) {
    auto c = std::make_unique<Collector>();
    for (const std::string& s : log.sources) c->add(s);
    for (const auto* counts : {&log.station_calls, &log.bands, &log.modes})
        for (const TextCount& t : *counts) c->add(t.text);
    for (const std::string& name : log.dictionary.names()) c->add(name);
    return c->take();
}

CodePoints document_code_points(const Document& d) {
    auto c = std::make_unique<Collector>();
    c->add(d.period_text);
    c->add(d.filter_text);
    c->add(d.heading_call);
    for (const std::string& p : d.header_parts) c->add(p);
    c->add(d.band_mode_table);
    c->add(d.period_table);
    c->add(d.country_table);
    c->add(d.settings);
    return c->take();
}

CodePoints saved_code_points(const Saved& saved) {
    auto c = std::make_unique<Collector>();
    c->add(saved.settings);
    for (const SavedModel& m : saved.models) {
        c->add(m.name);
        c->add(m.settings);
    }
    for (const std::string& r : saved.recent) c->add(r);
    c->add(saved.printer);
    return c->take();
}

void want_shown_glyphs(const App& app, UiContext& ui) {
    Shown& s = shown();
    if (s.app != &app) {
        s.app = &app;
        want_glyphs(ui, saved_code_points(app.saved));
    }
    if (s.log.lock() != app.log) {
        s.log = app.log;
        if (app.log) want_glyphs(ui, log_code_points(*app.log));
    }
    if (s.document.lock() != app.document) {
        s.document = app.document;
        if (app.document) want_glyphs(ui, document_code_points(*app.document));
    }
    // Messages name the files saved, the print dialog the printers.
    if (app.status && app.status->text != s.status) {
        s.status = app.status->text;
        want_glyphs(ui, text_code_points(s.status));
    }
    static const std::vector<std::string> no_printers;
    const std::vector<std::string>& printers =
        app.print_dialog && app.print_dialog->printers ? *app.print_dialog->printers : no_printers;
    if (printers != s.printers) {
        s.printers = printers;
        CodePoints names;
        for (const std::string& p : printers) {
            CodePoints c = text_code_points(p);
            names.insert(names.end(), c.begin(), c.end());
        }
        want_glyphs(ui, names);
    }
    // What is typed, and the whole text of the field being edited, which
    // also holds what was pasted into it. Private-use characters stand in
    // for what the toolkit cannot hold and have no glyph.
    if (ImGuiContext* g = ImGui::GetCurrentContext()) {
        CodePoints chars;
        auto take = [&chars](ImWchar c) {
            if (c >= 0x80 && !(c >= 0xE000 && c <= 0xF8FF)) chars.push_back(c);
        };
        for (ImWchar c : g->IO.InputQueueCharacters) take(c);
        const ImGuiInputTextState& field = g->InputTextState;
        if (field.ID != 0 && field.ID == g->ActiveId)
            for (int i = 0; i < field.CurLenW && i < field.TextW.Size; ++i) take(field.TextW[i]);
        if (!chars.empty()) want_glyphs(ui, chars);
    }
}

}  // namespace vel
