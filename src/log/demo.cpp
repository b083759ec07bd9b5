/*
 * Builds an invented log as ADIF text, for trying out the page layout. make_sample_log writes a
 * header and then steps through the calendar, and for each active day write_qso draws one contact
 * after another from the tables of bands and stations. One SampleRandom is passed by reference
 * through all the drawing functions, so each value depends on how many draws came before it.
 * Adding, removing or reordering a draw therefore changes everything that follows.
 */
#include "log/demo.h"

#include <array>
#include <charconv>
#include <string_view>

#include "util/date.h"

namespace vel {

// A xorshift generator: three shifts, each mixed in by exclusive or. A state of 0 would yield 0
// for ever, so the state must start at another value.
uint64_t SampleRandom::next() {
    uint64_t x = state_;
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    state_ = x;
    return x;
}

// Takes exactly one draw per letter, each from A to Z.
std::string sample_random_letters(SampleRandom& rng, unsigned n) {
    std::string out;
    out.reserve(n);
    for (unsigned i = 0; i < n; ++i) out.push_back(char('A' + rng.next() % 26));
    return out;
}

namespace {

constexpr std::string_view kStationCall = "IQ0VEL";
constexpr std::string_view kMyName = "Operatore di prova";
constexpr std::string_view kMyCity = "Roma";
constexpr std::string_view kMyGrid = "JN61fw";

struct SampleBand {
    std::string_view name;
    double digital, cw, ssb;  // MHz; ssb 0 where SSB is never drawn
};

// The 20m row stands twice on purpose of weighting: rows are drawn evenly, so that band comes up
// in 2 of 9 draws and the others in 1 of 9.
constexpr std::array<SampleBand, 9> kBands{{
    {"80m", 3.573, 3.515, 3.69},
    {"40m", 7.074, 7.012, 7.145},
    {"30m", 10.136, 10.112, 0.0},
    {"20m", 14.074, 14.021, 14.225},
    {"20m", 14.074, 14.021, 14.225},
    {"17m", 18.1, 18.08, 18.14},
    {"15m", 21.074, 21.02, 21.27},
    {"10m", 28.074, 28.02, 28.49},
    {"6m", 50.313, 50.09, 50.15},
}};
// The index of the 30m row in kBands, the one whose ssb is 0. It must follow any reordering of the
// rows, or contacts could be written in SSB with a frequency of zero.
constexpr size_t kBandWithoutSsb = 2;

// Both lists are filled from the front, and the first empty entry ends them. Each needs at least
// one entry, because write_qso uses the counts as divisors.
struct SampleStation {
    std::string_view prefix, country, cont, grid;
    unsigned dxcc, cqz, ituz;
    std::array<std::string_view, 4> names;  // the first name_count are used
    std::array<std::string_view, 2> places;  // the first place_count are used
    size_t name_count() const { return count(names); }
    size_t place_count() const { return count(places); }

