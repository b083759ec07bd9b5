#include "output/csv.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <vector>

#include "layout/document.h"
#include "log/columns.h"
#include "log/log.h"
#include "settings/models.h"
#include "settings/settings.h"

namespace vel {
namespace {

// A document as the table writer reads it: settings, log and rows.
Document table_doc(const std::string& adif, std::vector<std::string> keys) {
    Document d;
    d.settings = settings_default();
    d.settings.columns.clear();
    for (const auto& k : keys) d.settings.columns.push_back(column_new(k));
    Expected<Log> log = load_adif_log("t", adif);
    EXPECT_TRUE(log.ok()) << log.message();
    d.log = std::make_shared<const Log>(std::move(log.value()));
    for (uint32_t i = 0; i < d.log->qsos.size(); ++i) d.rows.push_back(i);
    return d;
}

std::string field(const char* name, std::string_view v) {
    return "<" + std::string(name) + ":" + std::to_string(v.size()) + ">" + std::string(v);
}

std::string qso(std::string_view call, std::string_view name, std::string_view lotw = "",
                std::string_view time = "1000") {
    std::string r = field("CALL", call) + field("QSO_DATE", "20240105") + field("TIME_ON", time) +
                    field("BAND", "20m") + field("MODE", "SSB");
    if (!name.empty()) r += field("NAME", name);
    if (!lotw.empty()) r += field("LOTW_QSL_RCVD", lotw);
    return r + "<EOR>\n";
}

const std::string kHead = "<ADIF_VER:5>3.1.4<EOH>\n";

TEST(CsvTable, LayoutTitlesAndTicks) {
    Document d = table_doc(kHead + qso("IK0AB", "Mario", "Y") + qso("DL1X", "Hans", "N", "1100"),
                           {"NUM", "CALL", "NAME", "LOTW_RX"});
    d.settings.columns[2].title = "";
    EXPECT_EQ(write_table_csv(d),
              "\xEF\xBB\xBFN.;Call;;LoTW rx\r\n"
              "1;IK0AB;Mario;S\xC3\xAC\r\n"
              "2;DL1X;Hans;\r\n");
    // The rows in the document's order, numbered in that order.
    std::swap(d.rows[0], d.rows[1]);
    EXPECT_EQ(write_table_csv(d),
              "\xEF\xBB\xBFN.;Call;;LoTW rx\r\n"
              "1;DL1X;Hans;\r\n"
              "2;IK0AB;Mario;S\xC3\xAC\r\n");
}

TEST(CsvTable, CellsKeepTheLogsOwnBytes) {
    // The sheet shows this name composed; the table writes it as the log does.
    const std::string decomposed = "Jose\xCC\x81 Mun\xCC\x83oz";
    Document d = table_doc(kHead + qso("EA1XYZ", decomposed), {"CALL", "NAME"});
    EXPECT_EQ(write_table_csv(d), "\xEF\xBB\xBF" "Call;Nome\r\nEA1XYZ;" + decomposed + "\r\n");
}

TEST(CsvTable, NoRowsAndNoColumns) {
    Document d = table_doc(kHead + qso("IK0AB", "Mario") + qso("DL1X", "Hans", "", "1100"),
                           {"CALL"});
    d.rows.clear();
    EXPECT_EQ(write_table_csv(d), "\xEF\xBB\xBF" "Call\r\n");
    Document e = table_doc(kHead + qso("IK0AB", "Mario") + qso("DL1X", "Hans", "", "1100"), {});
    EXPECT_EQ(write_table_csv(e), "\xEF\xBB\xBF\r\n\r\n\r\n");
}

TEST(CsvTable, Quoting) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"Rossi; Mario", "\"Rossi; Mario\""},
        {"detto \"il Conte\"", "\"detto \"\"il Conte\"\"\""},
        {"due\nrighe", "\"due\nrighe\""},
        // A lone carriage return would end the row in a spreadsheet.
        {"due\rrighe", "\"due\rrighe\""},
        {"=SUM(A1)", "'=SUM(A1)"},
        {"-12", "-12"},
        {"+39", "+39"},
        {"@home", "'@home"},
        {"Citt\xC3\xA0", "Citt\xC3\xA0"},
        {"", ""},
    };
    for (const Case& c : cases) {
        std::string out;
        append_csv_field(out, c.in);
        EXPECT_EQ(out, c.out) << c.in;
    }
    Document d = table_doc(kHead + qso("IK0AB", "Rossi; \"Mario\""), {"CALL", "NAME"});
    d.settings.columns[0].title = "A;B";
    EXPECT_EQ(write_table_csv(d), "\xEF\xBB\xBF\"A;B\";Nome\r\nIK0AB;\"Rossi; \"\"Mario\"\"\"\r\n");
}

