// The characters the panels must be able to draw beyond the fonts' fixed
// ranges: those of the open log's names the panels show, of the shown
// Document's own texts, of the stored settings, of messages and printer
// names, and of what is typed or pasted. The atlas takes them between two
// frames (the sheet's characters it learns from the preview as it draws).
#pragma once

#include <string_view>
#include <vector>

namespace vel {

struct App;
struct Document;
struct Log;
struct Saved;
class UiContext;

// Distinct code points above U+007F, in rising order (U+FFFD for an invalid
// byte; code points above U+FFFF, which the toolkit cannot draw, are left out).
using CodePoints = std::vector<char32_t>;

CodePoints text_code_points(std::string_view utf8);
// What the panels show of a log: the names of the files read, the station
// calls, bands and modes, and the field names.
CodePoints log_code_points(const Log& log);
// The Document's own texts: heading, period, filter, summary tables and the
// texts of its settings (cells come from its log).
CodePoints document_code_points(const Document& document);
// Every text of the stored state: settings, models, recent files, printer.
CodePoints saved_code_points(const Saved& saved);

// Asks the atlas for the characters of the App's log, Document and stored
// settings when they are new to it, of a new status message or changed
// printer names, and of the characters typed in this frame and the text of
// the field being edited. Cheap when nothing changed.
void want_shown_glyphs(const App& app, UiContext& ui);

}  // namespace vel
