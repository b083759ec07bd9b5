// Whole frames of the App in a headless toolkit context: the five areas,
// the shortcuts, the sample banner, the toasts, and the UI fonts.
#include "ui/frame.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <utility>
#include <vector>

#include "app/app.h"
#include "app/app_fixture.h"
#include "app/file_utils.h"
#include "app/toasts.h"
#include "fonts/font_face.h"
#include "layout/document.h"
#include "platform/window/key_queue.h"
#include "support/fake_zenity.h"
#include "support/files.h"
#include "support/imgui_driver.h"
#include "ui/glyph_needs.h"
#include "ui/theme.h"
#include "ui/widget_registry.h"

namespace vel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_app::JobQueue;

TEST(FontPlan, FamiliesByWhatWasFound) {
    using V = std::vector<std::string>;
    FontPlan both = font_plan(true, true, true);
    EXPECT_EQ(both.proportional, (V{"ui", "doc-other", "builtin"}));
    EXPECT_EQ(both.semibold, (V{"ui-strong", "doc-other", "builtin"}));
    EXPECT_EQ(both.sheet, (V{"doc", "doc-other", "builtin"}));
    EXPECT_EQ(both.sheet_bold, (V{"doc-bold", "doc-other", "builtin"}));
    EXPECT_EQ(font_plan(true, false, true).semibold, (V{"ui", "doc-other", "builtin"}));
    FontPlan none = font_plan(false, false, true);
    EXPECT_EQ(none.proportional, (V{"doc-other", "builtin"}));
    EXPECT_EQ(none.semibold, (V{"doc-other", "builtin"}));
    EXPECT_EQ(font_plan(true, true, false).proportional, (V{"ui", "builtin"}));
}

TEST(WindowAreas, FixedSizesFromTheEdges) {
    WindowAreas a = window_areas(1360, 860, true, 0);
    EXPECT_FLOAT_EQ(a.top_bar.h, 60);
    EXPECT_FLOAT_EQ(a.top_bar.w, 1360);
    EXPECT_FLOAT_EQ(a.banner.y, 60);
    EXPECT_FLOAT_EQ(a.banner.h, 20);  // at least 20 px
    EXPECT_FLOAT_EQ(a.side.y, 80);
    EXPECT_FLOAT_EQ(a.side.w, 372);
    EXPECT_FLOAT_EQ(a.side.h, 780);
    EXPECT_FLOAT_EQ(a.bottom.x, 372);
    EXPECT_FLOAT_EQ(a.bottom.y, 818);
    EXPECT_FLOAT_EQ(a.bottom.h, 42);
    EXPECT_FLOAT_EQ(a.central.x, 372);
    EXPECT_FLOAT_EQ(a.central.w, 988);
    EXPECT_FLOAT_EQ(a.central.h, 860 - 80 - 42);
    WindowAreas b = window_areas(960, 600, false, 35);
    EXPECT_FALSE(b.has_banner);
    EXPECT_FLOAT_EQ(b.side.y, 60);
    EXPECT_FLOAT_EQ(window_areas(960, 600, true, 35).banner.h, 35);
}

struct Frames : ::testing::Test {
    test::ImGuiDriver d;
    ManualClock clock;
    JobQueue queue;
    UiContext ui{clock.fn()};
    std::unique_ptr<App> app;
    std::function<void()> extra;

    void SetUp() override {
        AppServices s;
        s.repaint = ui.repaint_handle();
        s.run_job = queue.runner();
        s.now = clock.fn();
        app = std::make_unique<App>(StartOptions{}, std::move(s));
        want_shown_glyphs(*app, ui);  // as the window's start does
        install_fonts(ui, app->fonts);
        apply_style();
        atlas_work();
        d.frame([this] {
            ui.begin_frame();
            app_update(*app, ui);
            if (extra) extra();
        });
    }
    void atlas_work() {
        if (ui.build_atlas_now()) {
            unsigned char* px = nullptr;
            int w = 0, h = 0;
            ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&px, &w, &h);
        }
    }
    // A text field "campo" over the panels, editing `text`, clicked so that
    // it takes the keyboard; true when it has it.
    bool text_field_with_keyboard(std::string& text) {
        extra = [&text] {
            ImGui::SetNextWindowPos(ImVec2(500, 300));
            ImGui::Begin("campo", nullptr, ImGuiWindowFlags_NoSavedSettings);
            ImGui::InputText("##campo", &text);
            ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
            record_widget(WidgetKind::TextField, "campo", false, true, a.x, a.y, b.x, b.y);
            ImGui::End();
        };
        d.frame();
        return d.click("campo") && d.io().WantTextInput;
    }
    bool window_drawn(const char* name) {
        ImGuiWindow* w = ImGui::FindWindowByName(name);
        return w && w->Active;
    }
    // A document of n sheets with rows.
    void document(size_t sheets) {
        auto doc = std::make_shared<Document>();
        doc->pages.resize(sheets);
        doc->rows = {0};
        app->document = doc;
    }
};