TEST(CsvTable, TextThatStartsLikeAFormulaStaysText) {
    // Names and comments come from other people's logs: a spreadsheet must
    // not run them. Reports, negative values and a lone sign stay as they are.
    struct Case {
        std::string in, out;
    } cases[] = {
        {"=HYPERLINK(\"http://x\";1)", "\"'=HYPERLINK(\"\"http://x\"\";1)\""},
        {"@SUM(1+1)*cmd|' /C calc'!A0", "'@SUM(1+1)*cmd|' /C calc'!A0"},
        {"=", "'="},
        {"\tx", "'\tx"},
        {"\rx", "\"'\rx\""},
        {"-x", "'-x"},
        {"+39 06 1234567", "'+39 06 1234567"},
        {"-12-3", "'-12-3"},
        {"-3,5,1", "'-3,5,1"},
        {"-3,", "'-3,"},
        {"+,5", "'+,5"},
        {"--", "'--"},
        {"+05", "+05"},
        {"-12", "-12"},
        {"-3,5", "-3,5"},
        {"-3.5", "-3.5"},
        {"-", "-"},
        {"+", "+"},
        {"12=3", "12=3"},
    };
    for (const Case& c : cases) {
        std::string out;
        append_csv_field(out, c.in);
        EXPECT_EQ(out, c.out) << c.in;
    }
    // The same through a log, titles included; the log trims the white space
    // at a value's ends.
    std::string adif = kHead;
    std::string want = "\xEF\xBB\xBF" "Call;'+/- dB";
    for (const Case& c : cases) {
        if (c.in[0] == '\t' || c.in[0] == '\r') continue;
        adif += qso("IK0AB", c.in);
        want += "\r\nIK0AB;" + c.out;
    }
    want += "\r\n";
    Document d = table_doc(adif, {"CALL", "NAME"});
    d.settings.columns[1].title = "+/- dB";
    EXPECT_EQ(write_table_csv(d), want);
}

TEST(CsvTable, DecimalNumbersOfANumericColumnGetADecimalComma) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"14.082", "14,082"},
        {"1.5", "1,5"},
        {"-3.5", "-3,5"},
        {"+3.5", "+3,5"},
        {"0.000", "0,000"},
        {"007.10", "007,10"},
        // No digit before the point: a 0 is put there.
        {".1357", "0,1357"},
        {".010", "0,010"},
        {"-.5", "-0,5"},
        {"+.5", "+0,5"},
        // Not a plain decimal number: left as it is.
        {"14", "14"},
        {"-12", "-12"},
        {"14,082", "14,082"},
        {"1.234.567", "1.234.567"},
        {"1.234,5", "1.234,5"},
        {"..5", "..5"},
        {"5.", "5."},
        {"-5.", "-5."},
        {"+", "+"},
        {"-", "-"},
        {".", "."},
        {"-.", "-."},
        {"+.", "+."},
        {"", ""},
        {" 1.5", " 1.5"},
        {"1.5 ", "1.5 "},
        {"1.5e3", "1.5e3"},
        {".5e3", ".5e3"},
        {"1e3", "1e3"},
        {"+-1.5", "+-1.5"},
        {"-+.5", "-+.5"},
        {"1.5-", "1.5-"},
        {"05/01/2024", "05/01/2024"},
        {"10:00", "10:00"},
        {"v1.5", "v1.5"},
        {"1.5MHz", "1.5MHz"},
        {"\xD9\xA1.\xD9\xA5", "\xD9\xA1.\xD9\xA5"},  // Arabic-Indic digits
    };
    for (const Case& c : cases) {
        EXPECT_EQ(table_cell_text(c.in, true), c.out) << c.in;
        // Outside a numeric column every text keeps its bytes.
        EXPECT_EQ(table_cell_text(c.in, false), c.in) << c.in;
    }
    // The point-first number that a spreadsheet shows as text before is a
    // signed number after, not a formula.
    for (const char* in : {"-.5", "+.5"}) {
        std::string out;
        append_csv_field(out, table_cell_text(in, true));
        EXPECT_EQ(out, table_cell_text(in, true)) << in;
    }
}

