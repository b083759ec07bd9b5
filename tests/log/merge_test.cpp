/*
 * Exercises merge_log from end to end: field lists are turned into ADIF text, loaded through
 * load_adif_log, merged in pairs, and the resulting log and its counts compared with what is
 * expected. The origin written into the text's header decides whether a log counts as an ordinary
 * one or a confirmation download, and with it the time window and the fate of QSOs without a
 * match. Table-driven suites cover the windows, the matching conditions and the copying rules,
 * while single tests cover ties, order of processing, dictionary ids and copied times. One test
 * compares the merge with a plain scan over generated QSOs. The last tests use downloads read from
 * disk and are skipped where those are absent.
 */
#include "log/merge.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "log/log.h"
#include "log/qso.h"
#include "support/scoped_zone.h"

namespace vel {
namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// The declared length is value.size(), which counts bytes and not characters: a UTF-8 "Köln" is
// written with length 5. The space after the value lies outside that length, so it merely
// separates the field from the next tag.
std::string adif_field(std::string_view name, std::string_view value) {
    std::string s = "<" + std::string(name) + ":" + std::to_string(value.size()) + ">";
    s += value;
    s += ' ';
    return s;
}

// Fields are written in the order given. That order matters to tests that compare dictionary ids,
// since names unknown to the program get their ids as they are met while loading.
std::string adif_record(const Pairs& fields) {
    std::string s;
    for (const auto& [n, v] : fields) s += adif_field(n, v);
    return s + "<EOR>\n";
}

// A QSO's fields: call, date, time (empty = none), band, mode, then extras.
Pairs q(std::string call, std::string date, std::string time, std::string band, std::string mode,
        Pairs extra = {}) {
    // An empty argument leaves the tag out altogether and does not write a field of length 0. This
    // is how the tests make QSOs without a call, a date, a time, a band or a mode.
    Pairs p;
    if (!call.empty()) p.emplace_back("CALL", call);
    if (!date.empty()) p.emplace_back("QSO_DATE", date);
    if (!time.empty()) p.emplace_back("TIME_ON", time);
    if (!band.empty()) p.emplace_back("BAND", band);
    if (!mode.empty()) p.emplace_back("MODE", mode);
    for (auto& e : extra) p.push_back(std::move(e));
    return p;
}

// The header alone tells the loader which origin to assign; the records are written the same way
// for all three. make_log checks that the intended origin was recognised, so a header that stops
// being recognised shows up there and not as a puzzling merge result.
std::string file_text(LogOrigin origin, const std::vector<Pairs>& records) {
    std::string s;
    switch (origin) {
        case LogOrigin::Ordinary: s = "<ADIF_VER:5>3.1.4 <EOH>\n"; break;
        case LogOrigin::Lotw: s = "<PROGRAMID:4>LoTW <EOH>\n"; break;
        case LogOrigin::Eqsl: s = "Received eQSLs for IK0ZZZ\n<EOH>\n"; break;
    }
    for (const Pairs& r : records) s += adif_record(r);
    return s;
}

// Uses EXPECT and not ASSERT because the ASSERT macros return without a value and so cannot stand
// in a function that returns a Log. Callers must pass records that load; a log in which no QSO has
// a call does not.
Log make_log(std::string_view name, LogOrigin origin, const std::vector<Pairs>& records) {
    Expected<Log> log = load_adif_log(name, file_text(origin, records));
    EXPECT_TRUE(log.ok()) << log.message();
    EXPECT_EQ(log->origin, origin);
    return std::move(log).value();
}

Log ordinary(const std::vector<Pairs>& records, std::string_view name = "base.adi") {
    return make_log(name, LogOrigin::Ordinary, records);
}

// The id is looked up in the dictionary of the log that holds the QSO, because ids of names
// outside the known set differ from log to log. A name the dictionary lacks and a field the QSO
// lacks both give an empty string.
std::string value_by_name(const Log& log, const Qso& qso, std::string_view name) {
    auto id = log.dictionary.lookup(name);
    return id ? std::string(qso.value(*id)) : std::string();
}

// Every QSO of the log as its (name, value) pairs plus the parsed date and
// time, one line each, in log order.
std::string dump(const Log& log) {
    std::string s;
    for (const Qso& qso : log.qsos) {
        // Writes names and not ids, so a field stored under the wrong id shows up as a difference
        // in the text. The order of the pairs within a QSO counts too when two dumps are compared.
        for (const auto& [n, v] : record_field_pairs(log.dictionary, qso, 0, qso.items.size()))
            s += n + "=" + v + " ";
        s += "| time_on=" + std::to_string(qso.time_on) + (qso.has_time ? " T" : " -") +
             (qso.date ? " D" : " -") + (qso.duplicate ? " dup" : "") + "\n";
    }
    return s;
}

// Each QSO of the incoming log falls under one of these four counts, so the sum must equal that
// log's size. A QSO counted twice or lost is caught here even where the single counts look
// plausible.
uint64_t total(const MergeOutcome& m) {
    return m.added + m.matched_unchanged + m.matched_completed + m.not_found;
}

// --- Confirmation downloads --------------------------------------------------

TEST(MergeLog, LotwDownloadCompletesTheOrdinaryLog) {
    Log base = ordinary({
        q("IK0AAA", "20240301", "100000", "20m", "CW", {{"LOTW_QSL_RCVD", "N"}}),
        q("DL5BBB", "20240301", "110000", "40m", "SSB"),
    });
    // 25 minutes after the logged QSO: inside the download window.
    Log download = make_log("lotw.adi", LogOrigin::Lotw, {
        q("ik0aaa", "20240301", "102500", "20M", "CW", {{"QSL_RCVD", "Y"}, {"QSLRDATE", "20240310"}}),
        q("F4CCC", "20240302", "120000", "20m", "FT8", {{"QSL_RCVD", "Y"}}),
    });
    // IK0AAA matches although call and band differ in case. F4CCC has no counterpart, and since a
    // confirmation download adds no QSOs to a log it ends up in not_found.
    MergeOutcome m = merge_log(std::move(base), std::move(download));
    EXPECT_EQ(m.matched_completed, 1u);
    EXPECT_EQ(m.not_found, 1u);
    EXPECT_EQ(m.added, 0u);
    EXPECT_EQ(m.matched_unchanged, 0u);
    // A fatal check, because the lines below index into qsos and would read past the end if a QSO
    // were missing.
    ASSERT_EQ(m.log.qsos.size(), 2u);
    EXPECT_EQ(m.log.origin, LogOrigin::Ordinary);
    const Qso& a = m.log.qsos[0];
    EXPECT_EQ(a.value(fid::CALL), "IK0AAA");
    // The download's QSL_RCVD and QSLRDATE appear in the merged log as LOTW_QSL_RCVD and
    // LOTW_QSLRDATE, and the N already logged gives way to the Y.
    EXPECT_EQ(a.value(fid::LOTW_QSL_RCVD), "Y");
    EXPECT_EQ(a.value(fid::LOTW_QSLRDATE), "20240310");
    EXPECT_EQ(a.value(fid::TIME_ON), "100000") << "TIME_ON is not a confirmation field";
    EXPECT_EQ(a.value(fid::BAND), "20m");
    EXPECT_EQ(a.time_on, 10u * 3600);
    EXPECT_TRUE(is_lotw_confirmed(a));
    // DL5BBB was not in the download, so it must not gain a confirmation from the merge.
    EXPECT_FALSE(m.log.qsos[1].has(fid::LOTW_QSL_RCVD));
    EXPECT_EQ(m.log.fill_counts[fid::LOTW_QSL_RCVD], 1u) << "the log is analysed again";
    EXPECT_EQ(m.log.sources, (std::vector<std::string>{"base.adi", "lotw.adi"}));
}

TEST(MergeLog, DirectionDoesNotMatter) {
    // The set mixes a QSO to be upgraded, one matched across SSB and USB, and one without a date,
    // which can match nothing but must still survive the merge in both directions.
    const std::vector<Pairs> log_records = {
        q("IK0AAA", "20240301", "100000", "20m", "CW", {{"LOTW_QSL_RCVD", "N"}, {"APP_X", "1"}}),
        q("DL5BBB", "20240301", "110000", "40m", "SSB"),
        q("EA3DDD", "", "", "40m", "SSB"),
    };
    const std::vector<Pairs> download_records = {
        q("IK0AAA", "20240301", "101000", "20m", "CW",
          {{"QSL_RCVD", "Y"}, {"QSLRDATE", "20240310"}, {"APP_LOTW_RXQSL", "x"}}),
        q("F4CCC", "20240302", "120000", "20m", "FT8", {{"QSL_RCVD", "Y"}}),
        q("DL5BBB", "20240301", "111500", "40m", "USB", {{"QSL_RCVD", "Y"}}),
    };
    // The logs are loaded anew for each direction, since merge_log is handed them as temporaries
    // to use up.
    MergeOutcome forward = merge_log(ordinary(log_records, "log.adi"),
                                     make_log("lotw.adi", LogOrigin::Lotw, download_records));
    MergeOutcome backward = merge_log(make_log("lotw.adi", LogOrigin::Lotw, download_records),
                                      ordinary(log_records, "log.adi"));
    // With the download passed first the roles are swapped inside the merge: the ordinary log
    // still acts as the base, keeps its origin and heads the list of sources.
    EXPECT_EQ(backward.log.origin, LogOrigin::Ordinary);
    EXPECT_EQ(dump(backward.log), dump(forward.log));
    // Equal name lists in equal order mean equal ids, which is what makes the comparison of
    // fill_counts on the next line meaningful, as those are indexed by id.
    EXPECT_EQ(backward.log.dictionary.names(), forward.log.dictionary.names());
    EXPECT_EQ(backward.log.fill_counts, forward.log.fill_counts);
    EXPECT_EQ(backward.log.sources, forward.log.sources);
    EXPECT_EQ(forward.log.sources, (std::vector<std::string>{"log.adi", "lotw.adi"}));
    for (const MergeOutcome* m : {&forward, &backward}) {
        EXPECT_EQ(m->matched_completed, 2u);
        EXPECT_EQ(m->not_found, 1u);
        EXPECT_EQ(m->added, 0u);
        EXPECT_EQ(m->log.qsos.size(), 3u);
    }
}

// --- Roles and windows -------------------------------------------------------

struct WindowCase {
    // Becomes the test's name once the characters gtest rejects are replaced, so two rows must not
    // differ merely in punctuation.
    const char* what;
    // The origins of the first and second argument of merge_log, not the roles they end up in.
    // With Lotw first and Ordinary second, the ordinary log becomes the base.
    LogOrigin base, other;
    // Added to the second log's time, so a negative value puts its QSO before the one of the first
    // log.
    int offset;  // seconds between the two QSOs
    bool matches;
    LogOrigin result_origin;
    bool unmatched_dropped;  // the confirmations-only rule
};

class MergeWindow : public ::testing::TestWithParam<WindowCase> {};

// Takes seconds since midnight, from 0 to 86399, and writes two digits each for hours, minutes and
// seconds. For 43321 the three values are 12, 2 and 1, giving "120201". A negative number would
// yield characters that are not digits.
std::string hhmmss(int secs) {
    std::string s;
    for (int v : {secs / 3600, secs / 60 % 60, secs % 60}) {
        s += char('0' + v / 10 % 10);
        s += char('0' + v % 10);
    }
    return s;
}

TEST_P(MergeWindow, MatchesWithinTheWindowOnly) {
    const WindowCase& c = GetParam();
    // Starting at noon keeps both QSOs on the same date for each offset in the table, the largest
    // being 1860 s, which gives 12:31:00.
    const int t0 = 12 * 3600;
    // Each side carries a field the other lacks, so a match always completes
    // whichever QSO ends up in the base.
    Log base = make_log("a", c.base, {q("IK0AAA", "20240301", hhmmss(t0), "20m", "CW", {{"NOTES", "a"}})});
    Log other = make_log("b", c.other,
                         {q("IK0AAA", "20240301", hhmmss(t0 + c.offset), "20m", "CW", {{"NAME", "Gino"}})});
    MergeOutcome m = merge_log(std::move(base), std::move(other));
    EXPECT_EQ(m.log.origin, c.result_origin);
    // Whichever log becomes the base, the other holds a single QSO, so the counts add up to 1 in
    // both directions.
    EXPECT_EQ(total(m), 1u);
    if (c.matches) {
        EXPECT_EQ(m.matched_completed, 1u);
        EXPECT_EQ(m.log.qsos.size(), 1u);
        // Both fields must be there whichever way the roles fell: one was in the base from the
        // start and the other was copied in.
        EXPECT_EQ(m.log.qsos[0].value(fid::NAME), "Gino");
        EXPECT_EQ(m.log.qsos[0].value(fid::NOTES), "a");
    } else if (c.unmatched_dropped) {
        // The unmatched QSO of the download is dropped, leaving the one QSO of the base.
        EXPECT_EQ(m.not_found, 1u);
        EXPECT_EQ(m.log.qsos.size(), 1u);
    } else {
        // Two logs of the same origin are joined, so a QSO without a match is appended and not
        // dropped.
        EXPECT_EQ(m.added, 1u);
        EXPECT_EQ(m.log.qsos.size(), 2u);
    }
}

constexpr LogOrigin O = LogOrigin::Ordinary, L = LogOrigin::Lotw, E = LogOrigin::Eqsl;

// Two logs of the same origin match up to and including 120 s, so 121 s fails; logs of different
// origin match up to and including 1800 s, so 1801 s fails. The result is Ordinary if either log
// is, and otherwise takes the origin of the first. Two LoTW logs therefore behave like two
// ordinary ones, with the narrow window and unmatched QSOs added. The last flag has an effect only
// in rows that do not match.
INSTANTIATE_TEST_SUITE_P(
    Cases, MergeWindow,
    ::testing::Values(
        WindowCase{"two logs, same time", O, O, 0, true, O, false},
        WindowCase{"two logs, 2 min", O, O, 120, true, O, false},
        WindowCase{"two logs, 2 min earlier", O, O, -120, true, O, false},
        WindowCase{"two logs, 2 min 1 s", O, O, 121, false, O, false},
        WindowCase{"two logs, 3 min", O, O, 180, false, O, false},
        WindowCase{"lotw into log, 25 min", O, L, 1500, true, O, true},
        WindowCase{"lotw into log, 30 min earlier", O, L, -1800, true, O, true},
        WindowCase{"lotw into log, 30 min 1 s", O, L, 1801, false, O, true},
        WindowCase{"eqsl into log, 30 min", O, E, 1800, true, O, true},
        WindowCase{"eqsl into log, 31 min", O, E, 1860, false, O, true},
        WindowCase{"log into lotw, 25 min", L, O, 1500, true, O, true},
        WindowCase{"log into eqsl, 31 min", E, O, 1860, false, O, true},
        WindowCase{"eqsl into lotw, 25 min", L, E, 1500, true, L, true},
        WindowCase{"eqsl into lotw, 31 min", L, E, 1860, false, L, true},
        WindowCase{"lotw into eqsl, 25 min", E, L, 1500, true, E, true},
        WindowCase{"lotw into lotw, 2 min", L, L, 120, true, L, false},
        WindowCase{"lotw into lotw, 3 min", L, L, 180, false, L, false},
        WindowCase{"eqsl into eqsl, 3 min", E, E, 180, false, E, false}),
    [](const ::testing::TestParamInfo<WindowCase>& info) {
        // gtest accepts only letters, digits and underscores in names, so "two logs, 2 min 1 s"
        // becomes "two_logs__2_min_1_s". The cast to unsigned char is needed because isalnum is
        // undefined for negative char values.
        std::string s;
        for (const char* p = info.param.what; *p; ++p)
            s += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        return s;
    });

// --- Matching conditions -----------------------------------------------------

struct MatchCase {
    const char* what;
    // The complete field lists of the single QSO in each log. Both logs are loaded as ordinary
    // ones, so the 120 s window applies to all rows.
    Pairs base, other;
    bool matches;
};

class MergeMatch : public ::testing::TestWithParam<MatchCase> {};

TEST_P(MergeMatch, Conditions) {
    const MatchCase& c = GetParam();
    Pairs other = c.other;
    // Because of this extra field a match has something to copy and is counted as completed.
    // Without it, a match between equal QSOs would be counted as unchanged and the check below
    // would fail.
    other.emplace_back("APP_MARK", "x");  // the base never has it
    MergeOutcome m = merge_log(ordinary({c.base}), ordinary({other}, "other.adi"));
    EXPECT_EQ(total(m), 1u);
    if (c.matches) {
        EXPECT_EQ(m.matched_completed, 1u);
        EXPECT_EQ(m.log.qsos.size(), 1u);
    } else {
        EXPECT_EQ(m.added, 1u);
        EXPECT_EQ(m.log.qsos.size(), 2u);
    }
}

// The reference station call sign: rows set it against the same call in lower case, a different
// call, a longer one, and a QSO that has none.
const Pairs kStation = {{"STATION_CALLSIGN", "IQ0ABC"}};

// Station call signs are compared whole and without regard to case, but only when both QSOs have
// one. A missing or impossible date, such as 30 February, rules out a match even if both sides
// lack it. A missing time counts as 00:00:00, so 00:02:00 is 120 s away and matches while 00:02:01
// does not. Dates take part in the difference: 23:59:30 and 00:01:00 the next day are 90 s apart.
// Modes are compared by group, and 14.021 in FREQ stands in for a missing band.
INSTANTIATE_TEST_SUITE_P(
    Cases, MergeMatch,
    ::testing::Values(
        MatchCase{"same", q("IK0AAA", "20240301", "1200", "20m", "CW"),
                  q("IK0AAA", "20240301", "120100", "20m", "CW"), true},
        MatchCase{"call_case", q("ik0aaa", "20240301", "1200", "20m", "CW"),
                  q("IK0AAA", "20240301", "1200", "20m", "CW"), true},
        MatchCase{"other_call", q("IK0AAA", "20240301", "1200", "20m", "CW"),
                  q("IK0AAB", "20240301", "1200", "20m", "CW"), false},
        MatchCase{"other_band", q("IK0AAA", "20240301", "1200", "20m", "CW"),
                  q("IK0AAA", "20240301", "1200", "40m", "CW"), false},
        MatchCase{"band_from_freq", q("IK0AAA", "20240301", "1200", "", "CW", {{"FREQ", "14.021"}}),
                  q("IK0AAA", "20240301", "1200", "20M", "CW"), true},
        MatchCase{"other_group", q("IK0AAA", "20240301", "1200", "20m", "CW"),
                  q("IK0AAA", "20240301", "1200", "20m", "SSB"), false},
        MatchCase{"usb_and_ssb", q("IK0AAA", "20240301", "1200", "20m", "USB"),
                  q("IK0AAA", "20240301", "1200", "20m", "SSB"), true},
        MatchCase{"ft8_and_ft4", q("IK0AAA", "20240301", "1200", "20m", "FT8"),
                  q("IK0AAA", "20240301", "1200", "20m", "MFSK", {{"SUBMODE", "FT4"}}), true},
        MatchCase{"station_case",
                  q("IK0AAA", "20240301", "1200", "20m", "CW", {{"STATION_CALLSIGN", "iq0abc"}}),
                  q("IK0AAA", "20240301", "1200", "20m", "CW", kStation), true},
        MatchCase{"station_differs",
                  q("IK0AAA", "20240301", "1200", "20m", "CW", {{"STATION_CALLSIGN", "IQ0ABD"}}),
                  q("IK0AAA", "20240301", "1200", "20m", "CW", kStation), false},
        MatchCase{"station_longer",
                  q("IK0AAA", "20240301", "1200", "20m", "CW", {{"STATION_CALLSIGN", "IQ0ABC/P"}}),
                  q("IK0AAA", "20240301", "1200", "20m", "CW", kStation), false},
        MatchCase{"station_only_base",
                  q("IK0AAA", "20240301", "1200", "20m", "CW", kStation),
                  q("IK0AAA", "20240301", "1200", "20m", "CW"), true},
        MatchCase{"station_only_other", q("IK0AAA", "20240301", "1200", "20m", "CW"),
                  q("IK0AAA", "20240301", "1200", "20m", "CW", kStation), true},
        MatchCase{"base_undated", q("IK0AAA", "", "1200", "20m", "CW"),
                  q("IK0AAA", "20240301", "1200", "20m", "CW"), false},
        MatchCase{"other_undated", q("IK0AAA", "20240301", "1200", "20m", "CW"),
                  q("IK0AAA", "20240230", "1200", "20m", "CW"), false},
        MatchCase{"both_undated", q("IK0AAA", "", "1200", "20m", "CW"),
                  q("IK0AAA", "", "1200", "20m", "CW"), false},
        MatchCase{"no_time_is_midnight", q("IK0AAA", "20240301", "", "20m", "CW"),
                  q("IK0AAA", "20240301", "000200", "20m", "CW"), true},
        MatchCase{"no_time_far_from_midnight", q("IK0AAA", "20240301", "", "20m", "CW"),
                  q("IK0AAA", "20240301", "000201", "20m", "CW"), false},
        MatchCase{"across_midnight", q("IK0AAA", "20240301", "235930", "20m", "CW"),
                  q("IK0AAA", "20240302", "000100", "20m", "CW"), true},
        MatchCase{"both_without_band_and_mode", q("IK0AAA", "20240301", "1200", "", ""),
                  q("IK0AAA", "20240301", "1200", "", ""), true}),
    [](const ::testing::TestParamInfo<MatchCase>& info) { return std::string(info.param.what); });

TEST(MergeLog, AQsoWithoutCallIsKeptInTheBaseLog) {
    // A base log needs one QSO with a call to load; the one without call
    // matches an other QSO without call.
    Log base = ordinary({q("IK0AAA", "20240301", "0900", "20m", "CW"),
                         q("", "20240301", "1200", "20m", "CW")});
    MergeOutcome m = merge_log(std::move(base),
                               ordinary({q("IK0AAA", "20240301", "0900", "20m", "CW"),
                                         q("", "20240301", "1201", "20m", "CW", {{"NAME", "X"}})}));
    // The IK0AAA pair is identical and brings nothing new. The pair without a call is 60 s apart
    // and gains NAME, so an empty call is matched like a value of its own.
    EXPECT_EQ(m.matched_unchanged, 1u);
    EXPECT_EQ(m.matched_completed, 1u);
    ASSERT_EQ(m.log.qsos.size(), 2u);
    EXPECT_EQ(m.log.qsos[1].value(fid::NAME), "X");
}

// --- Choice among candidates -------------------------------------------------

TEST(MergeLog, ClosestCandidateWins) {
    Log base = ordinary({
        q("IK0AAA", "20240301", "115900", "20m", "CW", {{"NOTES", "60 s"}}),
        q("IK0AAA", "20240301", "120040", "20m", "CW", {{"NOTES", "40 s"}}),
    });
    MergeOutcome m = merge_log(std::move(base),
                               ordinary({q("IK0AAA", "20240301", "120000", "20m", "CW", {{"NAME", "Gino"}})}));
    EXPECT_EQ(m.matched_completed, 1u);
    ASSERT_EQ(m.log.qsos.size(), 2u);
    // The candidate 60 s away must stay untouched, which shows that the merge picks one QSO and
    // does not fill in all those inside the window.
    EXPECT_EQ(m.log.qsos[0].value(fid::NAME), "");
    EXPECT_EQ(m.log.qsos[1].value(fid::NOTES), "40 s");
    EXPECT_EQ(m.log.qsos[1].value(fid::NAME), "Gino");
}

TEST(MergeLog, OnATieTheFirstInLogOrderWins) {
    // 60 s either side: the earlier one, which comes first in the log even
    // though the file lists it second.
    {
        Log base = ordinary({
            q("IK0AAA", "20240301", "120100", "20m", "CW", {{"NOTES", "after"}}),
            q("IK0AAA", "20240301", "115900", "20m", "CW", {{"NOTES", "before"}}),
        });
        MergeOutcome m = merge_log(
            std::move(base), ordinary({q("IK0AAA", "20240301", "120000", "20m", "CW", {{"NAME", "Gino"}})}));
        ASSERT_EQ(m.log.qsos.size(), 2u);
        EXPECT_EQ(m.log.qsos[0].value(fid::NOTES), "before");
        EXPECT_EQ(m.log.qsos[0].value(fid::NAME), "Gino");
        EXPECT_EQ(m.log.qsos[1].value(fid::NAME), "");
    }
    // The same time twice: file order decides.
    {
        // Sorting must keep the file order of QSOs with equal times. If it did not, index 0 below
        // could hold the second record and the choice on a tie would be unpredictable.
        Log base = ordinary({
            q("IK0AAA", "20240301", "120000", "20m", "CW", {{"NOTES", "first"}}),
            q("IK0AAA", "20240301", "120000", "20m", "CW", {{"NOTES", "second"}}),
        });
        MergeOutcome m = merge_log(
            std::move(base), ordinary({q("IK0AAA", "20240301", "120000", "20m", "CW", {{"NAME", "Gino"}})}));
        ASSERT_EQ(m.log.qsos.size(), 2u);
        EXPECT_EQ(m.log.qsos[0].value(fid::NOTES), "first");
        EXPECT_EQ(m.log.qsos[0].value(fid::NAME), "Gino");
        EXPECT_EQ(m.log.qsos[1].value(fid::NAME), "");
    }
}

TEST(MergeLog, SeveralOtherQsosMayChooseTheSameBaseQso) {
    Log base = ordinary({q("IK0AAA", "20240301", "120000", "20m", "CW")});
    MergeOutcome m = merge_log(std::move(base), ordinary({
        q("IK0AAA", "20240301", "120000", "20m", "CW", {{"NAME", "Gino"}}),
        q("IK0AAA", "20240301", "120100", "20m", "CW", {{"NAME", "Pino"}, {"QTH", "Roma"}}),
        q("IK0AAA", "20240301", "115900", "20m", "CW"),
    }));
    // A match does not use up the base QSO. The first QSO gives NAME, the second finds NAME taken
    // and adds just QTH, and the third has nothing new, hence two completed and one unchanged.
    EXPECT_EQ(m.matched_completed, 2u);
    EXPECT_EQ(m.matched_unchanged, 1u);
    ASSERT_EQ(m.log.qsos.size(), 1u);
    EXPECT_EQ(m.log.qsos[0].value(fid::NAME), "Gino");
    EXPECT_EQ(m.log.qsos[0].value(fid::QTH), "Roma");
}

TEST(MergeLog, FieldsGainedInTheMergeCountForLaterMatches) {
    // The first QSO gives the base QSO its station call sign; the second,
    // from another station, then no longer matches it.
    Log base = ordinary({q("IK0AAA", "20240301", "120000", "20m", "CW")});
    // The QSOs of the other log are handled one after the other, each against the base as the
    // previous ones left it. Swapping these two records would therefore change which station call
    // sign the base QSO gets.
    MergeOutcome m = merge_log(std::move(base), ordinary({
        q("IK0AAA", "20240301", "120000", "20m", "CW", {{"STATION_CALLSIGN", "IQ0ABC"}}),
        q("IK0AAA", "20240301", "120000", "20m", "CW", {{"STATION_CALLSIGN", "IQ0XYZ"}}),
    }));
    EXPECT_EQ(m.matched_completed, 1u);
    EXPECT_EQ(m.added, 1u);
    ASSERT_EQ(m.log.qsos.size(), 2u);
    EXPECT_EQ(m.log.qsos[0].value(fid::STATION_CALLSIGN), "IQ0ABC");
    EXPECT_EQ(m.log.qsos[1].value(fid::STATION_CALLSIGN), "IQ0XYZ");
}

TEST(MergeLog, AppendedQsosAreNeverMatched) {
    // Both QSOs of the other log are new; the second does not match the first
    // once that is appended (the call index is built before anything is).
    Log base = ordinary({q("IK0AAA", "20240301", "120000", "20m", "CW")});
    MergeOutcome m = merge_log(std::move(base), ordinary({
        q("DL5BBB", "20240301", "130000", "20m", "CW", {{"NAME", "Hans"}}),
        q("DL5BBB", "20240301", "130000", "20m", "CW", {{"QTH", "Köln"}}),
    }));
    // Had the second DL5BBB been matched against the first, it would have been counted as
    // completed, and its QTH would have gone into that QSO and not into one of its own.
    EXPECT_EQ(m.added, 2u);
    EXPECT_EQ(m.matched_completed + m.matched_unchanged, 0u);
    ASSERT_EQ(m.log.qsos.size(), 3u);
    EXPECT_EQ(m.log.duplicates, 1u) << "the analysis sees the two as duplicates";
}

// --- What is copied ----------------------------------------------------------

struct CopyCase {
    const char* what;
    // The name as written in the ADIF text. It may be unknown to the program, which is why the
    // result is read back through value_by_name and not through a fixed id.
    std::string field;
    std::string base_value;  // empty: the base lacks the field
    std::string other_value;
    // Compared with base_value this also settles the expected count: a difference means completed,
    // equality means unchanged.
    std::string expected;
};

class MergeCopy : public ::testing::TestWithParam<CopyCase> {};

TEST_P(MergeCopy, ConfirmationsAreUpgradedOtherFieldsKept) {
    const CopyCase& c = GetParam();
    Pairs base_extra, other_extra{{c.field, c.other_value}};
    // An empty base_value leaves the tag out, so the base really lacks the field and does not hold
    // an empty one.
    if (!c.base_value.empty()) base_extra.emplace_back(c.field, c.base_value);
    MergeOutcome m = merge_log(ordinary({q("IK0AAA", "20240301", "1200", "20m", "CW", base_extra)}),
                               ordinary({q("IK0AAA", "20240301", "1200", "20m", "CW", other_extra)}, "b"));
    ASSERT_EQ(m.log.qsos.size(), 1u);
    EXPECT_EQ(value_by_name(m.log, m.log.qsos[0], c.field), c.expected);
    // The comparison is exact, including case. For "rcvd_y_kept_against_Y" the result stays "y",
    // so nothing changed and the match counts as unchanged. For "missing_confirmation_copied" it
    // goes from empty to "N" and counts as completed.
    const bool changed = c.expected != c.base_value;
    EXPECT_EQ(m.matched_completed, changed ? 1u : 0u);
    EXPECT_EQ(m.matched_unchanged, changed ? 0u : 1u);
}

// A confirmation field is overwritten only when the other value is Y or V, in either case, and the
// present one is not. "YES" is neither, so it is replaced by Y but never replaces an N. The rule
// goes by the end of the name, which takes in APP_CLUB_QSL_RCVD and leaves out QSL_SENT_VIA. A
// field the base lacks is copied whatever its value, even an N.
INSTANTIATE_TEST_SUITE_P(
    Cases, MergeCopy,
    ::testing::Values(
        CopyCase{"sent_Y_kept_against_N", "QSL_SENT", "Y", "N", "Y"},
        CopyCase{"sent_Y_kept_against_V", "QSL_SENT", "Y", "V", "Y"},
        CopyCase{"rcvd_y_kept_against_Y", "QSL_RCVD", "y", "Y", "y"},
        CopyCase{"rcvd_N_upgraded_to_Y", "QSL_RCVD", "N", "Y", "Y"},
        CopyCase{"rcvd_R_upgraded_to_V", "QSL_RCVD", "R", "V", "V"},
        CopyCase{"lotw_YES_upgraded_to_Y", "LOTW_QSL_RCVD", "YES", "Y", "Y"},
        CopyCase{"eqsl_sent_n_upgraded_to_y", "EQSL_QSL_SENT", "n", "y", "y"},
        CopyCase{"lotw_N_kept_against_R", "LOTW_QSL_RCVD", "N", "R", "N"},
        CopyCase{"lotw_N_kept_against_YES", "LOTW_QSL_RCVD", "N", "YES", "N"},
        CopyCase{"any_name_ending_qsl_rcvd", "APP_CLUB_QSL_RCVD", "N", "Y", "Y"},
        CopyCase{"qsl_sent_via_is_no_confirmation", "QSL_SENT_VIA", "B", "E", "B"},
        CopyCase{"missing_confirmation_copied", "LOTW_QSL_RCVD", "", "N", "N"},
        CopyCase{"name_never_overwritten", "NAME", "Mario", "Luigi", "Mario"},
        CopyCase{"name_filled_in", "NAME", "", "Luigi", "Luigi"},
        CopyCase{"unknown_field_filled_in", "APP_X", "", "7", "7"},
        CopyCase{"same_value_unchanged", "QTH", "Roma", "Roma", "Roma"}),
    [](const ::testing::TestParamInfo<CopyCase>& info) { return std::string(info.param.what); });

TEST(MergeLog, FieldsAreCarriedOverByName) {
    // The two dictionaries give ids from 42 on in a different order.
    Log base = ordinary({q("IK0AAA", "20240301", "1200", "20m", "CW", {{"APP_A", "base-a"}})});
    Log other = ordinary({
        q("IK0AAA", "20240301", "1200", "20m", "CW", {{"APP_B", "other-b"}, {"APP_A", "other-a"}}),
        q("DL5BBB", "20240302", "1300", "40m", "SSB", {{"APP_C", "other-c"}, {"APP_A", "new-a"}}),
    }, "b");
    const FieldId a_id = *base.dictionary.lookup("APP_A");
    ASSERT_GE(a_id, kKnownFieldCount);
    // Sets the trap: the id that means APP_A in the base means APP_B in the other log. A merge
    // that copied items by raw id would put "other-b" under APP_A.
    ASSERT_EQ(other.dictionary.lookup("APP_B"), a_id);
    ASSERT_NE(other.dictionary.lookup("APP_A"), a_id);
    MergeOutcome m = merge_log(std::move(base), std::move(other));
    EXPECT_EQ(m.matched_completed, 1u);
    EXPECT_EQ(m.added, 1u);
    const Log& log = m.log;
    // Known names keep their ids; new ones follow the base's own names.
    EXPECT_EQ(log.dictionary.lookup("APP_A"), a_id);
    // APP_B comes with the first QSO and APP_C with the second, so the new names get the next two
    // ids in the order the merge meets them.
    EXPECT_EQ(log.dictionary.lookup("APP_B"), FieldId(a_id + 1));
    EXPECT_EQ(log.dictionary.lookup("APP_C"), FieldId(a_id + 2));
    EXPECT_EQ(log.dictionary.lookup("CALL"), fid::CALL);
    ASSERT_EQ(log.qsos.size(), 2u);
    EXPECT_EQ(value_by_name(log, log.qsos[0], "APP_A"), "base-a");
    EXPECT_EQ(value_by_name(log, log.qsos[0], "APP_B"), "other-b");
    EXPECT_EQ(value_by_name(log, log.qsos[1], "APP_A"), "new-a");
    EXPECT_EQ(value_by_name(log, log.qsos[1], "APP_C"), "other-c");
    // One count per name, so the table must have grown along with the dictionary. APP_A counts 2,
    // once for the base QSO and once for the appended one.
    EXPECT_EQ(log.fill_counts.size(), log.dictionary.name_count());
    EXPECT_EQ(log.fill_counts[a_id], 2u);
}

TEST(MergeLog, DroppedConfirmationsTeachTheDictionaryNothing) {
    Log base = ordinary({q("IK0AAA", "20240301", "1200", "20m", "CW")});
    // The download differs from the base in its call alone, so its QSO is dropped, and with it the
    // one QSO that carries APP_LOTW_RXQSL.
    Log download = make_log("l", LogOrigin::Lotw,
                            {q("DL5BBB", "20240301", "1200", "20m", "CW", {{"APP_LOTW_RXQSL", "x"}})});
    MergeOutcome m = merge_log(std::move(base), std::move(download));
    EXPECT_EQ(m.not_found, 1u);
    EXPECT_FALSE(m.log.dictionary.lookup("APP_LOTW_RXQSL").has_value());
}

TEST(MergeLog, CopiedTimeOnIsParsedAsAtLoading) {
    // In POSIX zone strings the sign is reversed, so "-2" means two hours ahead of UTC. A zone
    // other than UTC is needed for the local time check below to tell a converted time from an
    // unconverted one.
    test::ScopedZone tz("<+02>-2");
    // The base QSO without a time first in the log (00:00:00), before one at
    // 00:01:00; the merge gives it 00:01:30.
    Log base = ordinary({
        q("IK0AAA", "20240301", "", "20m", "CW", {{"NOTES", "senza ora"}}),
        q("DL5BBB", "20240301", "000100", "20m", "CW"),
    });
    // Confirms the starting order, with the QSO without a time first. Otherwise its later place
    // behind DL5BBB would prove nothing about sorting again after the merge.
    ASSERT_EQ(base.qsos[0].value(fid::NOTES), "senza ora");
    MergeOutcome m = merge_log(std::move(base),
                               ordinary({q("IK0AAA", "20240301", "000130", "20m", "CW")}, "b"));
    EXPECT_EQ(m.matched_completed, 1u);
    ASSERT_EQ(m.log.qsos.size(), 2u);
    // Sorted by its new time: after DL5BBB.
    EXPECT_EQ(m.log.qsos[0].value(fid::CALL), "DL5BBB");
    const Qso& qso = m.log.qsos[1];
    // Text and parsed values must agree: TIME_ON reads "000130", time_on is 1 * 60 + 30 = 90, and
    // has_time has switched from false to true.
    EXPECT_EQ(qso.value(fid::TIME_ON), "000130");
    EXPECT_EQ(qso.time_on, 90u);
    EXPECT_TRUE(qso.has_time);
    // Moved to local time like any QSO with a time.
    auto local = qso_datetime(qso, true);
    ASSERT_TRUE(local);
    // 90 s UTC plus the two hours of the zone makes 7290 s after local midnight.
    EXPECT_EQ(local->seconds, 2u * 3600 + 90);

    // A later QSO of the other log matches by the new time: 00:03:00 is
    // 90 s from it (and 180 s from the old midnight, outside the window).
    Log again = ordinary({q("IK0AAA", "20240301", "", "20m", "CW")});
    MergeOutcome m2 = merge_log(std::move(again), ordinary({
        q("IK0AAA", "20240301", "000130", "20m", "CW"),
        q("IK0AAA", "20240301", "000300", "20m", "CW", {{"NAME", "Gino"}}),
    }, "b"));
    // Two completions and no addition show that the parsed time was renewed between the two QSOs
    // and not just at the end of the merge.
    EXPECT_EQ(m2.matched_completed, 2u);
    EXPECT_EQ(m2.added, 0u);
    ASSERT_EQ(m2.log.qsos.size(), 1u);
    EXPECT_EQ(m2.log.qsos[0].value(fid::NAME), "Gino");

    // An invalid TIME_ON in the base stays as it was: no time.
    Log bad = ordinary({q("IK0AAA", "20240301", "2360", "20m", "CW")});
    // With minute 60 the base time is invalid and counts as 00:00:00, so 00:00:30 is within the
    // window. The match fills in NAME, but the TIME_ON field is present, if unusable, and so is
    // not replaced.
    MergeOutcome m3 = merge_log(std::move(bad), ordinary({q("IK0AAA", "20240301", "000030", "20m", "CW",
                                                             {{"NAME", "Gino"}})}, "b"));
    ASSERT_EQ(m3.log.qsos.size(), 1u);
    EXPECT_EQ(m3.log.qsos[0].value(fid::TIME_ON), "2360");
    EXPECT_FALSE(m3.log.qsos[0].has_time);
}

// The merge's choice against a plain scan of every candidate, on many QSOs
// of one call at close and equal times, on two bands, some without a time.
TEST(MergeLog, ChoiceMatchesAScanOfEveryCandidate) {
    // The fixed seed and hand-written generator give the same QSOs on each run and platform, so a
    // failure can be repeated.
    uint32_t seed = 12345;
    auto next = [&](uint32_t n) {
        // Unsigned arithmetic wraps by definition, which the generator relies on. The low eight
        // bits are shifted out because in a generator of this kind they repeat after very short
        // cycles.
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % n;
    };
    struct Base {
        // Seconds since midnight, with 0 for a QSO without a time, just as the merge treats it.
        int64_t when;
        std::string band;
    };
    std::vector<Base> bases;
    std::vector<Pairs> base_records;
    for (int i = 0; i < 300; ++i) {
        // About one in four gets no time. The rest fall on multiples of 20 s from 10:00:00 to
        // 10:19:40, for example 1199 / 20 * 20 = 1180. That is 60 possible times for some 225
        // QSOs, so equal times and equal distances are common.
        const int t = int(next(4)) == 0 ? -1 : 36000 + int(next(1200)) / 20 * 20;  // equal times happen
        const std::string band = next(3) == 0 ? "40m" : "20m";
        // Each base QSO holds a NOTES with its number, and the fields the
        // other log brings besides its marks, so only the marks are copied.
        base_records.push_back(q("IK0AAA", "20240301", t < 0 ? "" : hhmmss(t), band, "CW",
                                 {{"NOTES", std::to_string(i)}}));
        bases.push_back({t < 0 ? 0 : t, band});
    }
    Log base = ordinary(base_records);
    // The log is sorted: map each QSO back to its number.
    std::vector<size_t> order;
    // order[pos] is the record number of the QSO at position pos of the sorted log. The scan below
    // must walk positions and not record numbers, because ties go to the first in log order.
    for (const Qso& b : base.qsos) order.push_back(std::stoul(std::string(b.value(fid::NOTES))));

    std::vector<Pairs> others;
    std::vector<std::optional<size_t>> expected;
    for (int j = 0; j < 200; ++j) {
        // Runs from 09:56:40 to 10:23:19, past the base times at both ends, so some QSOs have no
        // candidate within 120 s. Base QSOs without a time sit at midnight, far outside the
        // window, and never gain a TIME_ON.
        const int t = 36000 - 200 + int(next(1600));
        const std::string band = next(3) == 0 ? "40m" : "20m";
        // Marks stay out of the time and band fields, so the base never
        // changes in what matching reads.
        others.push_back(q("IK0AAA", "20240301", hhmmss(t), band, "CW", {{"APP_M" + std::to_string(j), "x"}}));
        std::optional<size_t> best;
        int64_t best_diff = 0;
        for (size_t pos = 0; pos < order.size(); ++pos) {
            const Base& b = bases[order[pos]];
            // Bands can be compared as plain strings here because both lists use the same two
            // spellings.
            if (b.band != band) continue;
            const int64_t diff = std::llabs(b.when - t);
            if (diff > 120) continue;
            // Strictly less, so of several candidates at the same distance the first in log order
            // is kept.
            if (!best || diff < best_diff) {
                best = pos;
                best_diff = diff;
            }
        }
        // Stores the record number and not the position, since positions shift when added QSOs are
        // sorted in.
        expected.push_back(best ? std::optional<size_t>(order[*best]) : std::nullopt);
    }
    // Loading sorts the other log by time, so its QSOs are not merged in the order j. The outcome
    // is the same, because no merge step alters a field that matching reads, and results are found
    // by mark.
    MergeOutcome m = merge_log(std::move(base), ordinary(others, "b"));
    size_t added = 0;
    for (size_t j = 0; j < expected.size(); ++j) {
        const std::string mark = "APP_M" + std::to_string(j);
        std::optional<size_t> got;
        for (const Qso& b : m.log.qsos) {
            // Skips added QSOs, which carry a mark but no NOTES. For an added QSO got thus stays
            // empty and equals the nullopt expected for it.
            if (b.value(fid::NOTES).empty() || value_by_name(m.log, b, mark).empty()) continue;
            got = std::stoul(std::string(b.value(fid::NOTES)));
        }
        if (!expected[j]) ++added;
        EXPECT_EQ(got, expected[j]) << "QSO " << j;
    }
    // Catches a QSO that was neither matched nor added, which the loop alone would take for an
    // expected miss.
    EXPECT_EQ(m.added, added);
}

TEST(MergeLog, AppendedQsosAreParsedAndOrdered) {
    Log base = ordinary({q("IK0AAA", "20240301", "1200", "20m", "CW")});
    MergeOutcome m = merge_log(std::move(base), ordinary({
        q("EA3CCC", "", "", "20m", "CW"),
        q("DL5BBB", "20240229", "0930", "40m", "SSB"),
    }, "b"));
    EXPECT_EQ(m.added, 2u);
    ASSERT_EQ(m.log.qsos.size(), 3u);
    // The QSOs are appended as EA3CCC, then DL5BBB, but come out by date: 29 February before 1
    // March, with the undated one last.
    EXPECT_EQ(m.log.qsos[0].value(fid::CALL), "DL5BBB");
    ASSERT_TRUE(m.log.qsos[0].date.has_value());
    EXPECT_EQ(*m.log.qsos[0].date, (Date{2024, 2, 29}));
    // 9 * 3600 + 30 * 60 = 34200, read from the four-digit "0930" with the seconds taken as 0.
    EXPECT_EQ(m.log.qsos[0].time_on, 9u * 3600 + 30 * 60);
    EXPECT_TRUE(m.log.qsos[0].has_time);
    EXPECT_EQ(m.log.qsos[2].value(fid::CALL), "EA3CCC");
    EXPECT_EQ(m.log.undated, 1u);
}

TEST(MergeLog, RepairedValuesAndSourcesAddUp) {
    // "Rome" declared with length 2 and followed by a tag: one repaired value.
    const std::string broken = "<EOH><CALL:6>IK0AAA <QSO_DATE:8>20240301 <QTH:2>Rome<EOR>\n";
    Expected<Log> a = load_adif_log("a.adi", broken);
    // The record appears twice, so this log starts with two repaired values where the first has
    // one.
    Expected<Log> b = load_adif_log("b.adi", broken + broken);
    ASSERT_TRUE(a.ok() && b.ok());
    ASSERT_EQ(a->repaired_values, 1u);
    ASSERT_EQ(b->repaired_values, 2u);
    MergeOutcome ab = merge_log(std::move(a).value(), std::move(b).value());
    // The counts are summed per log, 1 + 2, whatever becomes of the QSOs themselves; matched ones
    // are not subtracted.
    EXPECT_EQ(ab.log.repaired_values, 3u);
    // The result of one merge serves as the base of the next. Its sources list is carried on in
    // order, and the clean third log adds 0 to the count.
    MergeOutcome abc = merge_log(std::move(ab.log), ordinary({q("F4CCC", "20240301", "1200", "20m", "CW")}, "c.adi"));
    EXPECT_EQ(abc.log.sources, (std::vector<std::string>{"a.adi", "b.adi", "c.adi"}));
    EXPECT_EQ(abc.log.repaired_values, 3u);
}

TEST(MergeLog, TheSharedLogIsCopiedNotTaken) {
    auto shared = std::make_shared<const Log>(ordinary({q("IK0AAA", "20240301", "1200", "20m", "CW")}));
    // The explicit copy is what the merge works on. The shared log is const and may have other
    // holders, so its QSOs and sources must read the same afterwards.
    MergeOutcome m = merge_log(Log(*shared), ordinary({q("DL5BBB", "20240301", "1300", "20m", "CW")}, "b"));
    EXPECT_EQ(m.log.qsos.size(), 2u);
    EXPECT_EQ(shared->qsos.size(), 1u);
    EXPECT_EQ(shared->sources.size(), 1u);
}

// --- Real downloads ----------------------------------------------------------

std::string testdata_dir() { return std::string(VEL_TESTDATA_DIR) + "/adif"; }

std::optional<std::string> read_testdata(const std::string& rel) {
    // Binary mode keeps line ends as they are in the file. ADIF lengths count characters of the
    // raw text, so a translated line end inside a value would shift all that follows it.
    std::ifstream in(testdata_dir() + "/" + rel, std::ios::binary);
    // An absent file gives nullopt and not an empty string, so that callers can skip the test and
    // not fail it.
    if (!in) return std::nullopt;
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// An ordinary log of every step-th QSO of a download, with the confirmation
// fields left out and TIME_ON moved by shift seconds (kept within the day).
std::vector<Pairs> stripped_copy(const Log& download, size_t step, int shift, size_t* count) {
    std::vector<Pairs> records;
    for (size_t i = 0; i < download.qsos.size(); i += step) {
        const Qso& src = download.qsos[i];
        // A QSO without a date can match nothing, and one without a time cannot be shifted, so
        // neither is of use in the copy.
        if (!src.date || !src.has_time) continue;
        const int t = int(src.time_on) + shift;
        // Crossing midnight would call for a new date as well, so such QSOs are left out. The copy
        // can hence be smaller than the download's size divided by step; callers use count and do
        // not compute it.
        if (t < 0 || t >= 86400) continue;
        Pairs p;
        for (auto& [n, v] : record_field_pairs(download.dictionary, src, 0, src.items.size())) {
            // Removes confirmation fields by any name containing QSL, such as LOTW_QSLRDATE, along
            // with application fields. Whatever confirmation the merged log shows must then have
            // come from the download.
            if (n.find("QSL") != std::string::npos || n.starts_with("APP_")) continue;
            if (n == "TIME_ON") v = hhmmss(t);
            p.emplace_back(n, v);
        }
        records.push_back(std::move(p));
    }
    *count = records.size();
    return records;
}

TEST(MergeRealDownloads, LotwQslOnlyReportCompletesItsQsos) {
    auto bytes = read_testdata("lotw/k9cts_qslonly_lotwreport.adi");
    if (!bytes) GTEST_SKIP() << "test data not found under " << testdata_dir();
    Expected<Log> download = load_adif_log("k9cts_qslonly_lotwreport.adi", *bytes);
    ASSERT_TRUE(download.ok()) << download.message();
    ASSERT_EQ(download->origin, LogOrigin::Lotw);
    ASSERT_EQ(download->qsos.size(), 438u);

    // The second shift is 1500 s, inside the 1800 s window for downloads but far outside the 120 s
    // one, so it fails if the wrong window is used.
    for (int shift : {0, 25 * 60}) {
        SCOPED_TRACE(shift);
        size_t n = 0;
        Log base = ordinary(stripped_copy(*download, 7, shift, &n), "k9cts.adi");
        ASSERT_GT(n, 40u);
        // Makes sure the base starts without confirmations; otherwise the checks after the merge
        // could pass on values that were there already.
        ASSERT_EQ(base.fill_counts[fid::LOTW_QSL_RCVD], 0u);
        // Copies the download, because it is used again below and in the next round of the loop.
        MergeOutcome m = merge_log(std::move(base), Log(*download));
        EXPECT_EQ(total(m), 438u);
        EXPECT_EQ(m.added, 0u);
        EXPECT_EQ(m.matched_unchanged, 0u);
        // Each logged QSO is completed by one record of the download, and the remaining 438 - n
        // are reported as not found. None may count as unchanged, since every match brings at
        // least the confirmation.
        EXPECT_EQ(m.matched_completed, n);
        EXPECT_EQ(m.not_found, 438u - n);
        EXPECT_EQ(m.log.origin, LogOrigin::Ordinary);
        ASSERT_EQ(m.log.qsos.size(), n);
        for (const Qso& qso : m.log.qsos) {
            EXPECT_TRUE(is_lotw_confirmed(qso)) << qso.value(fid::CALL);
            EXPECT_FALSE(qso.value(fid::LOTW_QSLRDATE).empty()) << qso.value(fid::CALL);
        }
        EXPECT_EQ(m.log.sources,
                  (std::vector<std::string>{"k9cts.adi", "k9cts_qslonly_lotwreport.adi"}));

        // Opened the other way round: the same log.
        size_t n2 = 0;
        // The base is built a second time, as the first was moved into the merge. The same step
        // and shift give the same records, so the dumps can be compared line by line.
        MergeOutcome back = merge_log(Log(*download),
                                      ordinary(stripped_copy(*download, 7, shift, &n2), "k9cts.adi"));
        EXPECT_EQ(dump(back.log), dump(m.log));
        EXPECT_EQ(back.matched_completed, m.matched_completed);
        EXPECT_EQ(back.not_found, m.not_found);
    }
}

TEST(MergeRealDownloads, EqslInboxUsesTheConfirmationRules) {
    auto bytes = read_testdata("eqsl/g8jft_eqsl_inbox_2022.adi");
    if (!bytes) GTEST_SKIP() << "test data not found under " << testdata_dir();
    Expected<Log> inbox = load_adif_log("inbox.adi", *bytes);
    ASSERT_TRUE(inbox.ok()) << inbox.message();
    ASSERT_EQ(inbox->origin, LogOrigin::Eqsl);
    const uint64_t size = inbox->qsos.size();

    // 20 minutes late: outside the window of two ordinary logs, inside that
    // of a confirmation download.
    size_t picked = 0;
    // Every fifth QSO, moved by 1200 s: more than the 120 s of two ordinary logs and less than the
    // 1800 s of a download.
    const std::vector<Pairs> records = stripped_copy(*inbox, 5, 20 * 60, &picked);
    ASSERT_GT(picked, 40u);
    MergeOutcome m = merge_log(ordinary(records, "g8jft.adi"), Log(*inbox));
    EXPECT_EQ(total(m), size);
    EXPECT_EQ(m.added, 0u) << "unmatched eQSLs are not added";
    // Each logged QSO is completed by the first eQSL that matches it; the
    // inbox's repeated cards for the same contact then bring nothing new.
    EXPECT_EQ(m.matched_completed, picked);
    // With four out of five inbox QSOs missing from the log, some cards must remain without a
    // match.
    EXPECT_GT(m.not_found, 0u);
    ASSERT_EQ(m.log.qsos.size(), picked);
    for (const Qso& qso : m.log.qsos) EXPECT_TRUE(is_eqsl_confirmed(qso)) << qso.value(fid::CALL);
    EXPECT_EQ(m.log.origin, LogOrigin::Ordinary);

    // The same QSOs as an ordinary log match nothing 20 minutes away: every
    // one is added.
    size_t all = 0;
    Log as_ordinary = ordinary(stripped_copy(*inbox, 1, 0, &all), "plain.adi");
    // The same contacts, but loaded with an ordinary header, so the 120 s window applies and
    // unmatched QSOs are added. This shows that the origin, and not the content, selects the
    // rules.
    MergeOutcome plain = merge_log(ordinary(records, "g8jft.adi"), std::move(as_ordinary));
    EXPECT_EQ(plain.added, all);
    EXPECT_EQ(plain.log.qsos.size(), picked + all);
}

TEST(MergeRealDownloads, EqslInboxLeavesTheUsersOwnCardAndReportsAlone) {
    auto bytes = read_testdata("eqsl/g8jft_eqsl_inbox_2022.adi");
    if (!bytes) GTEST_SKIP() << "test data not found under " << testdata_dir();
    Expected<Log> inbox = load_adif_log("inbox.adi", *bytes);
    ASSERT_TRUE(inbox.ok()) << inbox.message();
    ASSERT_EQ(inbox->qsos.size(), 373u);

    // The user's log of the same QSOs: paper card not sent, the user's own
    // reports and power, no report received for some.
    // The inbox holds some cards twice: one logged QSO for each contact.
    std::vector<Pairs> records;
    std::set<std::string> contacts;
    for (size_t i = 0; i < inbox->qsos.size(); ++i) {
        const Qso& src = inbox->qsos[i];
        // insert reports through second whether the key is new. A repeated call, date and time is
        // skipped, so the user's log holds each contact once although the inbox may list it twice.
        if (!contacts.insert(std::string(src.value(fid::CALL)) + " " + std::string(src.value(fid::QSO_DATE)) +
                             std::string(src.value(fid::TIME_ON)))
                 .second)
            continue;
        // RST_SENT runs from 50 to 59 with the index, so that a report overwritten from the card
        // is likely to show as a different value.
        Pairs extra = {{"QSL_SENT", "N"}, {"RST_SENT", "5" + std::to_string(i % 10)},
                       {"TX_PWR", "100"}};
        // Every third inbox index gets no received report, which leaves gaps for the card to fill;
        // the others must keep their own value.
        if (i % 3 != 0) extra.emplace_back("RST_RCVD", "-1" + std::to_string(i % 10));
        records.push_back(q(std::string(src.value(fid::CALL)), std::string(src.value(fid::QSO_DATE)),
                            std::string(src.value(fid::TIME_ON)), std::string(src.value(fid::BAND)),
                            std::string(src.value(fid::MODE)), extra));
    }
    Log own = ordinary(records, "g8jft.adi");
    std::map<std::string, std::string> before;
    for (const Qso& qso : own.qsos) {
        std::string key = std::string(qso.value(fid::CALL)) + " " + std::string(qso.value(fid::QSO_DATE)) +
                          std::string(qso.value(fid::TIME_ON));
        // Four values joined by bars. Index 7 gives "N|57|-17|100", and index 27, which has no
        // received report, gives "N|57||100".
        before[key] = std::string(qso.value(fid::QSL_SENT)) + "|" + std::string(qso.value(fid::RST_SENT)) +
                      "|" + std::string(qso.value(fid::RST_RCVD)) + "|" + value_by_name(own, qso, "TX_PWR");
    }
    MergeOutcome m = merge_log(std::move(own), Log(*inbox));
    EXPECT_EQ(m.not_found, 0u);
    EXPECT_EQ(m.added, 0u);
    // The first card for a contact completes it. Repeated cards match the same QSO but bring
    // nothing new, so the count equals the number of contacts and not the 373 cards.
    EXPECT_EQ(m.matched_completed, contacts.size());
    ASSERT_EQ(m.log.qsos.size(), contacts.size());
    ASSERT_GT(contacts.size(), 300u);
    size_t reports_gained = 0;
    for (const Qso& qso : m.log.qsos) {
        // The key can be built again after the merge because a match leaves the call, date and
        // time of the logged QSO as they were.
        std::string key = std::string(qso.value(fid::CALL)) + " " + std::string(qso.value(fid::QSO_DATE)) +
                          std::string(qso.value(fid::TIME_ON));
        const std::string& was = before[key];
        // Cuts off the last part, the power: "N|57|-17|100" becomes "N|57|-17", so that the
        // received report is now at the end.
        const std::string rcvd_before = was.substr(0, was.rfind('|'));
        EXPECT_EQ(qso.value(fid::QSL_SENT), "N") << key;
        EXPECT_EQ(value_by_name(m.log, qso, "TX_PWR"), "100") << key;
        // Fields on the card about how it was sent, and its message, belong to the other station.
        // Between ordinary logs a missing field is filled in, but from an eQSL download these must
        // stay out.
        EXPECT_EQ(value_by_name(m.log, qso, "QSL_SENT_VIA"), "") << key;
        EXPECT_EQ(value_by_name(m.log, qso, "QSLMSG"), "") << key;
        EXPECT_TRUE(is_eqsl_confirmed(qso)) << key;
        // The user's own reports stay; a missing received report may come
        // from the card (the sender's RST_SENT).
        const std::string own_sent = was.substr(2, was.find('|', 2) - 2);
        // own_sent starts after "N|" at position 2 and runs to the next bar. In "N|57|-17|100"
        // that bar is at 4, so 4 - 2 = 2 characters give "57".
        EXPECT_EQ(qso.value(fid::RST_SENT), own_sent) << key;
        // Takes what follows the last bar, "-17" in the example, or an empty string for "N|57|"
        // when the user had logged no received report.
        const std::string own_rcvd = rcvd_before.substr(rcvd_before.rfind('|') + 1);
        if (!own_rcvd.empty()) {
            EXPECT_EQ(qso.value(fid::RST_RCVD), own_rcvd) << key;
        } else if (qso.has(fid::RST_RCVD)) {
            ++reports_gained;
        }
    }
    // About a third of the more than 300 contacts began without a received report. The lower bound
    // makes sure the gaps really are filled, as the loop itself accepts a report that is still
    // missing.
    EXPECT_GT(reports_gained, 100u);
}

}  // namespace
}  // namespace vel