TEST_F(Frames, TheFiveAreasAreDrawnOverTheSampleLog) {
    for (const char* name : {"##top_bar", "##sample_banner", "##side_panel", "##bottom_bar", "##central"})
        EXPECT_TRUE(window_drawn(name)) << name;
    ImGuiWindow* side = ImGui::FindWindowByName("##side_panel");
    EXPECT_FLOAT_EQ(side->Size.x, 372);
    EXPECT_FLOAT_EQ(ImGui::FindWindowByName("##top_bar")->Size.y, 60);
    EXPECT_TRUE(app->layout_running);  // the first frame starts the first layout
    EXPECT_EQ(queue.jobs.size(), 1u);
}

TEST_F(Frames, TheBannerIsGoneInTheFrameTheRealLogArrives) {
    ReadLogsResult r;
    r.kind = ReadLogsResult::Kind::Opened;
    r.log = testing_app::parse_log(testing_app::adif_record("IK1ABC", "20240301"));
    app->results->send(LogRead{{"/a.adi"}, false, r});
    d.frame();
    EXPECT_FALSE(app->showing_sample);
    EXPECT_FALSE(window_drawn("##sample_banner"));
    EXPECT_FLOAT_EQ(ImGui::FindWindowByName("##side_panel")->Pos.y, 60);
    EXPECT_TRUE(window_drawn("##status_toast"));
}

TEST_F(Frames, CtrlOAsksOncePerPressAndNeverWithADialog) {
    queue.jobs.clear();
    d.io().KeyCtrl = true;
    d.io().KeysDown['O'] = true;
    d.frames(5);  // held down: one press
    d.io().KeysDown['O'] = false;
    d.frame();
    d.io().KeyCtrl = false;
    EXPECT_EQ(queue.jobs.size(), 1u);
    d.key('O');  // without Ctrl: nothing
    EXPECT_EQ(queue.jobs.size(), 1u);
    app->print_dialog = PrintDialogState{};
    d.key('O', true);
    EXPECT_EQ(queue.jobs.size(), 1u);
    app->print_dialog.reset();
    app->set_dropped_logs(std::vector<fs::path>{"/a.adi"});
    d.key('O', true);
    EXPECT_EQ(queue.jobs.size(), 1u);
}

TEST_F(Frames, CtrlPAndCtrlSNeedRowsToPrint) {
    queue.run_all();  // the first layout is out of the way
    d.frame();
    ASSERT_TRUE(queue.jobs.empty());
    document(3);
    std::const_pointer_cast<Document>(app->document)->rows.clear();
    d.key('S', true);
    d.key('P', true);
    EXPECT_FALSE(app->progress);
    EXPECT_FALSE(app->print_dialog);
    EXPECT_TRUE(queue.jobs.empty());
    document(3);
    d.key('S', true);
    ASSERT_TRUE(app->progress);
    EXPECT_EQ(app->progress->text, "Preparo il PDF\xE2\x80\xA6");
    app->results->send(SaveDone{Cancelled{}});  // the dialog is cancelled
    d.key('P', true);
    EXPECT_TRUE(app->print_dialog);
    EXPECT_EQ(queue.jobs.size(), 2u);
}

// Ctrl+S typed faster than one frame: the loop's key queue hands it over
// as two frames, and the save starts once.
TEST_F(Frames, CtrlSTappedBetweenTwoFramesStillSaves) {
    constexpr int kLeftControl = 341;  // GLFW_KEY_LEFT_CONTROL
    queue.run_all();
    d.frame();
    document(3);
    KeyQueue keys;
    keys.push(kLeftControl, true);
    keys.push('S', true);
    keys.push('S', false);
    keys.push(kLeftControl, false);
    while (keys.hand_to(d.io())) d.frame();
    d.frame();
    d.frames(30);
    ASSERT_TRUE(app->progress);
    EXPECT_EQ(app->progress->text, "Preparo il PDF\xE2\x80\xA6");
    EXPECT_EQ(queue.jobs.size(), 1u);
    EXPECT_FALSE(d.io().KeyCtrl);
}

