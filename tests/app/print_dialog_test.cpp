/*
 * Checks the print dialog's rules on plain values, with no window and no print server. Each test
 * fills a dialog state, or passes bare arguments, and compares what the dialog's functions return.
 * The typed sheet list runs through most of it: text becomes a list of zero-based sheets or
 * nothing, that result decides whether printing is enabled, and the list then goes into the print
 * request. The remaining tests cover the texts shown, the change of printer and the arithmetic
 * behind the progress total.
 */
#include <gtest/gtest.h>

#include "app/print_dialog.h"
#include "settings/settings.h"

using namespace vel;
using Pages = std::vector<uint64_t>;

// Typed numbers count from 1 and results from 0. Order and repeats are kept, so "7, 2, 2" gives 6,
// 1, 1. A single bad item refuses the whole text: "1 ; x" yields nothing, not sheet 1.
TEST(ParsePageRanges, TableForTenSheets) {
    struct Case {
        const char* text;
        std::optional<Pages> want;
    };
    const Pages all{0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    // Spaces separate items, so "1 - 3" is not a range but three items: 1, a lone "-" meaning
    // every sheet, and 3. That gives 0, then 0 to 9, then 2: twelve entries.
    Pages spaced{0};
    spaced.insert(spaced.end(), all.begin(), all.end());
    spaced.push_back(2);
    const Case cases[] = {
        {"1-3, 7", Pages{0, 1, 2, 6}},
        {"3-", Pages{2, 3, 4, 5, 6, 7, 8, 9}},
        {"-2", Pages{0, 1}},
        {"-", all},
        {"7, 2, 2", Pages{6, 1, 1}},
        {"+2", Pages{1}},
        {"1 - 3", spaced},
        {"1;3", Pages{0, 2}},
        {"1,,3", Pages{0, 2}},
        {"10", Pages{9}},
        {"+1-+2", Pages{0, 1}},
        {"0", std::nullopt},
        {"4-2", std::nullopt},
        {"11", std::nullopt},
        {"1 ; x", std::nullopt},
        {"1-2-3", std::nullopt},
        {"--1", std::nullopt},
        {"++1", std::nullopt},
        {"-0", std::nullopt},
        {"1\t2", std::nullopt},  // only spaces, commas and semicolons separate
        {"18446744073709551616", std::nullopt},  // does not fit 64 bits
        {"1-18446744073709551615", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {" , ; ", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_page_ranges(c.text, 10), c.want) << '"' << c.text << '"';
}

// Even "-", which names no number, gives no value here rather than an empty list.
TEST(ParsePageRanges, NoSheets) {
    EXPECT_EQ(parse_page_ranges("1", 0), std::nullopt);
    EXPECT_EQ(parse_page_ranges("-", 0), std::nullopt);
    EXPECT_EQ(parse_page_ranges("", 0), std::nullopt);
}

// The last argument is the zero-based current sheet, which only choice 1 uses. The default choice
// takes every sheet and choice 2 the typed text.
TEST(PrintDialog, PageListByChoice) {
    PrintDialogState s;
    EXPECT_EQ(dialog_page_list(s, 3, 1), (Pages{0, 1, 2}));
    s.page_choice = 1;
    EXPECT_EQ(dialog_page_list(s, 3, 1), (Pages{1}));
    EXPECT_EQ(dialog_page_list(s, 0, 0), std::nullopt);  // no sheet to print
    s.page_choice = 2;
    s.page_text = "3, 1";
    EXPECT_EQ(dialog_page_list(s, 3, 0), (Pages{2, 0}));
}

// Blank text disables printing without showing a message; text that cannot be read, or a sheet
// beyond the last, does both.
TEST(PrintDialog, TypedListMessagesAndStampa) {
    struct Case {
        const char* text;
        bool message, enabled;
    };
    const Case cases[] = {{"", false, false}, {"   ", false, false}, {"12", true, false},
                          {"x", true, false}, {"2-3", false, true}};
    for (const Case& c : cases) {
        PrintDialogState s;
        s.page_choice = 2;
        s.page_text = c.text;
        auto err = page_list_error(s, 10);
        EXPECT_EQ(err.has_value(), c.message) << c.text;
        if (err) {
            EXPECT_EQ(*err, "Scrivi numeri da 1 a 10, come 1-3, 7");
        }
        EXPECT_EQ(print_enabled(s, dialog_page_list(s, 10, 0)), c.enabled) << c.text;
    }
    PrintDialogState other;  // the message belongs to the typed list only
    other.page_text = "x";
    EXPECT_FALSE(page_list_error(other, 10));
}

TEST(PrintDialog, StampaWaitsForTheOptionsDialogAndNeedsSheets) {
    PrintDialogState s;
    EXPECT_TRUE(print_enabled(s, Pages{0}));
    EXPECT_FALSE(print_enabled(s, Pages{}));  // "Tutti" of a document without sheets
    // One flag holds back both printing and the close gesture while the printer's options are
    // open.
    s.driver_dialog_open = true;
    EXPECT_FALSE(print_enabled(s, Pages{0}));
    EXPECT_FALSE(close_gesture_closes(s));
    s.driver_dialog_open = false;
    EXPECT_TRUE(close_gesture_closes(s));
}

TEST(PrintDialog, ChangingThePrinterDropsItsSettings) {
    PrintDialogState s;
    s.driver_options = JobSettings{};
    std::string saved = "vel-ppd";
    // Choosing the printer already saved keeps its options; only a different name drops them and
    // replaces the saved one.
    on_printer_chosen(s, saved, "vel-ppd");
    EXPECT_TRUE(s.driver_options);
    on_printer_chosen(s, saved, "vel-raw");
    EXPECT_EQ(saved, "vel-raw");
    EXPECT_FALSE(s.driver_options);
}

TEST(PrintDialog, SummaryAndLabels) {
    Settings st;
    EXPECT_EQ(print_summary_line(st, "Log completo", 1), "A4 verticale · Log completo · 1 foglio");
    st.paper = Paper::Letter;
    st.landscape = true;
    // Covers the plural and the Italian thousands point: 1234 is written 1.234.
    EXPECT_EQ(print_summary_line(st, "2025", 1234), "Letter orizzontale · 2025 · 1.234 fogli");
    EXPECT_EQ(duplex_label(0), "Come da stampante");
    EXPECT_EQ(duplex_label(1), "No, solo fronte");
    EXPECT_EQ(duplex_label(2), "Sì, gira sul lato lungo");
    EXPECT_EQ(duplex_label(3), "Sì, gira sul lato corto");
    EXPECT_EQ(kNoPrinterText.find("Windows"), std::string_view::npos);
}

TEST(PrintDialog, NoPrinterTextTellsAStoppedServiceFromNoPrinters) {
    PrintDialogState state;
    // An empty list, unlike an unset one, means the printers were listed and none was found.
    state.printers = std::vector<std::string>{};
    EXPECT_EQ(no_printer_text(state), kNoPrinterText);
    state.service_down = true;
    EXPECT_EQ(no_printer_text(state), "Il servizio di stampa non risponde. Puoi salvare il PDF e stamparlo da un altro computer.");
}

TEST(PrintDialog, PassesAndProgressTotal) {
    struct Case {
        uint64_t sheets, copies;
        int32_t device_copies;
        uint64_t passes, total;
    };
    // The total is sheets times passes. A printer able to make all the copies needs one pass, so 2
    // sheets in 3 copies count 2; otherwise they count 2 x 3 = 6.
    const Case cases[] = {
        {2, 3, 1, 3, 6},     // the job repeats the sheets: never "foglio 4 di 2"
        {2, 3, 9999, 1, 2},  // the printer makes the copies
        {2, 0, 0, 1, 2},     // 0 copies print once
        {5, 1, 1, 1, 5},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(print_passes(c.copies, c.device_copies), c.passes);
        EXPECT_EQ(print_progress_total(c.sheets, print_passes(c.copies, c.device_copies)), c.total);
    }
    // Copies are kept between 1 and 99.
    EXPECT_EQ(clamp_copies(0), 1u);
    EXPECT_EQ(clamp_copies(150), 99u);
    EXPECT_EQ(clamp_copies(7), 7u);
}

// A printer with no known copy limit is counted as one that repeats the sheets, giving 2 x 3 = 6.
TEST(PrintDialog, ProgressTotalForTheChosenPrinter) {
    PrintDialogState s;
    s.copies = 3;
    s.printer_copies = {{"makes-copies", 9999}, {"repeats", 1}};
    EXPECT_EQ(print_progress_total(s, "makes-copies", 2), 2u);
    EXPECT_EQ(print_progress_total(s, "repeats", 2), 6u);
    EXPECT_EQ(print_progress_total(s, "unknown", 2), 6u);  // never below what the job may count
}

TEST(PrintDialog, RequestTakesTheStatesChoices) {
    PrintDialogState s;
    s.copies = 2;
    s.duplex = 3;
    JobSettings js;
    js.driver_options = {{"print-color-mode", "monochrome"}};
    // The state gets a copy, so js can still be compared after the request has taken the state's
    // options. A second request from the same state would carry none.
    s.driver_options = js;
    PrintRequest r = make_print_request(s, "vel-ppd", {1, 2});
    EXPECT_EQ(r.printer, "vel-ppd");
    EXPECT_EQ(r.pages, (std::vector<uint64_t>{1, 2}));
    EXPECT_EQ(r.copies, 2u);
    EXPECT_EQ(r.duplex, 3);
    ASSERT_TRUE(r.saved_settings);
    EXPECT_EQ(r.saved_settings->driver_options, js.driver_options);
    EXPECT_FALSE(r.output_file);
    EXPECT_FALSE(s.driver_options);  // moved out
}
