// Text fields keep the stored text whole under a headless toolkit that holds
// only 16-bit characters and ends a text at a NUL: the Testi tab's "Nota",
// then the shared field on its own.
#include <gtest/gtest.h>

#include "support/imgui_driver.h"
#include "ui/texts_tab.h"
#include "ui/widgets.h"

namespace vel {
namespace {

using test::ImGuiDriver;

const char* const kNote = "Nota in fondo al foglio";
const std::string kClef = "\xF0\x9D\x84\x9E";   // U+1D11E, beyond U+FFFF
const std::string kGrin = "\xF0\x9F\x98\x80";   // U+1F600
const std::string kPrivate = "\xEE\x80\x80";    // U+E000, private use

struct NoteTab {
    ImGuiDriver d;
    Settings s = settings_default();
    explicit NoteTab(std::string note) {
        s.footer_note = std::move(note);
        d.frame(test::in_panel([this] { texts_tab_ui(s, nullptr); }, 2000));
    }
    // A click into the field, then one into the empty window beside the panel.
    void click_in_and_out() {
        ASSERT_TRUE(d.click(kNote, WidgetKind::TextField));
        d.frames(2);
        d.click_at(1000, 500);
    }
    // A click into the field, the caret to the end of the text.
    void click_to_end() {
        ASSERT_TRUE(d.click(kNote, WidgetKind::TextField));
        d.key(test::kKeyEnd);
    }
};

TEST(TextFields, ClickingInAndOutLeavesTheTextByteForByte) {
    const std::string cases[] = {
        "Nota " + kClef + " musicale",
        kGrin + " emoji " + kGrin + kGrin,
        "plain",
        "Forl\xC3\xAC, perci\xC3\xB2 \xE2\x80\x93 \xE2\x82\xAC 5",
        "",
        kPrivate + " " + kClef,             // a private-use character next to one beyond U+FFFF
        "ab\xFF" "cd\xC3",                  // bytes that are not UTF-8
        "Nota \xEF\xBF\xBD musicale" + std::string(1, '\0'),  // what the old field wrote
    };
    for (const std::string& text : cases) {
        NoteTab t(text);
        t.click_in_and_out();
        EXPECT_EQ(t.s.footer_note, text);
    }
}

TEST(TextFields, AnEditKeepsEveryCharacterItDoesNotTouch) {
    struct Case {
        std::string stored;
        std::string typed;
        std::string expected;
    } cases[] = {
        {"Nota " + kClef + " musicale", "!", "Nota " + kClef + " musicale!"},
        {kPrivate + " " + kClef, "x", kPrivate + " " + kClef + "x"},
        {"ab\xFF" "cd", "e", "ab\xFF" "cde"},
        // The old field's NUL goes with the first edit.
        {"Nota \xEF\xBF\xBD musicale" + std::string(1, '\0'), "x", "Nota \xEF\xBF\xBD musicalex"},
    };
    for (const Case& c : cases) {
        NoteTab t(c.stored);
        t.click_to_end();
        t.d.type(c.typed);
        EXPECT_EQ(t.s.footer_note, c.expected);
        EXPECT_EQ(t.s.footer_note.find('\0'), std::string::npos);
    }

    // One Backspace takes one character beyond U+FFFF, whole.
    NoteTab t(kGrin + "a" + kClef);
    t.click_to_end();
    t.d.key(test::kKeyBackspace);
    EXPECT_EQ(t.s.footer_note, kGrin + "a");
}

TEST(TextFields, PastedAndCopiedTextKeepsCharactersBeyondU0000FFFF) {
    NoteTab t("Nota " + kClef);
    // U+E000 as itself, though the field's U+1D11E stands there as U+E000.
    const std::string pasted = kGrin + kPrivate + kClef;
    ImGui::SetClipboardText(pasted.c_str());
    t.click_to_end();
    t.d.key(test::kKeyV, true);
    t.d.key(test::kKeyEnter);
    EXPECT_EQ(t.s.footer_note, "Nota " + kClef + pasted);

    ImGui::SetClipboardText("");
    ASSERT_TRUE(t.d.click(kNote, WidgetKind::TextField));
    t.d.key(test::kKeyA, true);
    t.d.key(test::kKeyC, true);
    EXPECT_EQ(std::string(ImGui::GetClipboardText()), "Nota " + kClef + pasted);
    EXPECT_EQ(t.s.footer_note, "Nota " + kClef + pasted);
}

TEST(TextFields, ATextTooRichForTheFieldIsShownReadOnlyAndKept) {
    // More distinct characters beyond U+FFFF than the private-use area has.
    std::string rich;
    for (char32_t c = 0x10000; c < 0x10000 + 6500; ++c) {
        rich += char(0xF0 | (c >> 18));
        rich += char(0x80 | ((c >> 12) & 0x3F));
        rich += char(0x80 | ((c >> 6) & 0x3F));
        rich += char(0x80 | (c & 0x3F));
    }
    ImGuiDriver d;
    std::string text = rich;
    bool changed = false;
    d.frame(test::in_panel([&] { changed |= text_input("##ricco", "", text); }));
    d.click_at(100, 15);
    ASSERT_NE(ImGui::GetActiveID(), 0u);  // the field has the keyboard
    d.type("x");
    d.key(test::kKeyBackspace);
    EXPECT_FALSE(changed);
    EXPECT_EQ(text, rich);
}

}  // namespace
}  // namespace vel