// A Ctrl+S chord whose four events come between two frames saves once,
// however the loop's polls split them: Ctrl alone in a frame, then S down
// with Ctrl's release behind it (xdotool releases Ctrl first).
TEST_F(Frames, ACtrlSChordBetweenTwoFramesSavesOnceHoweverItIsSplit) {
    constexpr int kS = 'S';
    queue.run_all();
    d.frame();
    struct Case {
        const char* name;
        std::vector<std::pair<int, bool>> first, second;  // handed over in turn
    } cases[] = {
        {"together", {{test::kKeyLeftControl, true}, {kS, true}, {kS, false}, {test::kKeyLeftControl, false}}, {}},
        {"Ctrl released first", {{test::kKeyLeftControl, true}, {kS, true}, {test::kKeyLeftControl, false}, {kS, false}}, {}},
        {"Ctrl polled alone", {{test::kKeyLeftControl, true}}, {{kS, true}, {test::kKeyLeftControl, false}, {kS, false}}},
    };
    for (const Case& c : cases) {
        document(3);
        queue.jobs.clear();
        app->results->send(SaveDone{Cancelled{}});  // the last case's dialog is cancelled
        d.frame();
        for (auto [key, down] : c.first) d.key_queue().push(key, down);
        d.run_queue();
        for (auto [key, down] : c.second) d.key_queue().push(key, down);
        d.run_queue();
        d.frames(3);
        ASSERT_TRUE(app->progress) << c.name;
        EXPECT_EQ(app->progress->text, "Preparo il PDF\xE2\x80\xA6") << c.name;
        EXPECT_EQ(queue.jobs.size(), 1u) << c.name;
        EXPECT_FALSE(d.io().KeyCtrl) << c.name;
    }
}

// A log read that ends while the save dialog is open clears the progress,
// but the save is still under way: "Salva PDF" and "Excel" stay off, and
// Ctrl+S and Ctrl+P open nothing beside it, until the save ends.
TEST_F(Frames, NoSecondSaveOrPrintWhileASaveDialogIsOpen) {
    test::TempDir dir;
    test::write_file(dir.path() / "b.adi", testing_app::adif_record("IK0B", "20240301"));
    queue.run_all();
    d.frame();
    document(3);
    d.key('S', true);
    ASSERT_EQ(queue.jobs.size(), 1u);  // the save dialog, left open
    app->open_log_files({dir.path() / "b.adi"}, false);
    ASSERT_EQ(queue.jobs.size(), 2u);
    std::function<void()> read = std::move(queue.jobs.back());
    queue.jobs.pop_back();
    read();
    d.frames(2);
    ASSERT_EQ(app->log->sources, std::vector<std::string>{"b.adi"});
    ASSERT_FALSE(app->progress);
    for (const char* label : {"Salva PDF", "Excel"}) {
        ASSERT_TRUE(d.find(label)) << label;
        EXPECT_FALSE(d.find(label)->enabled) << label;
        EXPECT_FALSE(d.click(label) && app->progress) << label;
    }
    d.key('S', true);
    d.key('P', true);
    EXPECT_FALSE(app->progress);
    EXPECT_FALSE(app->print_dialog);

    app->results->send(SaveDone{Cancelled{}});  // the dialog is cancelled
    d.frames(2);
    EXPECT_TRUE(d.find("Salva PDF")->enabled);
    d.key('S', true);
    ASSERT_TRUE(app->progress);
    EXPECT_EQ(app->progress->text, "Preparo il PDF\xE2\x80\xA6");
}