TEST(CsvTable, OnlyTheNumericColumnsGetADecimalComma) {
    // One QSO with one field, in a column of that key; the cell as the table
    // writes it. Names, comments, exchanges and places from other people's
    // logs are texts however much they look like numbers.
    struct Case {
        std::string key, value, cell;
    } cases[] = {
        // Text columns: as the printed page has them.
        {"COMMENT", "1.10", "1.10"},
        {"COMMENT", "07.30", "07.30"},
        {"COMMENT", ".5", ".5"},
        {"NOTES", "12.30", "12.30"},
        {"NAME", "+1.5", "+1.5"},
        {"NAME", "-.5", "'-.5"},
        {"QTH", "00.01", "00.01"},
        {"SRX_STRING", "001.5", "001.5"},
        {"STX_STRING", "-3.5", "-3.5"},
        {"SIG_INFO", "3.14", "3.14"},
        {"RST_SENT", "5.9", "5.9"},
        {"DXCC", "291", "291"},
        // Fields the program does not know, a number field of ADIF among them.
        {"APP_TEST_DB", "1.5", "1.5"},
        {"ALTITUDE", "10.5", "10.5"},
        // Numeric columns: a decimal comma, a 0 before a leading point.
        {"FREQ", "14.082", "14,082"},
        {"FREQ", ".1357", "0,136"},
        {"FREQ_RX", ".1357", "0,1357"},
        {"FREQ_RX", "14.070", "14,07"},
        {"TX_PWR", ".010", "0,01"},
        {"TX_PWR", "100", "100"},
        {"RX_PWR", "0.5", "0,5"},
        {"DISTANCE", "1234.5", "1234,5"},
        {"ANT_AZ", "123.4", "123,4"},
        {"ANT_EL", "-.5", "-0,5"},
        {"ANT_EL", "+.5", "+0,5"},
        {"ANT_EL", "-3.5", "-3,5"},
        {"AGE", "42.5", "42,5"},
        {"SFI", "150", "150"},
        {"A_INDEX", "7.5", "7,5"},
        {"K_INDEX", "3.3", "3,3"},
        {"STX", "12", "12"},
        {"SRX", "007.5", "007,5"},
        {"CQZ", "14", "14"},
        // Numeric columns holding something else: as the printed page has it.
        {"TX_PWR", "100W", "100W"},
        {"TX_PWR", "1.5.2", "1.5.2"},
        {"TX_PWR", "1,5", "1,5"},
        {"TX_PWR", "-x", "'-x"},
        {"TX_PWR", "a;b", "\"a;b\""},
    };
    for (const Case& c : cases) {
        Document d = table_doc(kHead + field("CALL", "IK0AB") + field(c.key.c_str(), c.value) + "<EOR>\n", {c.key});
        d.settings.columns[0].title = "T";
        EXPECT_EQ(write_table_csv(d), "\xEF\xBB\xBFT\r\n" + c.cell + "\r\n") << c.key << " " << c.value;
    }
}

TEST(CsvTable, DecimalNumbersAreWrittenForAnItalianSpreadsheet) {
    // Italian settings read "14.082" as 14082: the table writes a decimal
    // comma, and only in a numeric column's cell that is a plain decimal
    // number. Titles, integers, dates, times and texts keep their bytes; the
    // quoting is the same as before, a comma causes none.
    auto row = [](std::string_view call, std::string_view freq, std::string_view watt,
                  std::string_view name) {
        return field("CALL", call) + field("QSO_DATE", "20240105") + field("TIME_ON", "1000") +
               field("FREQ", freq) + field("TX_PWR", watt) + field("NAME", name) + "<EOR>\n";
    };
    Document d = table_doc(kHead + row("IK0AB", "14.082", "1.50", "-3.5") +
                               row("DL1X", "7", "-12", "14,082") +
                               row("F5ZZ", "3.5", "+0.5", "1.5;2") +
                               row("EA3A", "144.300", "100.0", "detto \"1.5\""),
                           {"NUM", "DATE", "TIME", "CALL", "FREQ", "TX_PWR", "NAME"});
    d.settings.columns[6].title = "1.5";
    EXPECT_EQ(write_table_csv(d),
              "\xEF\xBB\xBFN.;Data;Ora;Call;MHz;Watt;1.5\r\n"
              "1;05/01/2024;10:00;IK0AB;14,082;1,5;-3.5\r\n"
              "2;05/01/2024;10:00;DL1X;7,000;-12;14,082\r\n"
              "3;05/01/2024;10:00;F5ZZ;3,500;+0,5;\"1.5;2\"\r\n"
              "4;05/01/2024;10:00;EA3A;144,300;100;\"detto \"\"1.5\"\"\"\r\n");
}