    template <size_t N>
    static size_t count(const std::array<std::string_view, N>& list) {
        size_t n = 0;
        while (n < N && !list[n].empty()) ++n;
        return n;
    }
};

// Rows are drawn evenly, so the two Italian ones together make up 2 of 16 draws. Entries left out
// of a name or place list are empty views, which is what count looks for. The accents and other
// scripts give the layout text whose byte length differs from its number of characters.
const std::array<SampleStation, 16> kStations{{
    {"IK0", "Italy", "EU", "JN61", 248, 15, 28,
     {"Marco", "Giuseppe", "Niccolò", "Gian Luca"}, {"Roma", "Viterbo"}},
    {"IZ2", "Italy", "EU", "JN45", 248, 15, 28,
     {"Luca", "Francesca", "Alessandro"}, {"Milano", "Busto Arsizio"}},
    {"DL5", "Fed. Rep. of Germany", "EU", "JO31", 230, 14, 28,
     {"Jürgen", "Klaus", "Sabine"}, {"Düsseldorf", "Köln"}},
    {"F4", "France", "EU", "JN18", 227, 14, 27,
     {"François", "Hélène", "Pierre"}, {"Paris", "Orléans"}},
    {"EA3", "Spain", "EU", "JN11", 281, 14, 37, {"José", "Carmen"}, {"Barcelona", "Girona"}},
    {"SP9", "Poland", "EU", "JO90", 269, 15, 28, {"Paweł", "Agnieszka"}, {"Kraków", "Gliwice"}},
    {"G0", "England", "EU", "IO91", 223, 14, 27, {"John", "Sarah"}, {"Reading", "Bournemouth"}},
    {"OH6", "Finland", "EU", "KP03", 224, 15, 18, {"Jyrki", "Päivi"}, {"Seinäjoki", "Vaasa"}},
    {"UT7", "Ukraine", "EU", "KO50", 288, 16, 29, {"Oleksandr", "Iryna"}, {"Kyiv", "Львів"}},
    {"SV1", "Greece", "EU", "KM18", 236, 20, 28, {"Giorgos", "Eleni"}, {"Athens"}},
    {"K4", "United States of America", "NA", "EM73", 291, 5, 8,
     {"Bob", "Mike", "Linda"}, {"Atlanta", "Chattanooga"}},
    {"VE3", "Canada", "NA", "FN03", 1, 4, 4, {"André", "Dave"}, {"Toronto", "Niagara-on-the-Lake"}},
    {"PY2", "Brazil", "SA", "GG66", 108, 11, 15, {"João", "Marcos"}, {"São Paulo", "Campinas"}},
    {"JA1", "Japan", "AS", "PM95", 339, 25, 45, {"Hiroshi", "Yuki"}, {"Tokyo", "横浜市"}},
    {"VK2", "Australia", "OC", "QF56", 150, 30, 59, {"Bruce", "Kylie"}, {"Sydney"}},
    {"ZS6", "South Africa", "AF", "KG44", 462, 38, 57, {"Pieter"}, {"Johannesburg"}},
}};

constexpr int64_t kDay = 86400;

void put_number(std::string& out, uint64_t v) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

// Keeps only the last two decimal digits: 5 gives "05", and 107 would give "07".
void put_two_digits(std::string& out, unsigned v) {
    out.push_back(char('0' + v / 10 % 10));
    out.push_back(char('0' + v % 10));
}

std::string number_text(uint64_t v) {
    std::string s;
    put_number(s, v);
    return s;
}

// The eight-digit ADIF form, so 5 October 2024 becomes "20241005". The year is not padded and must
// have four digits and be positive.
std::string date_text(const Date& d) {
    std::string s;
    put_number(s, uint64_t(d.year));
    put_two_digits(s, d.month);
    put_two_digits(s, d.day);
    return s;
}

// Expects a time of day from 0 to 86,399 and gives six digits: 32,707 becomes "090507".
std::string time_text(int64_t t) {
    std::string s;
    put_two_digits(s, unsigned(t / 3600));
    put_two_digits(s, unsigned(t / 60 % 60));
    put_two_digits(s, unsigned(t % 60));
    return s;
}

// Always six decimals, so 14.074 is written as "14.074000"; shortening is left to whoever displays
// the value.
std::string freq_text(double mhz) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, mhz, std::chars_format::fixed, 6);
    return std::string(buf, r.ptr);
}

std::string signed_report(char sign, uint64_t v) {
    std::string s(1, sign);
    put_two_digits(s, unsigned(v));
    return s;
}

// "<NAME:len>value " with the length in UTF-8 bytes; nothing for an empty value.
void put_field(std::string& out, std::string_view name, std::string_view value) {
    // This lets write_qso pass fields that were not drawn without testing them, such as SUBMODE
    // outside FT4 or NAME and QTH for a contact without a name.
    if (value.empty()) return;
    out.push_back('<');
    out.append(name);
    out.push_back(':');
    // Bytes, not characters: "Niccolò" has 7 letters but is announced with 8.
    put_number(out, value.size());
    out.push_back('>');
    out.append(value);
    out.push_back(' ');
}

