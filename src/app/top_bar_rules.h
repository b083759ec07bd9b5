// What the top bar shows and allows, from the App's state: which commands
// are lit or usable, the log's title, the labels of the recent logs.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vel {

struct TopBarState {
    bool open_highlighted = false;   // "Apri ADIF" amber
    bool merge_enabled = false;      // "Aggiungi…"
    bool print_highlighted = false;  // "Stampa…" amber
    bool outputs_enabled = false;    // "Stampa…", "Salva PDF", "Excel"
    bool banner = false;             // the sample-log banner
    friend bool operator==(const TopBarState&, const TopBarState&) = default;
};

// showing_sample: the built-in sample log is open; job_progress: a background
// job reports progress, or a save or print is under way (App::outputs_busy);
// document_has_rows: the last Document selects rows.
TopBarState top_bar_state(bool showing_sample, bool job_progress, bool document_has_rows);

// The log's source file names joined by " + ".
std::string log_title(const std::vector<std::string>& sources);

// The label of a recent log: its file name, invalid bytes replaced; empty
// when the path has no file name.
std::string recent_file_label(std::string_view path);

// The space above the title column in a bar of this inner height: half of
// what is left beside the 37 px of text, never negative, on a 1/32 px grid.
float title_top_space(float available_height);

}  // namespace vel
