// What the "Colonne", "Foglio" and "Testi" tabs of the side panel keep or
// report beyond the Settings and saved models they edit in place: the open
// column editor, the name being typed for a new model, the column search,
// and the requests a tab hands back to the App after a frame.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace vel {

// The printed column whose editor is open: its id and how many columns
// before it carry the same id, so that of one field printed twice only the
// clicked one opens.
struct EditedColumn {
    std::string id;
    size_t occurrence = 0;
    friend bool operator==(const EditedColumn&, const EditedColumn&) = default;
};

// A model saved while columns of the settings waited for their widths:
// the keys of the columns that waited then. The model gets their widths too,
// as the settings do, once the layout gives them.
struct WaitingModel {
    std::string name;
    std::vector<EditedColumn> keys;
    friend bool operator==(const WaitingModel&, const WaitingModel&) = default;
};

// Kept by the App from frame to frame; none of it is saved.
struct ColumnsTabState {
    std::optional<EditedColumn> edited_column;      // the column whose editor is open
    // The columns whose «Auto» was unticked before the layout of the
    // settings as they are now had landed: each stays automatic in the
    // settings, and shows unticked, until that layout gives its width.
    std::vector<EditedColumn> waiting_widths;
    std::vector<WaitingModel> waiting_models;      // saved while some of those waited
    std::optional<std::string> pending_model_name;  // set while the name row shows
    std::string column_search;                      // text of "Aggiungi una colonna"
};

// What the "Colonne" tab asks of the App after a frame.
struct ColumnsTabOutcome {
    std::optional<std::string> status;  // a model was saved: the status text (not an error)
};

// What the "Testi" tab asks of the App after a frame.
struct TextsTabOutcome {
    bool show_end_after_layout = false;   // the signature or stamp changed
    bool start_signature_import = false;  // "Scegli immagine…" / "Cambia immagine…"
};

}  // namespace vel