// A log dropped on the open one while its PDF is being made: the question
// waits, and the save answered onto that log is refused; "Apri al suo posto"
// then opens the log as it was.
TEST_F(Frames, ALogWaitingForTheDropQuestionIsNeverSavedOver) {
    test::TempDir dir;
    const std::string a_text = testing_app::adif_record("IK0A", "20240301");
    const std::string b_text = testing_app::adif_record("IK0B", "20240302");
    test::write_file(dir.path() / "a.adi", a_text);
    test::write_file(dir.path() / "b.adi", b_text);
    test::FakeZenity zenity;
    app->open_log_files({dir.path() / "a.adi"}, false);
    for (int i = 0; i < 20 && (app->showing_sample || !app->document_has_rows() || !queue.jobs.empty()); ++i) {
        queue.run_all();
        d.frame();
    }
    ASSERT_FALSE(app->showing_sample);
    ASSERT_TRUE(app->document_has_rows());
    ASSERT_TRUE(queue.jobs.empty());

    d.key('S', true);
    ASSERT_EQ(queue.jobs.size(), 1u);
    zenity.answer((dir.path() / "b.adi").string() + "\n");
    queue.run_all();  // the dialog answers
    d.frame();
    ASSERT_EQ(queue.jobs.size(), 1u);  // the write, not yet run
    ui.add_dropped_path(dir.path() / "b.adi");
    d.frames(2);
    ASSERT_TRUE(d.find("Apri al suo posto"));
    queue.run_all();  // the write
    d.frames(2);
    ASSERT_TRUE(app->status);
    EXPECT_TRUE(app->status->is_error);
    EXPECT_EQ(app->status->text, save_over_log_message(ExportKind::Pdf, "b.adi"));
    EXPECT_TRUE(test::read_file(dir.path() / "b.adi") == b_text);

    ASSERT_TRUE(d.click("Apri al suo posto"));
    for (int i = 0; i < 20 && app->log->sources != std::vector<std::string>{"b.adi"}; ++i) {
        queue.run_all();
        d.frame();
    }
    EXPECT_EQ(app->log->sources, std::vector<std::string>{"b.adi"});
    EXPECT_EQ(app->log->qsos.size(), 1u);
    EXPECT_TRUE(test::read_file(dir.path() / "a.adi") == a_text);
}

// Page Down sent four times faster than a frame as taps moves the preview
// four sheets; held, it moves a sheet for its press and for each repeat
// that reaches a frame before the release, and none for those still waiting.
TEST_F(Frames, FourPageDownsMoveFourSheets) {
    queue.run_all();
    auto doc = std::make_shared<Document>();
    doc->pages.resize(12);
    doc->rows = {0};
    doc->page_width = 595;
    doc->page_height = 842;
    app->document = doc;
    d.frames(3);
    ASSERT_EQ(app->preview.current_page, 0u);
    d.send("Page_Down Page_Down Page_Down Page_Down");
    d.frames(3);
    EXPECT_EQ(app->preview.current_page, 4u);
    for (int i = 0; i < 4; ++i) {
        d.key_queue().push(test::kKeyPageDown, true);
        d.run_queue();
    }
    d.key_queue().push(test::kKeyPageDown, false);
    d.run_queue();
    d.frames(3);
    EXPECT_EQ(app->preview.current_page, 8u);
    for (int i = 0; i < 4; ++i) d.key_queue().push(test::kKeyPageDown, true);
    d.key_queue().push(test::kKeyPageDown, false);
    d.run_queue();
    d.frames(3);
    EXPECT_EQ(app->preview.current_page, 9u);
}

// Ctrl+V typed faster than a frame pastes into the field with the keyboard.
TEST_F(Frames, ACtrlVChordPastesIntoATextField) {
    std::string text = "abc";
    ASSERT_TRUE(text_field_with_keyboard(text));
    ImGui::SetClipboardText("xyz");
    d.send("End");
    d.key_queue().push(test::kKeyLeftControl, true);
    d.run_queue();
    d.key_queue().push(test::kKeyV, true);
    d.key_queue().push(test::kKeyLeftControl, false);
    d.key_queue().push(test::kKeyV, false);
    d.run_queue();
    d.frames(2);
    EXPECT_EQ(text, "abcxyz");
}