// received_on has a meaning only when received is true.
struct Confirmation {
    bool received = false;
    Date received_on;
};

// The threshold is a percentage: 62 confirms about 62 in 100 contacts. The date is drawn only for
// a confirmed one, 1 to 40 days after the QSO, so the number of draws taken varies.
Confirmation draw_confirmation(SampleRandom& rng, const Date& qso_date, uint64_t threshold) {
    Confirmation c;
    if (rng.next() % 100 < threshold) {
        c.received = true;
        c.received_on = civil_from_days(days_from_civil(qso_date) + 1 + int64_t(rng.next() % 40));
    }
    return c;
}

// The service is a field name prefix with its underscore, so "LOTW_" gives LOTW_QSL_SENT and so
// on. The sent date is the day of the QSO, and a receipt date is written only along with a
// received "Y".
void put_confirmation(std::string& out, std::string_view service, const Date& qso_date,
                      const Confirmation& c) {
    std::string name(service);
    put_field(out, name + "QSL_SENT", "Y");
    put_field(out, name + "QSLSDATE", date_text(qso_date));
    put_field(out, name + "QSL_RCVD", c.received ? "Y" : "N");
    if (c.received) put_field(out, name + "QSLRDATE", date_text(c.received_on));
}

// Draws and writes one QSO at date d and time of day t.
void write_qso(std::string& out, SampleRandom& rng, const Date& d, int64_t t) {
    // All draws are made before the first field is written, so the order of the fields in the
    // output can change without changing the values.
    const SampleStation& st = kStations[rng.next() % kStations.size()];
    const size_t band_row = rng.next() % kBands.size();
    const SampleBand& band = kBands[band_row];

    std::string_view mode, submode;
    std::string rst_sent, rst_rcvd;
    double freq = 0;
    // Of ten outcomes, 0 to 4 give FT8, 5 gives FT4, 6 and 7 give CW, and 8 and 9 give SSB, or CW
    // again on the band without SSB.
    const uint64_t choice = rng.next() % 10;
    if (choice <= 4) {
        mode = "FT8";
        freq = band.digital;
        rst_sent = signed_report('-', rng.next() % 20 + 1);
        rst_rcvd = signed_report('-', rng.next() % 22 + 1);
    } else if (choice == 5) {
        // ADIF treats FT4 as a submode of MFSK, so both fields are needed to name it.
        mode = "MFSK";
        submode = "FT4";
        freq = band.digital + 0.006;
        rst_sent = signed_report('+', rng.next() % 9 + 1);
        rst_rcvd = signed_report('-', rng.next() % 15 + 1);
    } else if (choice <= 7) {
        mode = "CW";
        freq = band.cw;
        rst_sent = "599";
        static constexpr std::string_view kRcvd[] = {"599", "579", "559"};
        rst_rcvd = kRcvd[rng.next() % 3];
    } else if (band_row == kBandWithoutSsb) {
        mode = "CW";
        freq = band.cw;
        rst_sent = "599";
        rst_rcvd = "599";
    } else {
        mode = "SSB";
        freq = band.ssb;
        static constexpr std::string_view kSent[] = {"59", "57"};
        static constexpr std::string_view kRcvd[] = {"59", "58", "55"};
        rst_sent = kSent[rng.next() % 2];
        rst_rcvd = kRcvd[rng.next() % 3];
    }
    const int64_t duration = mode == "SSB" ? 420 : 75;
    const int64_t time_off = (t + duration) % kDay;

    const unsigned letters = rng.next() % 2 == 0 ? 2 : 3;
    const std::string call = std::string(st.prefix) + sample_random_letters(rng, letters);

    std::string_view name, qth;
    // About 8 in 10 contacts get a name and a place, always both together; the rest leave both
    // empty.
    if (rng.next() % 10 >= 2) {
        name = st.names[rng.next() % st.name_count()];
        qth = st.places[rng.next() % st.place_count()];
    }

    std::string grid(st.grid);
    for (char c : sample_random_letters(rng, 2)) grid.push_back(char(c - 'A' + 'a'));

    // Drawn here and kept in variables, since the confirmations must be known before writing
    // starts. 62 and 41 are percentages, while a paper card comes in about 1 of 12 contacts.
    const std::string_view tx_pwr = rng.next() % 2 == 0 ? "50" : "100";
    const Confirmation lotw = draw_confirmation(rng, d, 62);
    const Confirmation eqsl = draw_confirmation(rng, d, 41);
    const std::string_view qsl_rcvd = rng.next() % 12 == 0 ? "Y" : "N";

    put_field(out, "STATION_CALLSIGN", kStationCall);
    put_field(out, "MY_NAME", kMyName);
    put_field(out, "MY_CITY", kMyCity);
    put_field(out, "MY_GRIDSQUARE", kMyGrid);
    put_field(out, "QSO_DATE", date_text(d));
    put_field(out, "TIME_ON", time_text(t));
    put_field(out, "TIME_OFF", time_text(time_off));
    put_field(out, "CALL", call);
    put_field(out, "BAND", band.name);
    put_field(out, "FREQ", freq_text(freq));
    put_field(out, "MODE", mode);
    put_field(out, "SUBMODE", submode);
    put_field(out, "RST_SENT", rst_sent);
    put_field(out, "RST_RCVD", rst_rcvd);
    put_field(out, "NAME", name);
    put_field(out, "QTH", qth);
    put_field(out, "GRIDSQUARE", grid);
    put_field(out, "COUNTRY", st.country);
    put_field(out, "DXCC", number_text(st.dxcc));
    put_field(out, "CONT", st.cont);
    put_field(out, "CQZ", number_text(st.cqz));
    put_field(out, "ITUZ", number_text(st.ituz));
    put_field(out, "TX_PWR", tx_pwr);
    put_confirmation(out, "LOTW_", d, lotw);
    put_confirmation(out, "EQSL_", d, eqsl);
    put_field(out, "QSL_RCVD", qsl_rcvd);
    out.append("<EOR>\n");
}

}  // namespace