// The log of a shared test file, or nothing when the test data is missing.
std::optional<std::string> test_log_bytes(const std::string& name) {
    namespace fs = std::filesystem;
    const fs::path path = fs::path(VEL_TESTDATA_DIR) / "adif" / name;
    if (!fs::is_regular_file(path)) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// The lines after the title line of a table (without their CR LF).
std::vector<std::string> table_lines(const std::string& csv) {
    std::vector<std::string> lines;
    for (size_t at = csv.find("\r\n"); at != std::string::npos;) {
        const size_t next = csv.find("\r\n", at + 2);
        if (next == std::string::npos) break;
        lines.push_back(csv.substr(at + 2, next - at - 2));
        at = next;
    }
    return lines;
}

TEST(CsvTable, EveryFrequencyOfARealLogHasADecimalComma) {
    const auto bytes = test_log_bytes("odd/qrz_logbook_download_lowercase.adi");
    if (!bytes) GTEST_SKIP() << "no test data";
    Document d = table_doc(*bytes, {});
    for (const PrintModel& m : builtin_print_models())
        if (m.name == "Completo") apply_print_model(m, d.settings);
    // The model's frequency column alone, so every line is one cell.
    std::erase_if(d.settings.columns, [](const Column& c) { return c.id != "FREQ"; });
    ASSERT_EQ(d.settings.columns.size(), 1u);
    const std::vector<std::string> lines = table_lines(write_table_csv(d));
    size_t decimal_comma = 0, empty = 0;
    for (size_t k = 0; k < lines.size(); ++k) {
        const std::string& cell = lines[k];
        if (cell.empty()) ++empty;
        else if (cell.find(',') != std::string::npos && cell.find('.') == std::string::npos)
            ++decimal_comma;
        else ADD_FAILURE() << "line " << k + 1 << ": " << cell;
    }
    EXPECT_EQ(lines.size(), d.rows.size());
    EXPECT_EQ(decimal_comma, 896u);
    EXPECT_EQ(empty, d.rows.size() - 896u);
}

TEST(CsvTable, EveryReceivingFrequencyOfARealLogReadsAsANumber) {
    // The log writes some frequencies below 1 MHz without their 0 (.1357):
    // each cell is digits, with a decimal comma after at least one digit.
    const auto bytes = test_log_bytes("standard/ADIF_316_test_QSOs_2025_08_27.adi");
    if (!bytes) GTEST_SKIP() << "no test data";
    const Document d = table_doc(*bytes, {"FREQ_RX"});
    const std::vector<std::string> lines = table_lines(write_table_csv(d));
    ASSERT_EQ(lines.size(), d.rows.size());
    size_t whole = 0, decimal_comma = 0, below_one = 0;
    for (size_t k = 0; k < lines.size(); ++k) {
        const std::string& cell = lines[k];
        if (cell.empty()) continue;
        const size_t comma = cell.find(',');
        const std::string digits = comma == std::string::npos ? cell : cell.substr(0, comma) + cell.substr(comma + 1);
        const bool number = comma != 0 && comma + 1 != cell.size() && !digits.empty() &&
                            digits.find_first_not_of("0123456789") == std::string::npos;
        if (!number) ADD_FAILURE() << "line " << k + 1 << ": " << cell;
        else if (comma == std::string::npos) ++whole;
        else {
            ++decimal_comma;
            if (cell.starts_with("0,")) ++below_one;
        }
    }
    EXPECT_EQ(whole + decimal_comma, 99u);
    EXPECT_EQ(below_one, 9u);
}

}  // namespace
}  // namespace vel
