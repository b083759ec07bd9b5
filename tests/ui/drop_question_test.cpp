// The drop question and the hover overlay under a headless toolkit.
#include "ui/drop_question.h"

#include <gtest/gtest.h>

#include "layout/document.h"
#include "ui/print_dialog.h"
#include "support/imgui_driver.h"

namespace vel {
namespace {

using test::ImGuiDriver;

TEST(DropQuestionUi, AnswersAndTheListedNames) {
    const std::vector<std::string> paths{"/a/uno.adi", "/b/due.adi", "/c/tre.adi"};
    // Each button gets a fresh driver and a fresh answer, so the second pass can't succeed on what
    // the first one left behind.
    for (auto [button, want] : {std::pair{"Aggiungi al log aperto", DropAnswer::Merge},
                                std::pair{"Apri al suo posto", DropAnswer::Replace}}) {
        ImGuiDriver d;
        DropAnswer got = DropAnswer::None;
        // The driver keeps this body and runs it again for the later frames, so the locals it
        // captures by reference carry results out to the checks.
        d.frame([&] {
            auto f = show_drop_question(paths);
            // Only a real answer is stored: a frame that returns None after the click must not
            // wipe it.
            if (f.answer != DropAnswer::None) got = f.answer;
        });
        d.frames(2);
        ASSERT_TRUE(d.click(button));
        EXPECT_EQ(got, want) << button;
    }
}

TEST(DropQuestionUi, EscapeAsksToClose) {
    ImGuiDriver d;
    bool close = false;
    // Or-ing latches the request, so one frame that reports it is enough, whichever frame that is.
    d.frame([&] { close |= show_drop_question({"/a/x.adi"}).close_requested; });
    d.frames(2);
    d.key(test::kKeyEscape);
    EXPECT_TRUE(close);
}

TEST(DropQuestionUi, BothDialogsAtOnce) {
    // A drop while the print dialog is open: both stay present, the question in front.
    ImGuiDriver d;
    Document doc;
    doc.pages.resize(2);
    PrintDialogState state;
    state.printers = std::vector<std::string>{"vel-ppd"};
    std::string printer = "vel-ppd";
    bool print_kept = true;
    DropAnswer answer = DropAnswer::None;
    d.frame([&] {
        // And-ing latches the other way: a single frame in which the print dialog asks to close
        // leaves this false to the end.
        print_kept &= show_print_dialog(doc, state, printer, 0).keep_open;
        auto f = show_drop_question({"/a/x.adi"});
        if (f.answer != DropAnswer::None) answer = f.answer;
    });
    d.frames(2);
    EXPECT_NE(d.find("Stampa", WidgetKind::Button), nullptr);
    EXPECT_NE(d.find("Apri al suo posto"), nullptr);
    ASSERT_TRUE(d.click("Apri al suo posto"));
    EXPECT_EQ(answer, DropAnswer::Replace);
    EXPECT_TRUE(print_kept);
}

TEST(DropHoverOverlay, OnlyWhileFilesAreHovered) {
    ImGuiDriver d;
    bool hovered = false;
    // The flag is captured by reference, so flipping it below changes what the next frames draw.
    d.frame([&] { drop_hover_overlay_ui(hovered); });
    d.frame();
    EXPECT_EQ(d.find(kDropHoverText), nullptr);
    hovered = true;
    d.frame();
    d.frame();
    const WidgetInfo* w = d.find(kDropHoverText);
    ASSERT_NE(w, nullptr);
    // The midpoint is compared, not the edges, so the text's width doesn't matter: 1360 / 2 = 680,
    // within one pixel.
    EXPECT_NEAR((w->x0 + w->x1) / 2, 680, 1);  // centred on the 1360 × 860 window
    EXPECT_NEAR((w->y0 + w->y1) / 2, 430, 1);
    hovered = false;
    d.frame();
    d.frame();
    EXPECT_EQ(d.find(kDropHoverText), nullptr);
}

}  // namespace
}  // namespace vel