std::string make_sample_log() {
    std::string out;
    // One mebibyte up front avoids repeated copying while the text grows.
    out.reserve(1 << 20);
    // Text before the first tag marks the start of an ADIF header, which runs to <EOH>. The tag
    // lengths in the next line are written by hand and must match their values, as 5 does for
    // "3.1.4".
    out.append("Log inventato per provare l'impaginazione\n");
    out.append("<ADIF_VER:5>3.1.4 <PROGRAMID:12>Velmorandist <EOH>\n");

    SampleRandom rng;
    const int64_t first_day = days_from_civil(Date{2024, 10, 5});
    int64_t day = 0;
    while (true) {
        // Separate declarators fix the order of the three draws; inside a single expression the
        // order could depend on the compiler.
        const uint64_t s1 = rng.next(), s2 = rng.next(), s3 = rng.next();
        int64_t date = first_day + day;
        const uint64_t count = s1 % 6 + 1;
        // The first contact starts between 06:00 and 19:59, from an hour of 6 plus 0 to 13 and a
        // minute of 0 to 59. With s2 % 14 = 3 and s3 % 60 = 20 it is 09:20.
        int64_t t = 6 * 3600 + int64_t(s2 % 14) * 3600 + int64_t(s3 % 60) * 60;
        for (uint64_t i = 0; i < count; ++i) {
            write_qso(out, rng, civil_from_days(date), t);
            // The next contact starts 2 to 26 minutes later.
            t += (2 + int64_t(rng.next() % 25)) * 60;
            if (t >= kDay) {
                t -= kDay;
                ++date;
            }
            if (t < 3 * 3600) break;
        }
        // The next active day is 1 to 5 days on, so days never repeat and the loop is sure to end.
        // The last possible offset, 789, is 3 December 2026.
        day += int64_t(rng.next() % 5) + 1;
        if (day > 789) break;
    }
    return out;
}

}  // namespace vel