TEST_F(Frames, PageKeysMoveTheSheetUnlessATextFieldHasTheKeyboard) {
    document(5);
    app->preview.current_page = 2;
    struct Step {
        int key;
        uint64_t page;
    } steps[] = {{test::kKeyPageDown, 3}, {test::kKeyPageUp, 1}, {test::kKeyHome, 0}, {test::kKeyEnd, 4}};
    for (const Step& s : steps) {
        app->preview.requested_page.reset();
        d.key(s.key);
        EXPECT_EQ(app->preview.requested_page, s.page) << s.key;
    }
    app->preview.current_page = 4;
    d.key(test::kKeyPageDown);
    EXPECT_EQ(app->preview.requested_page, 4u);  // the last sheet stays
    app->document.reset();
    d.key(test::kKeyEnd);
    EXPECT_EQ(app->preview.requested_page, 0u);

    // A text field with the keyboard keeps the keys.
    document(5);
    app->preview.current_page = 2;
    std::string text = "abc";
    ASSERT_TRUE(text_field_with_keyboard(text));
    app->preview.requested_page.reset();
    for (int key : {test::kKeyPageDown, test::kKeyPageUp, test::kKeyHome, test::kKeyEnd}) d.key(key);
    EXPECT_FALSE(app->preview.requested_page);
}

TEST_F(Frames, AStatusToastLivesUntilItsExpiryWithoutInput) {
    app->set_status("Letti 3 QSO.", false);
    d.frame();
    EXPECT_TRUE(window_drawn("##status_toast"));
    ASSERT_TRUE(ui.repaint_deadline());
    EXPECT_LE(*ui.repaint_deadline(), clock.now() + 7s + 20ms);
    EXPECT_TRUE(d.find("Chiudi"));
    EXPECT_FALSE(d.find("Apri"));  // no file saved: only "Chiudi"
    clock.advance(7s);
    d.frame();
    EXPECT_TRUE(window_drawn("##status_toast"));  // drawn in the frame it expires
    EXPECT_FALSE(app->status);
    EXPECT_TRUE(ui.repaint_deadline());  // and the frame after is asked for
    d.frame();
    EXPECT_FALSE(window_drawn("##status_toast"));
}

TEST_F(Frames, OpenOnADeletedFileTurnsIntoTheRedMessage) {
    app->set_status("Salvato \xC2\xABx.pdf\xC2\xBB.", false);
    app->status->saved_path = "/nessuna/cartella/x.pdf";
    d.frames(2);
    ASSERT_TRUE(d.find("Apri"));
    EXPECT_TRUE(d.find("Mostra nella cartella"));
    ASSERT_TRUE(d.click("Apri"));
    ASSERT_TRUE(app->status);
    EXPECT_EQ(app->status->text, kOpenFailedMessage);
    EXPECT_TRUE(app->status->is_error);
    EXPECT_FALSE(app->status->saved_path);
}

TEST_F(Frames, TheProgressToastShowsCountsAndAsksForTheSpinner) {
    app->progress = JobProgress{"Preparo il PDF\xE2\x80\xA6"};
    app->progress->total = 1200;
    app->progress->done->store(1000);
    EXPECT_EQ(progress_label(*app->progress), "Preparo il PDF\xE2\x80\xA6 1.000 di 1.200");
    d.frame();
    EXPECT_TRUE(window_drawn("##progress_toast"));
    EXPECT_LE(*ui.repaint_deadline(), clock.now() + 120ms);
    app->progress->done->store(0);
    EXPECT_EQ(progress_label(*app->progress), "Preparo il PDF\xE2\x80\xA6");
    app->progress->total = 0;
    app->progress->done->store(3);
    EXPECT_EQ(progress_label(*app->progress), "Preparo il PDF\xE2\x80\xA6");
}

