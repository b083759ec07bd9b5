/*
 * Exercises the rules behind adding a column: how typed text becomes a search needle, which
 * candidates are offered and in what order, which key a picked column gets, and the note shown
 * beside a candidate. The candidate tests run on one small log, whose non-standard fields follow
 * the catalogue columns and the blank one. Columns already printed are passed in as ids and drop
 * out of the results.
 */
#include "app/add_column_rules.h"

#include <gtest/gtest.h>

#include "log/columns.h"
#include "log/log.h"

namespace vel {
namespace {

// Three QSOs: TX_PWR on all three, SOTA_REF and MY_RIG on one each, GRID on
// two (a standard field, so not an extra).
Log small_log() {
    // Each number after a field name is the byte length of its value, so changing a value means
    // changing its length too: I/LO-0001 is 9.
    std::string adif =
        "<ADIF_VER:5>3.1.4<EOH>\n"
        "<CALL:4>I1AA<QSO_DATE:8>20240101<TIME_ON:4>1000<TX_PWR:3>100<SOTA_REF:9>I/LO-0001"
        "<GRIDSQUARE:4>JN45<EOR>\n"
        "<CALL:4>I1BB<QSO_DATE:8>20240102<TIME_ON:4>1000<TX_PWR:2>50<MY_RIG:4>FT-8<GRIDSQUARE:4>JN45<EOR>\n"
        "<CALL:4>I1CC<QSO_DATE:8>20240103<TIME_ON:4>1000<TX_PWR:1>5<EOR>\n";
    auto log = load_adif_log("t.adi", adif);
    // EXPECT rather than ASSERT, because ASSERT macros need a function returning void.
    EXPECT_TRUE(log.ok());
    return std::move(log).value();
}

TEST(ColumnSearch, Needle) {
    EXPECT_EQ(column_search_needle(""), "");
    EXPECT_EQ(column_search_needle("  LoTW \t"), "lotw");
    // A hex escape runs on while hex digits follow; T and t are not hex digits, so they can stand
    // directly after one.
    EXPECT_EQ(column_search_needle("\xC2\xA0\xC3\x89T\xC3\x80\xE2\x80\x83"), "\xC3\xA9t\xC3\xA0");  // NBSP, ÉTÀ, em space
}

TEST(ColumnCandidates, EmptySearchWithDefaultColumns) {
    Log log = small_log();
    auto printed = collect_column_ids(settings_default().columns);
    ASSERT_EQ(printed.size(), 9u);
    auto got = collect_column_candidates(log, printed, "");
    // Unprinted catalogue columns come first, then BLANK, then the extras by falling QSO count.
    // TX_PWR (3) leads; MY_RIG and SOTA_REF tie at 1 and go by name, although SOTA_REF occurs
    // first in the log.
    const std::vector<std::string> want = {
        "NUM", "TIME_OFF", "BAND", "FREQ", "LOTW_TX", "EQSL_TX", "QSL_RX", "QSL_TX", "QTH", "GRID",
        "COUNTRY", "DXCC", "CONT", "CQZ", "ITUZ", "STATION", "OPERATOR", "COMMENT", "NOTES",
        "BLANK", "TX_PWR", "MY_RIG", "SOTA_REF"};
    EXPECT_EQ(got, want);
}

TEST(ColumnCandidates, Searches) {
    Log log = small_log();
    auto printed = collect_column_ids(settings_default().columns);  // LOTW_RX printed
    struct Case {
        std::string search;
        std::vector<std::string> want;
    };
    const Case cases[] = {
        {"banda", {"BAND"}},
        {"  LoTW ", {"LOTW_TX"}},
        {"zona", {"CQZ", "ITUZ"}},
        {"vuota", {"BLANK"}},
        {"watt", {"TX_PWR"}},
        {"my_", {"MY_RIG"}},
        {"qqqq", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(collect_column_candidates(log, printed, column_search_needle(c.search)), c.want) << c.search;
    // With only DATE printed, LOTW_RX is no longer held back, so the same search gives both
    // columns.
    std::vector<std::string> few = {"DATE"};
    EXPECT_EQ(collect_column_candidates(log, few, column_search_needle("LOTW")),
              (std::vector<std::string>{"LOTW_RX", "LOTW_TX"}));
}

TEST(ColumnCandidates, PrintedBlankHidesTheBlankCandidate) {
    Log log = small_log();
    // A numbered blank already on the sheet must not stop another from being offered; only the
    // exact id BLANK does.
    std::vector<std::string> printed = {"BLANK1"};
    auto with = collect_column_candidates(log, printed, "vuota");
    EXPECT_EQ(with, (std::vector<std::string>{"BLANK"}));
    printed.push_back("BLANK");
    EXPECT_TRUE(collect_column_candidates(log, printed, "vuota").empty());
}

TEST(ColumnCandidates, ChainStopsAfterAllSources) {
    Log log = small_log();
    ColumnCandidateChain chain = column_candidate_chain(log);
    std::vector<std::string> printed;
    size_t n = 0;
    while (next_column_candidate(chain, printed, "")) ++n;
    // With nothing printed and an empty needle nothing is filtered out: the whole catalogue, 1
    // blank and 3 extras.
    EXPECT_EQ(n, column_catalogue().size() + 1 + 3);
    EXPECT_EQ(next_column_candidate(chain, printed, ""), std::nullopt);
}

TEST(AddColumn, BlankNumbering) {
    std::vector<Column> cols = columns_from_ids(std::vector<std::string>{"CALL"});
    add_picked_column(cols, "BLANK");
    add_picked_column(cols, "BLANK");
    add_picked_column(cols, "BLANK");
    ASSERT_EQ(cols.size(), 4u);
    EXPECT_EQ(cols[1].id, "BLANK1");
    EXPECT_EQ(cols[2].id, "BLANK2");
    EXPECT_EQ(cols[3].id, "BLANK3");
    // Removes BLANK2, leaving BLANK1 and BLANK3. The next blank takes the lowest free number, 2;
    // numbering by count would give a second BLANK3.
    cols.erase(cols.begin() + 2);
    add_picked_column(cols, "BLANK");
    EXPECT_EQ(cols.back().id, "BLANK2");
    add_picked_column(cols, "TX_PWR");
    EXPECT_EQ(cols.back().id, "TX_PWR");
    EXPECT_EQ(cols.back().title, std::nullopt);
    EXPECT_EQ(cols.back().width, std::nullopt);
    EXPECT_EQ(cols.back().align, Align::Auto);
    EXPECT_EQ(cols.back().confirm, ConfirmStyle::Tick);

    std::vector<std::string> odd = {"BLANK", "BLANK01", "BLANK1"};  // only exact texts count
    EXPECT_EQ(new_column_key("BLANK", odd), "BLANK2");
    // BLANK1 comes back unchanged even though the list already holds it.
    EXPECT_EQ(new_column_key("BLANK1", odd), "BLANK1");  // a key other than "BLANK" as is
}

TEST(CandidateSideText, Table) {
    struct Case {
        std::string key;
        uint64_t count;
        std::string want;
    };
    // NUM and BLANK ignore the count; for the other keys zero has its own text, and larger counts
    // get a dot every three digits.
    const Case cases[] = {
        {"NUM", 0, ""},
        {"NUM", 50, ""},
        {"BLANK", 0, "da scrivere a penna"},
        {"BLANK", 12, "da scrivere a penna"},
        {"CALL", 1, "1 QSO"},
        {"CALL", 1234, "1.234 QSO"},
        {"TX_PWR", 1234567, "1.234.567 QSO"},
        {"SOTA_REF", 0, "assente nel file"},
        {"LOTW_RX", 0, "assente nel file"},
    };
    for (const Case& c : cases) EXPECT_EQ(candidate_side_text(c.key, c.count), c.want) << c.key;
}

}  // namespace
}  // namespace vel
