/*
 * Runs the printer and print job code against a FakeSpooler, so the tests need no real printer. A
 * test sets the answers in the fake's script, calls the code, then checks both the returned value
 * and the log the fake kept of handles, fonts, pages and jobs. The Printers tests cover printer
 * names and the settings prepared for a driver; the PrintJob tests go from the arithmetic of
 * positions and copies to whole calls of print_document. Those calls share the small builders
 * below for the document, the request and the drawing, and the failure tables pin the exact
 * Italian messages, so a changed wording breaks them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "fake_spooler.h"
#include "fonts/font_face.h"
#include "layout/document.h"
#include "output/print_job.h"
#include "output/printers.h"
#include "seal/seal.h"
#include "util/unicode.h"

using namespace vel;
using vel::testing::FakeSpooler;

namespace {

std::shared_ptr<const FontSet> builtin_set() { return builtin_font_set(); }

// Sizes are in points: 595.2756 x 841.8898 is 210 x 297 mm. The title ends with a space because
// the job name is the title followed directly by the period text.
Document a4_document(size_t pages) {
    Document d;
    d.font_set = builtin_set();
    d.page_width = 595.2756f;
    d.page_height = 841.8898f;
    d.pages.resize(pages);
    d.period_text = "Log completo";
    d.settings.title = "Registro ";
    return d;
}

// Page numbers count from 0 here, while messages to the user count from 1: page 7 is reported as
// "foglio 8".
PrintRequest request(std::vector<uint64_t> pages, uint64_t copies = 1) {
    PrintRequest r;
    r.printer = "Ufficio";
    r.pages = std::move(pages);
    r.copies = copies;
    return r;
}

// The list is captured by value, so the callback stays valid after the caller's list is gone. It
// ignores the page index: each printed page gets the same items.
PageDrawing painting(DrawList items) {
    return [items](const Document&, size_t) { return items; };
}

// Flattens the three outcomes into one string, so a table can hold messages and plain outcomes in
// one column. "cancelled" stands for the outcome that is neither an error nor done.
std::string error_of(const PrintOutcome& o) {
    if (auto* e = std::get_if<PrintError>(&o)) return e->message;
    return std::holds_alternative<PrintDone>(o) ? "done" : "cancelled";
}

}  // namespace

TEST(Printers, NamesSortIgnoringCaseAndKeepTiesInSpoolerOrder) {
    FakeSpooler sp;
    // "BETA" and "Beta" are equal once case is ignored, so they must come out in the order given
    // here, which takes a stable sort. "Bet" goes before both as their prefix, and the name
    // starting with a non-ASCII letter goes after "zeta".
    sp.script.printers = std::vector<std::string>{"zeta", "BETA", "alpha", "Beta", "Bet", "Ölprinter"};
    EXPECT_EQ(list_printers(sp), (std::vector<std::string>{"alpha", "Bet", "BETA", "Beta", "zeta", "Ölprinter"}));
    EXPECT_TRUE(printer_name_less("Bravo", "zulu"));
    EXPECT_FALSE(printer_name_less("zulu", "Bravo"));
    // An empty list and no answer are different results: with no printers installed the list
    // exists and is empty, while a silent service gives nullopt.
    sp.script.printers = std::vector<std::string>{};
    EXPECT_EQ(list_printers(sp), std::vector<std::string>{});
    sp.script.printers.reset();  // the print service does not answer
    EXPECT_EQ(list_printers(sp), std::nullopt);
}

TEST(Printers, DefaultPrinterIsEmptyWhenThereIsNone) {
    FakeSpooler sp;
    EXPECT_EQ(default_printer_name(sp), "");
    sp.script.default_printer = "Ufficio";
    EXPECT_EQ(default_printer_name(sp), "Ufficio");
}

TEST(Printers, PreparationFailuresLeaveNoHandleOpen) {
    struct Case {
        const char* what;
        // A plain function pointer is enough because the lambdas in the table capture nothing; a
        // case that captured a variable would not convert.
        void (*setup)(vel::testing::FakeSpoolerScript&);
        std::string expected;
        // Tells whether the failure came before or after the handle was obtained: 0 when opening
        // failed, so there was nothing to close, and 1 when a later step failed and had to give
        // the handle back.
        int closes;
    };
    const Case cases[] = {
        {"open fails", [](auto& s) { s.open_fails = true; }, "La stampante «Ufficio» non risponde.", 0},
        {"printer removed",
         [](auto& s) {
             s.open_fails = true;
             // The list holds "ufficio" in lower case and the printer still counts as removed, so
             // this lookup compares names exactly, unlike the sorting above.
             s.printers = std::vector<std::string>{"Casa", "ufficio"};
         },
         "La stampante «Ufficio» non c'è più.", 0},
        {"spooler not answering",
         [](auto& s) {
             s.open_fails = true;
             // With no list to look in, nobody can tell that the printer is gone, so the message
             // falls back to the one for a printer that does not respond.
             s.printers.reset();
         },
         "La stampante «Ufficio» non risponde.", 0},
        // Asked again, a service that did not answer would keep the
        // message waiting as long once more: its answer is not awaited.
        {"open left unanswered",
         [](auto& s) {
             s.open_fails = true;
             s.last_call_unanswered = true;
             // An empty list would give the "non c'è più" message if it were consulted; the
             // expected text shows that it is not.
             s.printers = std::vector<std::string>{};
         },
         "La stampante «Ufficio» non risponde.", 0},
        {"no size", [](auto& s) { s.settings_size = 0; }, "Non riesco a leggere le opzioni di «Ufficio».", 1},
        {"no defaults", [](auto& s) { s.defaults_result = -1; }, "Non riesco a leggere le opzioni di «Ufficio».", 1},
        {"merge fails", [](auto& s) { s.merge_answer = DialogAnswer::Failed; },
         "Non riesco a leggere le opzioni di «Ufficio».", 1},
    };
    for (const auto& c : cases) {
        FakeSpooler sp;
        c.setup(sp.script);
        DevmodeResult r = prepare_printer_devmode(sp, "Ufficio", std::nullopt, false, Paper::A4, std::nullopt, false);
        ASSERT_TRUE(std::holds_alternative<DevmodeError>(r)) << c.what;
        EXPECT_EQ(std::get<DevmodeError>(r).message, c.expected) << c.what;
        EXPECT_EQ(sp.log.closes, c.closes) << c.what;
        EXPECT_EQ(sp.log.open_handles, 0) << c.what;
    }
}

// The last argument asks for the driver's dialog, which the log confirms through merge_prompt.
// Cancelling has its own result type, and the handle must be closed on this path too.
TEST(Printers, CancelInTheDriverDialogIsNotAnError) {
    FakeSpooler sp;
    sp.script.merge_answer = DialogAnswer::Cancel;
    DevmodeResult r = prepare_printer_devmode(sp, "Ufficio", std::nullopt, false, Paper::A4, std::nullopt, true);
    EXPECT_TRUE(std::holds_alternative<DevmodeCancelled>(r));
    EXPECT_TRUE(sp.log.merge_prompt);
    EXPECT_EQ(sp.log.open_handles, 0);
}

TEST(Printers, PaperOrientationAndFieldBits) {
    // The numbers are the standard Windows DMPAPER codes, which drivers read as they are; they do
    // not follow the order of the enum.
    const std::pair<Paper, int16_t> papers[] = {
        {Paper::A4, 9}, {Paper::A3, 8}, {Paper::A5, 11}, {Paper::Letter, 1}, {Paper::Legal, 5}};
    for (auto [paper, code] : papers) {
        FakeSpooler sp;
        // Starting with all bits set shows both which bits are cleared and which are left alone.
        sp.script.defaults.fields = 0xFFFFFFFFu;
        DevmodeResult r = prepare_printer_devmode(sp, "P", std::nullopt, true, paper, std::nullopt, false);
        ASSERT_TRUE(std::holds_alternative<JobSettings>(r));
        const JobSettings& s = std::get<JobSettings>(r);
        EXPECT_EQ(s.paper_size, code);
        EXPECT_EQ(s.orientation, kOrientLandscape);
        // Bits 0 and 1 stay set for orientation and paper size, while bits 2, 3 and 16 must be
        // cleared: in the DEVMODE layout they announce a custom length, a custom width and a form
        // name, which could contradict the chosen paper. The next check proves that the other bits
        // pass through.
        EXPECT_EQ(s.fields & 0x1000Fu, 0x3u);
        EXPECT_EQ(s.fields & ~0x1000Fu, 0xFFFFFFFFu & ~0x1000Fu);
    }
}

// Sizes are compared in 8-byte words, not in bytes, as size / 8 + 1: 1000 and 1007 both give 126,
// 1008 gives 127 and 400 gives 51. Saved settings with another word count are dropped whole,
// driver options included, and the driver's defaults are used.
TEST(Printers, SavedSettingsAreReusedOnlyForADriverOfTheSameSize) {
    JobSettings saved;
    saved.duplex = 3;
    saved.fields = kFieldDuplex;
    saved.driver_options = {{"InputSlot", "Tray2"}};
    struct Case {
        uint32_t saved_size;
        bool reused;
    };
    // 1000 bytes take 126 words; 1007 too, 1008 one more.
    for (auto c : {Case{1000, true}, Case{1007, true}, Case{1008, false}, Case{400, false}}) {
        FakeSpooler sp;
        sp.script.settings_size = 1000;
        // Differs from the saved value 3, so the duplex of the result tells which of the two
        // settings was the starting point. The duplex choice 0 passed below leaves that value
        // untouched.
        sp.script.defaults.duplex = 1;
        saved.size = c.saved_size;
        DevmodeResult r = prepare_printer_devmode(sp, "P", saved, false, Paper::A4, PrintOptions{1, 0}, false);
        ASSERT_TRUE(std::holds_alternative<JobSettings>(r));
        const JobSettings& s = std::get<JobSettings>(r);
        EXPECT_EQ(s.duplex, c.reused ? 3 : 1) << c.saved_size;
        EXPECT_EQ(s.driver_options.size(), c.reused ? 1u : 0u) << c.saved_size;
        // The size in the result is the driver's current one even when the saved settings said
        // 1007.
        EXPECT_EQ(s.size, 1000u);
    }
}

TEST(Printers, CopiesAndDuplexTable) {
    struct Case {
        int32_t device_copies;
        uint64_t asked;
        uint8_t duplex;
        int16_t copies;
        int16_t duplex_out;
    };
    // Copies are held between 1 and what the device makes: 0 asked gives 1, 1500 on a device of
    // 999 gives 999, and a device reporting 0 counts as making one. Duplex choices 1 to 3 are
    // written as they are.
    const Case cases[] = {
        {999, 0, 0, 1, 7}, {999, 1500, 0, 999, 7}, {999, 3, 2, 3, 2}, {1, 5, 3, 1, 3}, {0, 5, 1, 1, 1},
    };
    for (const auto& c : cases) {
        FakeSpooler sp;
        sp.script.device_copies = c.device_copies;
        sp.script.defaults.duplex = 7;  // whatever the driver holds stays for choice 0
        DevmodeResult r =
            prepare_printer_devmode(sp, "P", std::nullopt, false, Paper::A4, PrintOptions{c.asked, c.duplex}, false);
        ASSERT_TRUE(std::holds_alternative<JobSettings>(r));
        const JobSettings& s = std::get<JobSettings>(r);
        EXPECT_EQ(s.copies, c.copies) << c.asked;
        EXPECT_EQ(s.collate, 1);
        // The bits for copies and collation are set in each case, even for a single copy, whereas
        // the duplex bit follows the choice: it is set only when the choice is not 0.
        EXPECT_EQ(s.fields & 0x8100u, 0x8100u);
        EXPECT_EQ(s.duplex, c.duplex_out);
        EXPECT_EQ((s.fields & kFieldDuplex) != 0, c.duplex != 0);
    }
}

TEST(PrintJob, DevicePositionsRoundHalfAwayAndSaturate) {
    // 72 pt at 600 dpi are 600 pixels, less the 100 the device cannot print at the edge: 500.
    EXPECT_EQ(device_position(72.0f, 1.0f, 0.0f, 600.0f, 100.0f), 500);
    EXPECT_EQ(device_position(0.06f, 1.0f, 0.0f, 600.0f, 0.0f), 1);     // 0.5 -> 1
    EXPECT_EQ(device_position(-0.06f, 1.0f, 0.0f, 600.0f, 0.0f), -1);   // -0.5 -> -1
    // Converting a float outside the range of int32_t is undefined in C++, so huge values must
    // stop at the limits and NaN must become 0 before the conversion.
    EXPECT_EQ(device_position(1e30f, 1.0f, 0.0f, 600.0f, 0.0f), INT32_MAX);
    EXPECT_EQ(device_position(-1e30f, 1.0f, 0.0f, 600.0f, 0.0f), INT32_MIN);
    EXPECT_EQ(device_position(std::nanf(""), 1.0f, 0.0f, 600.0f, 0.0f), 0);
}

TEST(PrintJob, PageGeometryOnTheSameAndOnAnotherPaper) {
    // A4 on A4 (within 8 pt): no scaling, no centring.
    PageGeometry same = page_geometry(DeviceCaps{600, 600, 50, 60, 4961, 7016}, 595.2756f, 841.8898f);
    EXPECT_EQ(same.scale, 1.0f);
    EXPECT_EQ(same.ox, 0.0f);
    EXPECT_EQ(same.oy, 0.0f);
    // A4 on Letter: scaled to the height and centred across.
    PageGeometry letter = page_geometry(DeviceCaps{600, 600, 0, 0, 5100, 6600}, 595.2756f, 841.8898f);
    EXPECT_NEAR(letter.scale, 792.0f / 841.8898f, 1e-6);
    EXPECT_NEAR(letter.ox, (612.0f - letter.scale * 595.2756f) / 2.0f, 1e-4);
    EXPECT_NEAR(letter.oy, 0.0f, 1e-4);
    EXPECT_GT(letter.ox, 25.0f);
    // No physical size known: as the page is.
    EXPECT_EQ(page_geometry(DeviceCaps{600, 600, 0, 0, 0, 0}, 595.0f, 842.0f).scale, 1.0f);
}

TEST(PrintJob, ItemsLandAtTheirDistanceFromTheSheetEdge) {
    FakeSpooler sp;
    sp.script.caps = DeviceCaps{600, 600, 100, 120, 4961, 7016};
    Document doc = a4_document(1);
    std::atomic<uint64_t> counter{0};
    DrawList items{DrawRect{72, 72, 36, 18, Rgb{0, 0, 0}}};
    PrintOutcome o = print_document(sp, doc, request({0}), counter, painting(items));
    ASSERT_EQ(error_of(o), "done");
    ASSERT_EQ(sp.log.rects.size(), 1u);
    // Device coordinates start at the printable corner, not at the sheet's edge. The left side is
    // 72 pt = 600 pixels less 100, and the right side is 72 + 36 = 108 pt = 900 less 100.
    // Vertically the margin is 120, and the bottom is 90 pt = 750.
    EXPECT_EQ(sp.log.rects[0].l, 600 - 100);
    EXPECT_EQ(sp.log.rects[0].t, 600 - 120);
    EXPECT_EQ(sp.log.rects[0].r, 900 - 100);
    EXPECT_EQ(sp.log.rects[0].b, 750 - 120);
    EXPECT_EQ(sp.log.document_name, "Registro Log completo");
}

TEST(PrintJob, CopiesInPassesWhenTheDeviceCannotMakeThem) {
    for (int32_t device_copies : {1, 3}) {
        FakeSpooler sp;
        sp.script.device_copies = device_copies;
        Document doc = a4_document(2);
        std::atomic<uint64_t> counter{0};
        PrintOutcome o = print_document(sp, doc, request({0, 1}, 3), counter, painting({}));
        EXPECT_EQ(error_of(o), "done");
        // A device that makes the 3 copies itself gets the 2 sheets once; one that makes a single
        // copy gets them three times, so 6 pages start. The counter follows the sheets sent, not
        // the paper that comes out.
        const int expected = device_copies >= 2 ? 2 : 6;
        EXPECT_EQ(sp.log.pages_started, expected);
        EXPECT_EQ(counter.load(), uint64_t(expected));
        EXPECT_EQ(sp.log.device_settings->copies, device_copies >= 2 ? 3 : 1);
    }
    FakeSpooler sp;
    Document doc = a4_document(1);
    std::atomic<uint64_t> counter{0};
    EXPECT_EQ(error_of(print_document(sp, doc, request({0}, 0), counter, painting({}))), "done");
    EXPECT_EQ(counter.load(), 1u);  // 0 copies print once
}

// A printer makes as many copies as it takes; the program sends a job of the
// sheets for the rest, and one per copy to a printer that makes none.
TEST(PrintJob, CopyPlanTable) {
    struct Case {
        uint64_t copies;
        int32_t device_copies;
        // In order: the number of jobs, the copies asked of the printer in each job before the
        // last, and the copies of the last job.
        CopyPlan plan;
    };
    // The request is first held between 1 and 999, then split: 11 on 5 gives jobs of 5, 5 and 1.
    // The limit applies to the total, so 1500 on 500 becomes 999 = 500 + 499, and 1500 on 9999 is
    // one job of 999. A device reporting 0 is treated as making one.
    const Case cases[] = {
        {3, 9999, {1, 3, 3}}, {6, 5, {2, 5, 1}}, {10, 5, {2, 5, 5}}, {11, 5, {3, 5, 1}},
        {2, 1, {2, 1, 1}},    {3, 0, {3, 1, 1}}, {0, 1, {1, 1, 1}},  {0, 5, {1, 1, 1}},
        {1500, 9999, {1, 999, 999}}, {1500, 500, {2, 500, 499}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(copy_plan(c.copies, c.device_copies), c.plan) << c.copies << " on " << c.device_copies;
}

// Each job of the copies is a job of its own, with the copies the printer
// takes: 6 copies on a printer that makes 5 are a job of 5 and a job of 1.
TEST(PrintJob, CopiesBeyondThePrintersOwnAreFurtherJobs) {
    FakeSpooler sp;
    sp.script.device_copies = 5;
    Document doc = a4_document(3);
    std::atomic<uint64_t> counter{0};
    PrintOutcome o = print_document(sp, doc, request({0, 2}, 6), counter, painting({}));
    EXPECT_EQ(error_of(o), "done");
    EXPECT_EQ(sp.log.device_copies, (std::vector<int16_t>{5, 1}));
    EXPECT_EQ(std::count(sp.log.calls.begin(), sp.log.calls.end(), "start_doc"), 2);
    EXPECT_EQ(std::count(sp.log.calls.begin(), sp.log.calls.end(), "end_doc"), 2);
    // Two jobs of two sheets; the copies the printer makes by itself are not counted.
    EXPECT_EQ(counter.load(), 4u);
    // A job stopped ends the print: no job follows it.
    FakeSpooler stopped;
    stopped.script.device_copies = 1;
    // The index counts from 0 and runs on across jobs. With three jobs of two sheets, 3 is the
    // second sheet of the second job, so three sheets were sent and the third job never starts.
    stopped.script.end_page_fail_at = 3;
    stopped.script.error_code = kErrorCancelled;
    std::atomic<uint64_t> sent{0};
    EXPECT_EQ(error_of(print_document(stopped, doc, request({0, 2}, 3), sent, painting({}))), "cancelled");
    EXPECT_EQ(std::count(stopped.log.calls.begin(), stopped.log.calls.end(), "start_doc"), 2);
    EXPECT_EQ(sent.load(), 3u);
}

TEST(PrintJob, FontsAreMadeOncePerSizeAndWeight) {
    // 9 pt at 600 dpi are 75 pixels; at 300 dpi they are 37.5, rounded away from zero to 38. The
    // height is negative because Windows reads a negative font height as the character height
    // without internal leading.
    for (auto [dpi, height] : {std::pair{600, -75}, std::pair{300, -38}}) {
        FakeSpooler sp;
        sp.script.caps = DeviceCaps{dpi, dpi, 0, 0, 4961 * dpi / 600, 7016 * dpi / 600};
        Document doc = a4_document(2);
        std::atomic<uint64_t> counter{0};
        DrawList items{DrawText{"Uno", 10, 20, 9, false, {}}, DrawText{"Due", 10, 40, 9, false, {}},
                       DrawText{"Tre", 10, 60, 9, true, {}}};
        EXPECT_EQ(error_of(print_document(sp, doc, request({0, 1}), counter, painting(items))), "done");
        // Two fonts serve six texts: the regular one is shared by two items, and both fonts are
        // kept from the first page to the second. The matching count of deletions shows that none
        // is left behind at the end.
        ASSERT_EQ(sp.log.fonts_created.size(), 2u);
        EXPECT_EQ(sp.log.fonts_created[0].height, height);
        EXPECT_EQ(sp.log.fonts_created[0].weight, 400);
        EXPECT_EQ(sp.log.fonts_created[1].weight, 700);
        EXPECT_EQ(sp.log.fonts_created[0].face_name, u"Ubuntu");
        EXPECT_EQ(sp.log.fonts_deleted, 2);
        EXPECT_EQ(sp.log.texts.size(), 6u);
    }
}

// Rounding each advance by itself would let the error grow along the line. The spacings must
// instead add up to the exact width rounded once, so the text ends where the layout put it.
TEST(PrintJob, CharacterSpacingsAddUpToTheRoundedWidth) {
    FakeSpooler sp;
    Document doc = a4_document(1);
    std::atomic<uint64_t> counter{0};
    const std::string text = "Registro di stazione IK1ABC \xF0\x9F\x98\x80 àèì";
    DrawList items{DrawText{text, 0, 20, 9.5f, false, {}}};
    EXPECT_EQ(error_of(print_document(sp, doc, request({0}), counter, painting(items))), "done");
    ASSERT_EQ(sp.log.texts.size(), 1u);
    const auto& t = sp.log.texts[0];
    // One spacing per UTF-16 unit, not per character; with fewer, the letters after the emoji
    // would take their neighbours' spacings.
    ASSERT_EQ(t.text.size(), t.spacing.size());
    float total = 0;
    for (size_t i = 0; i < text.size();) {
        // next_utf8 moves i past the character it reads, which is why the loop has no step of its
        // own.
        char32_t c = next_utf8(text, i);
        total += lookup_glyph(*doc.font_set, c, false).advance * 9.5f * 1.0f * 600.0f / 72.0f;
    }
    int32_t sum = 0;
    for (int32_t s : t.spacing) sum += s;
    EXPECT_EQ(sum, int32_t(std::round(total)));
    // The emoji takes two units: the second carries no spacing.
    size_t hi = t.text.find(char16_t(0xD83D));
    ASSERT_NE(hi, std::u16string::npos);
    EXPECT_EQ(t.spacing[hi + 1], 0);
}

TEST(PrintJob, RulesHaveFlatCapsAndTicksRoundOnes) {
    FakeSpooler sp;
    Document doc = a4_document(1);
    std::atomic<uint64_t> counter{0};
    // The first line has two points and gets flat caps, since round ones would stick out past its
    // ends. The three-point tick keeps round caps, and its 0.01 pt come to 0.08 pixels, which must
    // be raised to 1 rather than rounded to 0.
    DrawList items{DrawPolyline{{{0, 0}, {100, 0}}, 0.5f, {}}, DrawPolyline{{{0, 0}, {2, 2}, {6, -3}}, 0.01f, {}}};
    EXPECT_EQ(error_of(print_document(sp, doc, request({0}), counter, painting(items))), "done");
    ASSERT_EQ(sp.log.pens.size(), 2u);
    EXPECT_TRUE(sp.log.pens[0].flat_caps);
    EXPECT_EQ(sp.log.pens[0].width, 4);  // 0.5 pt at 600 dpi = 4.17 px
    EXPECT_FALSE(sp.log.pens[1].flat_caps);
    EXPECT_EQ(sp.log.pens[1].width, 1);
    EXPECT_EQ(sp.log.pens_deleted, 2);
    EXPECT_EQ(sp.log.polylines[1].size(), 3u);
}

TEST(PrintJob, ImagesAreShrunkToTheDeviceButNeverEnlarged) {
    auto image_of = [](uint32_t w, uint32_t h) {
        RgbaImage im{w, h, std::vector<uint8_t>(size_t(w) * h * 4, 0)};
        // Sets the alpha byte of each pixel, so the image is opaque black.
        for (size_t i = 3; i < im.pixels.size(); i += 4) im.pixels[i] = 255;
        return make_seal_image(std::move(im));
    };
    // 36 x 14.4 pt at 600 dpi = 300 x 120 device pixels.
    for (auto [w, h, bw, bh] : {std::tuple{2000u, 800u, 300u, 120u}, std::tuple{100u, 40u, 100u, 40u}}) {
        FakeSpooler sp;
        Document doc = a4_document(1);
        std::atomic<uint64_t> counter{0};
        DrawList items{DrawImage{image_of(w, h), 72, 72, 36, 14.4f}};
        EXPECT_EQ(error_of(print_document(sp, doc, request({0}), counter, painting(items))), "done");
        ASSERT_EQ(sp.log.bitmaps.size(), 1u);
        const auto& b = sp.log.bitmaps[0];
        EXPECT_EQ(b.width, 300);
        EXPECT_EQ(b.height, 120);
        EXPECT_EQ(b.bw, bw);
        EXPECT_EQ(b.bh, bh);
        EXPECT_EQ(b.bgr0.size(), size_t(bw) * bh * 4);
    }
}

TEST(PrintJob, PixelsAreCompositedOverWhite) {
    // Three pixels: a fully transparent one becomes white whatever its colour, black at alpha 128
    // lets 127 of the white through, and opaque red comes out as 0, 0, 255 because the output
    // order is blue, green, red and a zero byte.
    std::vector<uint8_t> rgba{10, 20, 30, 0, 0, 0, 0, 128, 255, 0, 0, 255};
    EXPECT_EQ(rgba_to_bgr0_over_white(rgba), (std::vector<uint8_t>{255, 255, 255, 0, 127, 127, 127, 0, 0, 0, 255, 0}));
}

TEST(PrintJob, FailureTable) {
    struct Case {
        const char* what;
        void (*setup)(vel::testing::FakeSpoolerScript&);
        std::string outcome;
        // True only for failures between the start and the end of a job. Before that there is no
        // job to abort, and a failure of the end call itself is not followed by an abort.
        bool aborted;
        // Sheets whose end succeeded: a failure at index 1, whether at the page's start or at its
        // end, leaves 1, and a failure at the end of the job leaves 2.
        uint64_t counted;
    };
    // The error code chooses the outcome: kErrorCancelled gives the quiet "cancelled",
    // kErrorNoAnswer and kErrorPrinterGone have messages of their own, and other codes such as 5
    // or 31 give the message of the step that failed. A cancel from the driver while the options
    // are read is instead an error with its own text.
    const Case cases[] = {
        {"open fails", [](auto& s) { s.open_fails = true; }, "La stampante «Ufficio» non risponde.", false, 0},
        {"options unreadable", [](auto& s) { s.settings_size = 0; }, "Non riesco a leggere le opzioni di «Ufficio».",
         false, 0},
        {"driver cancels", [](auto& s) { s.merge_answer = DialogAnswer::Cancel; }, "Stampa annullata.", false, 0},
        {"no device", [](auto& s) { s.create_device_fails = true; }, "La stampante «Ufficio» non risponde.", false, 0},
        {"printer removed before the job",
         [](auto& s) {
             s.create_device_fails = true;
             s.printers = std::vector<std::string>{};
         },
         "La stampante «Ufficio» non c'è più.", false, 0},
        {"job refused",
         [](auto& s) {
             s.start_doc_result = 0;
             s.error_code = 5;
         },
         "La stampante non ha accettato il lavoro.", false, 0},
        {"job cancelled at start",
         [](auto& s) {
             s.start_doc_result = -1;
             s.error_code = kErrorCancelled;
         },
         "cancelled", false, 0},
        {"page start cancelled",
         [](auto& s) {
             s.start_page_fail_at = 1;
             s.error_code = kErrorCancelled;
         },
         "cancelled", true, 1},
        {"page end fails",
         [](auto& s) {
             s.end_page_fail_at = 1;
             s.error_code = 31;
         },
         "La stampa si è fermata al foglio 8.", true, 1},
        {"end of job fails", [](auto& s) { s.end_doc_result = 0; }, "La stampante non ha completato il lavoro.", false,
         2},
        {"no answer to the job",
         [](auto& s) {
             s.start_doc_result = 0;
             s.error_code = kErrorNoAnswer;
         },
         "La stampante «Ufficio» non risponde.", false, 0},
        {"no answer during a page",
         [](auto& s) {
             s.end_page_fail_at = 1;
             s.error_code = kErrorNoAnswer;
         },
         "Il servizio di stampa non risponde: la stampa si è fermata al foglio 8.", true, 1},
        {"printer removed during the job",
         [](auto& s) {
             s.start_page_fail_at = 1;
             s.error_code = kErrorPrinterGone;
             s.printers = std::vector<std::string>{"Casa"};
         },
         "La stampante «Ufficio» non c'è più.", true, 1},
        {"printer removed at the job's start",
         [](auto& s) {
             s.start_doc_result = 0;
             s.error_code = kErrorPrinterGone;
             s.printers = std::vector<std::string>{};
         },
         "La stampante «Ufficio» non c'è più.", false, 0},
        {"no answer to the end of the job",
         [](auto& s) {
             s.end_doc_result = 0;
             s.error_code = kErrorNoAnswer;
         },
         "Il servizio di stampa non risponde: non so se il lavoro sarà stampato.", false, 2},
        {"cancelled at the end of the job",
         [](auto& s) {
             s.end_doc_result = 0;
             s.error_code = kErrorCancelled;
         },
         "cancelled", false, 2},
    };
    for (const auto& c : cases) {
        FakeSpooler sp;
        c.setup(sp.script);
        Document doc = a4_document(9);
        std::atomic<uint64_t> counter{0};
        // The two pages are not adjacent, so the messages prove that the number shown is the
        // page's place in the document, 8, and not its place in the request, 2.
        PrintOutcome o = print_document(sp, doc, request({4, 7}), counter, painting({}));
        EXPECT_EQ(error_of(o), c.outcome) << c.what;
        EXPECT_EQ(sp.log.aborted, c.aborted) << c.what;
        EXPECT_EQ(counter.load(), c.counted) << c.what;
        EXPECT_EQ(sp.log.open_handles, 0) << c.what;
        // An aborted job must not be ended as well, or the spooler could take it as complete.
        if (c.aborted) {
            EXPECT_FALSE(sp.log.ended) << c.what;
        }
    }
}
