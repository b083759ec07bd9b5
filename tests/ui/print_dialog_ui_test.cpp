// The print dialog under a headless toolkit: the close gestures while the
// printer's options are being chosen, "Annulla", the typed sheets and the
// printer change.
#include "ui/print_dialog.h"

#include <gtest/gtest.h>

#include "layout/document.h"
#include "support/imgui_driver.h"

namespace vel {
namespace {

using test::ImGuiDriver;

// A ten-sheet document with two known printers, the first of them chosen, and the state that the
// dialog keeps from one frame to the next.
struct Dialog {
    Document doc;
    PrintDialogState state;
    std::string printer = "vel-ppd";
    PrintDialogAnswers answers;
    // Counts frames, not closings: nothing here stops drawing the dialog once it asks to close, so
    // the tests expect at least 1 after a close and exactly 0 when none was asked for.
    int frames_closed = 0;
    Dialog() {
        doc.pages.resize(10);
        doc.period_text = "Log completo";
        state.printers = std::vector<std::string>{"vel-ppd", "vel-raw"};
    }
    // The function holds a pointer to this object, which must stay alive and in place while the
    // driver draws with it. The 4 is the current sheet counted from zero, shown as "Questo (5)".
    std::function<void()> ui() {
        return [this] {
            answers = show_print_dialog(doc, state, printer, 4);
            if (!answers.keep_open) ++frames_closed;
        };
    }
};

TEST(PrintDialogUi, CloseGesturesWaitForTheOptionsDialogButAnnullaCloses) {
    ImGuiDriver d;
    Dialog dlg;
    dlg.state.driver_dialog_open = true;
    d.frame(dlg.ui());
    d.frames(2);
    d.key(test::kKeyEscape);
    d.click_at(5, 5);  // the backdrop
    // The count covers every frame so far, so a gesture that asked to close for a single frame
    // would show here even if later frames kept the dialog open.
    EXPECT_EQ(dlg.frames_closed, 0);
    const WidgetInfo* options = d.find("Opzioni della stampante…");
    ASSERT_NE(options, nullptr);
    EXPECT_FALSE(options->enabled);
    EXPECT_FALSE(d.find("Stampa", WidgetKind::Button)->enabled);
    ASSERT_TRUE(d.click("Annulla"));
    EXPECT_GE(dlg.frames_closed, 1);
}

TEST(PrintDialogUi, EscapeClosesWhenNoOptionsDialogShows) {
    ImGuiDriver d;
    Dialog dlg;
    d.frame(dlg.ui());
    d.frames(2);
    d.key(test::kKeyEscape);
    EXPECT_GE(dlg.frames_closed, 1);
}

TEST(PrintDialogUi, OptionsRequestAndPrintRequest) {
    ImGuiDriver d;
    Dialog dlg;
    d.frame(dlg.ui());
    d.frames(2);
    // Each frame overwrites the answers, so the flag gathers the request across the frames a click
    // takes.
    bool requested = false;
    d.frame([&] {
        dlg.answers = show_print_dialog(dlg.doc, dlg.state, dlg.printer, 4);
        requested |= dlg.answers.driver_options_requested;
    });
    ASSERT_TRUE(d.click("Opzioni della stampante…"));
    EXPECT_TRUE(requested);
    std::optional<std::vector<uint64_t>> request;
    // This function replaces the one above for the clicks that follow, and keeps the last print
    // request for the same reason.
    d.frame([&] {
        dlg.answers = show_print_dialog(dlg.doc, dlg.state, dlg.printer, 4);
        if (dlg.answers.print_request) request = dlg.answers.print_request;
    });
    ASSERT_TRUE(d.click("Questo (5)"));
    ASSERT_TRUE(d.click("Stampa", WidgetKind::Button));
    ASSERT_TRUE(request);
    // The request counts sheets from zero: "Questo (5)" gives 4.
    EXPECT_EQ(*request, (std::vector<uint64_t>{4}));
}

TEST(PrintDialogUi, TypedSheetsShowTheMessageAndHoldStampa) {
    ImGuiDriver d;
    Dialog dlg;
    dlg.state.page_choice = 2;
    // Choice 2 is "Scegli". With ten sheets, 12 is out of range and holds "Stampa"; 2-3 is within
    // it and frees the button.
    dlg.state.page_text = "12";
    d.frame(dlg.ui());
    d.frames(2);
    EXPECT_FALSE(d.find("Stampa", WidgetKind::Button)->enabled);
    dlg.state.page_text = "2-3";
    d.frames(2);
    EXPECT_TRUE(d.find("Stampa", WidgetKind::Button)->enabled);
}

TEST(PrintDialogUi, ChangingThePrinterDropsItsSettings) {
    ImGuiDriver d;
    Dialog dlg;
    // Default settings still count as present, so the check at the end tells dropped settings from
    // unchanged ones.
    dlg.state.driver_options = JobSettings{};
    d.frame(dlg.ui());
    d.frames(2);
    // The combo's label carries the chosen printer's name, and its entries can be clicked only
    // after frames have drawn the open list.
    ASSERT_TRUE(d.click("Stampante: vel-ppd", WidgetKind::Combo));
    d.frames(2);
    ASSERT_TRUE(d.click("vel-raw", WidgetKind::ComboItem));
    EXPECT_EQ(dlg.printer, "vel-raw");
    EXPECT_FALSE(dlg.state.driver_options);
}

TEST(PrintDialogUi, NoPrinterSaysSoOnLinux) {
    ImGuiDriver d;
    Dialog dlg;
    dlg.state.printers = std::vector<std::string>{};
    d.frame(dlg.ui());
    d.frames(2);
    // The printer name is still set to "vel-ppd" here; it is the empty list that removes the
    // combo.
    EXPECT_EQ(d.find("Stampante: vel-ppd"), nullptr);
    ASSERT_TRUE(d.click("Chiudi"));
    EXPECT_GE(dlg.frames_closed, 1);
}

TEST(PrintDialogUi, TheSheetChoicesAreRadioButtonsOfTheRowHeight) {
    ImGuiDriver d;
    Dialog dlg;
    d.frame(dlg.ui());
    d.frames(2);
    for (const char* label : {"Tutti", "Questo (5)", "Scegli"}) {
        const WidgetInfo* w = d.find(label, WidgetKind::Radio);
        ASSERT_NE(w, nullptr) << label;
        EXPECT_FLOAT_EQ(w->y1 - w->y0, 27.0f) << label;
    }
    EXPECT_TRUE(d.find("Tutti", WidgetKind::Radio)->selected);
    ASSERT_TRUE(d.click("Scegli", WidgetKind::Radio));
    EXPECT_EQ(dlg.state.page_choice, 2);
    d.frame();  // the buttons drawn before the click show it from the next frame
    EXPECT_TRUE(d.find("Scegli", WidgetKind::Radio)->selected);
    EXPECT_FALSE(d.find("Tutti", WidgetKind::Radio)->selected);
}

}  // namespace
}  // namespace vel