TEST_F(Frames, EveryUiFontHasTheProgramsPunctuationAndLetters) {
    const char32_t needed[] = {U'\u2013', U'\u2026', U'\u2212', U'\u00AB', U'\u00BB', U'\u00B7',
                               U'\u00E0', U'\u00E8', U'\u00E9', U'\u00EC', U'\u00F2', U'\u00F9',
                               U'\u0416', U'\u03A9', U'\u0141', U'\uFFFD'};
    // The panels hold these letters from the start; the sheet faces once a
    // text shown asks for them.
    for (UiFamily f : {UiFamily::Proportional, UiFamily::Semibold, UiFamily::Monospace})
        for (float px : ui_font_sizes(f))
            for (char32_t c : needed)
                EXPECT_NE(ui_font(f, px)->FindGlyphNoFallback(ImWchar(c)), nullptr) << int(f) << " " << px << " U+" << std::hex << uint32_t(c);
    const std::vector<char32_t> shown{U'\u0416', U'\u03A9', U'\u0141', U'\uFFFD'};
    want_glyphs(ui, shown);
    // The sheet faces take them at the size the preview shows them at.
    for (UiFamily f : {UiFamily::Sheet, UiFamily::SheetBold})
        for (char32_t c : shown) sheet_glyph_shown(f, 16.0f, c);
    ask_for_missing_glyphs(ui);
    atlas_work();
    for (UiFamily f : {UiFamily::Proportional, UiFamily::Semibold, UiFamily::Sheet,
                       UiFamily::SheetBold, UiFamily::Monospace}) {
        for (float px : ui_font_sizes(f)) {
            ImFont* font = ui_font(f, px);
            ASSERT_NE(font, nullptr);
            EXPECT_FLOAT_EQ(font->FontSize, px);
            // The sheet's in-between sizes hand the letters they lack to a
            // larger size.
            const bool sheet = f == UiFamily::Sheet || f == UiFamily::SheetBold;
            for (char32_t c : needed) {
                ImFont* with = sheet ? sheet_font_for_glyph(f, px, c) : font;
                EXPECT_NE(with ? with->FindGlyphNoFallback(ImWchar(c)) : nullptr, nullptr)
                    << int(f) << " " << px << " U+" << std::hex << uint32_t(c);
            }
            if (sheet) {
                EXPECT_EQ(sheet_font_for_glyph(f, px, U'\u00E8'), font) << px;  // è: in every size
                EXPECT_FLOAT_EQ(sheet_font_for_glyph(f, px, U'\u0416')->FontSize, 16.0f);  // Ж: the size shown
            }
        }
    }
    EXPECT_EQ(ImGui::GetIO().FontDefault, ui_font(UiFamily::Proportional, theme::kBodySize));
}

TEST_F(Frames, PreviewTextIsDrawnFromABakedSizeAtLeastItsOwn) {
    // A glyph scaled up from a smaller bake blurs: the sheet faces are taken
    // at the first baked size that is at least the text's.
    const std::pair<float, float> cases[] = {{6, 8}, {16, 16}, {16.5f, 22}, {44, 45}, {46, 64}, {119, 64}};
    for (UiFamily f : {UiFamily::Sheet, UiFamily::SheetBold})
        for (auto [shown, baked] : cases) EXPECT_FLOAT_EQ(ui_font(f, shown)->FontSize, baked) << shown;
    // The panels' own sizes are few and exact: the nearest is taken.
    EXPECT_FLOAT_EQ(ui_font(UiFamily::Proportional, 13.0f)->FontSize, 13.5f);
}

TEST_F(Frames, TheStyleGivesTwentySevenPixelWidgets) {
    d.frame([] {
        ImGui::Begin("x");
        EXPECT_FLOAT_EQ(ImGui::GetFrameHeight(), 27.0f);
        ImGui::End();
    });
    const ImGuiStyle& s = ImGui::GetStyle();
    EXPECT_EQ(s.ItemSpacing.x, 8);
    EXPECT_EQ(s.ItemSpacing.y, 7);
    EXPECT_EQ(s.FramePadding.x, 10);
    EXPECT_EQ(ImGui::ColorConvertFloat4ToU32(s.Colors[ImGuiCol_WindowBg]), ui_colors::kPanel);
}

TEST_F(Frames, ANewFontFamilyIsInstalledBetweenFrames) {
    ASSERT_FALSE(ui.build_atlas_now());
    auto doc = std::make_shared<Document>();
    doc->font_set = builtin_font_set();
    doc->settings.font = "Arial";
    ASSERT_NE(doc->font_set, app->fonts);
    app->results->send(LayoutDone{doc, app->log_generation, std::nullopt});
    d.frame();
    EXPECT_EQ(app->fonts, doc->font_set);
    EXPECT_TRUE(ui.atlas_work_pending());  // waits for the loop, never inside a frame
}

TEST_F(Frames, TheScreenshotIsAskedAtFrame120) {
    app->screenshot_path = "/tmp/never-written.png";
    app->frame_count = 118;
    d.frame();
    EXPECT_FALSE(ui.take_screenshot_request());
    d.frame();
    EXPECT_EQ(app->frame_count, 120u);
    EXPECT_TRUE(ui.take_screenshot_request());
    ASSERT_TRUE(ui.repaint_deadline());  // frames follow each other
    app->frame_count = 1199;
    d.frame();
    EXPECT_EXIT(d.frame(), ::testing::ExitedWithCode(2), "");
}

}  // namespace
}  // namespace vel
