// The jobs' own rules (save names, the signature's size and name) and the
// jobs that talk to a file dialog, with a fake zenity first in PATH.
#include "app/jobs.h"

#include <gtest/gtest.h>

#include "app/app_fixture.h"
#include "app/app_test_util.h"
#include "app/file_utils.h"
#include "fonts/font_face.h"
#include "layout/document.h"
#include "log/demo.h"
#include "platform/file_dialog.h"
#include "seal/image_ops.h"
#include "seal/signature.h"
#include "util/unicode.h"

namespace vel {
namespace {

namespace fs = std::filesystem;
using namespace testing_app;

// The name is "Log", the call and the period joined by single spaces. A character that file names
// can't take becomes one dash each, so ?"<>| gives five, while a run of blanks, a no-break space
// included, shrinks to one space. An empty call leaves no double space. The last row splits its
// literal after \xA0 because a hex escape would swallow the digits of 2024 as well.
TEST(DefaultExportName, CallPeriodAndForbiddenCharacters) {
    struct Case {
        std::string call, period, name;
    } cases[] = {
        {"IK1ABC/P", "Anno 2024", "Log IK1ABC-P Anno 2024"},
        {"IK1ABC", "Dal 05/03/2024 al 07/03/2024", "Log IK1ABC Dal 05-03-2024 al 07-03-2024"},
        {"", "Log completo", "Log Log completo"},
        {"A\\B", "x:y*z?\"<>|", "Log A-B x-y-z-----"},
        {"  IK1ABC ", " Marzo \t 2024  ", "Log IK1ABC Marzo 2024"},
        {"IK1ABC", "Marzo\xC2\xA0" "2024", "Log IK1ABC Marzo 2024"},
    };
    for (const Case& c : cases) {
        Document d;
        d.heading_call = c.call;
        d.period_text = c.period;
        EXPECT_EQ(default_export_name(d), c.name) << c.call << " | " << c.period;
    }
}

// A file name holds 255 bytes: a call of 10,000 characters, or one whose
// cut would fall inside a character, gives way so that the name with its
// extension fits and is still UTF-8; the period text stays whole.
TEST(DefaultExportName, ALongCallIsCutToFitAFileName) {
    // The period takes 28 bytes, so with "Log " and the space before it 33 of the 251 bytes are
    // spoken for and 218 remain for the call. That is 109 two-byte characters exactly, but only 72
    // three-byte ones (216 bytes) or 54 four-byte ones (216). The rows with I, IK or IK1 in front
    // shift where the limit falls inside a character.
    const std::string period = "Dal 05/03/2024 al 07/03/2024";
    const std::string period_shown = "Dal 05-03-2024 al 07-03-2024";
    std::string two_byte, three_byte, four_byte, spaced;
    for (int i = 0; i < 3000; ++i) two_byte += "\xC3\xA8";             // è
    for (int i = 0; i < 3000; ++i) three_byte += "\xE2\x82\xAC";       // €
    for (int i = 0; i < 3000; ++i) four_byte += "\xF0\x9F\x93\xBB";    // 📻
    for (int i = 0; i < 3000; ++i) spaced += "IK1ABC/P ";
    struct Case {
        std::string call, period, starts;
    } cases[] = {
        {std::string(10000, 'K'), period, "Log KKKK"},
        {std::string(10000, 'K'), "", "Log KKKK"},
        {two_byte, period, "Log \xC3\xA8"},
        {"I" + two_byte, period, "Log I\xC3\xA8"},  // shifted by one byte
        {three_byte, period, "Log \xE2\x82\xAC"},
        {"I" + three_byte, period, "Log I\xE2\x82\xAC"},
        {"IK" + three_byte, period, "Log IK\xE2\x82\xAC"},
        {four_byte, period, "Log \xF0\x9F\x93\xBB"},
        {"IK1" + four_byte, period, "Log IK1\xF0\x9F\x93\xBB"},
        {spaced, period, "Log IK1ABC-P IK1ABC-P"},
        {std::string(10000, 'K'), std::string(400, 'x'), "Log xxxx"},  // a period of its own too long
    };
    for (const Case& c : cases) {
        Document d;
        d.heading_call = c.call;
        d.period_text = c.period;
        const std::string name = default_export_name(d);
        // The stem may take 251 bytes, since either extension adds four more.
        for (const char* ext : {".pdf", ".csv"}) EXPECT_LE((name + ext).size(), 255u) << c.starts;
        // Giving up a partial character costs at most three bytes, so the rows come out at 248 to
        // 251; 240 leaves some slack without accepting a call that was simply dropped.
        EXPECT_GE(name.size(), 240u) << c.starts;  // the room is used, not thrown away
        EXPECT_TRUE(is_valid_utf8(name)) << c.starts;
        // rfind with position 0 can match only at the start, which makes this a prefix test.
        EXPECT_EQ(name.rfind(c.starts, 0), 0u) << name;
        EXPECT_EQ(name, std::string(trim_white(name))) << c.starts;
        EXPECT_EQ(name.find("  "), std::string::npos) << c.starts;
        // The row without a period and the one with 400 x's can't end in the shared text. In the
        // latter the call gives way entirely and the period itself is cut.
        if (c.period == period) {
            EXPECT_TRUE(name.ends_with(" " + period_shown)) << name;
        }
    }
    // A name that fits is left as it was, up to the last byte there is.
    Document d;
    d.period_text = "Anno 2024";
    // The two spaces in "Log  Anno 2024" are the ones on either side of the call. Those 14 bytes
    // leave 237 for the call, which makes a name of exactly 251.
    d.heading_call = std::string(251 - std::string_view("Log  Anno 2024").size(), 'K');
    EXPECT_EQ(default_export_name(d), "Log " + d.heading_call + " Anno 2024");
    EXPECT_EQ(default_export_name(d).size(), 251u);
    // With 238 K's the name would be 252 bytes, so one K has to go; substr(1) is just a way to
    // write 237 of them.
    d.heading_call += "K";
    EXPECT_EQ(default_export_name(d), "Log " + d.heading_call.substr(1) + " Anno 2024");
    d.heading_call = "IK1ABC/P";
    EXPECT_EQ(default_export_name(d), "Log IK1ABC-P Anno 2024");
}

// Only the last path component counts: the dot in the folder d.x adds nothing. A final dot is
// respected as the user's own choice of no extension, while a leading dot belongs to the name, so
// ".pdf" still gets its extension.
TEST(DefaultExtension, OnlyANameWithoutADotAfterItsFirstCharacter) {
    struct Case {
        const char* chosen;
        const char* result;
    } cases[] = {
        {"/d/Log", "/d/Log.pdf"},       {"/d/Log.csv", "/d/Log.csv"}, {"/d/Log.", "/d/Log."},
        {"/d/a.b.c", "/d/a.b.c"},       {"/d/.pdf", "/d/.pdf.pdf"},   {"/d.x/Log", "/d.x/Log.pdf"},
        {"Log IK1ABC Anno 2024", "Log IK1ABC Anno 2024.pdf"},
    };
    for (const Case& c : cases) EXPECT_EQ(with_default_extension(c.chosen, "pdf"), fs::path(c.result));
}

TEST(SignatureFit, IntoSixteenHundredKeepingProportions) {
    using P = std::pair<uint32_t, uint32_t>;
    // The longer side becomes 1600 and the other follows: 1600 / 4000 = 0.4, and 1000 * 0.4 = 400.
    // The expected pairs stand in parentheses because the macro would otherwise take the comma
    // inside the braces as a separator between its arguments.
    EXPECT_EQ(signature_fit_size(4000, 1000), (P{1600, 400}));
    EXPECT_EQ(signature_fit_size(1600, 1200), (P{1600, 1200}));
    EXPECT_EQ(signature_fit_size(1000, 4000), (P{400, 1600}));
    EXPECT_EQ(signature_fit_size(3201, 2), (P{1600, 1}));
    EXPECT_EQ(signature_fit_size(3200, 1), (P{1600, 1}));  // at least 1
    EXPECT_EQ(signature_fit_size(1601, 1601), (P{1600, 1600}));
    EXPECT_EQ(signature_fit_size(3000, 2001), (P{1600, 1067}));  // 1067.2
}

// The literal pins the hash across runs and builds. If it changed, a picture stored earlier would
// get a new name and be kept a second time. The other input differs only in its last byte, which
// must be enough to change the name.
TEST(SignatureName, SipHashOfCountAndBytes) {
    std::vector<uint8_t> red{0xFF, 0x00, 0x00, 0xFF};
    EXPECT_EQ(signature_file_name(red), "d6d533f8af2b7b68.png");
    std::vector<uint8_t> other{0xFF, 0x00, 0x00, 0xFE};
    EXPECT_NE(signature_file_name(other), "d6d533f8af2b7b68.png");
}

// ---- A fake zenity -----------------------------------------------------------------

struct FakeDialog : ::testing::Test {
    // Members are built in the order they are declared, so the folder has to come before the two
    // paths derived from it. They are destroyed in reverse, so the PATH change goes before the
    // folder does.
    TempDir dir;
    fs::path bin = dir.path() / "bin";
    fs::path args_file = dir.path() / "zenity.args";
    std::optional<PathPrefix> prefix;
    void SetUp() override { fs::create_directories(bin); }
    // zenity that logs its arguments and answers `answer` with `status`.
    void zenity(const std::string& answer, int status) {
        // The answer sits in a file of its own, which the script prints as it is; nothing in it
        // needs quoting for the shell.
        write_file(dir.path() / "answer", answer);
        // Each argument ends with a NUL rather than a newline, because the separator option itself
        // contains a newline. The script appends, so the arguments of several dialogs pile up
        // until the test removes the file.
        write_script(bin / "zenity", "for a in \"$@\"; do printf '%s\\0' \"$a\" >> '" +
                                         args_file.string() + "'; done\ncat '" +
                                         (dir.path() / "answer").string() + "'\nexit " +
                                         std::to_string(status) + "\n");
        // A second call replaces the earlier prefix: emplace destroys the old value before it
        // builds the new one.
        prefix.emplace(bin);
    }
    std::vector<std::string> args() {
        std::vector<std::string> out;
        std::string all = read_file(args_file), cur;
        for (char c : all) {
            // The NUL closes an argument, so an empty one is kept as an empty string. exchange
            // hands over the text and leaves cur empty for the next.
            if (c == '\0') out.push_back(std::exchange(cur, {}));
            else cur += c;
        }
        return out;
    }
};

TEST_F(FakeDialog, OpenDialogTitlesFiltersAndAnswer) {
    zenity("/a/uno.adi\n/b/due.adi\n", 0);
    WorkerResult r = job_pick_log_files(false);
    const auto& chosen = std::get<FilesChosen>(r);
    EXPECT_EQ(chosen.paths, (std::vector<fs::path>{"/a/uno.adi", "/b/due.adi"}));
    EXPECT_FALSE(chosen.merge);
    EXPECT_EQ(args(), (std::vector<std::string>{
                          "--file-selection", "--multiple", "--separator=\n",
                          "--title=Apri un log ADIF",
                          "--file-filter=Log ADIF | *.adi *.adif *.ADI *.ADIF",
                          "--file-filter=Tutti i file | *"}));
    // Without this the second dialog's arguments would follow the first's, and args()[3] would
    // still be the old title.
    fs::remove(args_file);
    (void)job_pick_log_files(true);
    EXPECT_EQ(args()[3], "--title=Aggiungi file ADIF al log");
}

// The script prints a path even when it exits with 1 or 5, so an empty choice shows that the
// status decides and not the output. The merge flag comes back unchanged either way.
TEST_F(FakeDialog, CancelOrAFailingDialogChoosesNothing) {
    for (int status : {1, 5}) {
        zenity("/a/uno.adi\n", status);
        WorkerResult r = job_pick_log_files(true);
        const auto& chosen = std::get<FilesChosen>(r);
        EXPECT_TRUE(chosen.paths.empty()) << status;
        EXPECT_TRUE(chosen.merge);
    }
    // No dialog program at all.
    prefix.reset();
    PathPrefix empty(bin);
    fs::remove(bin / "zenity");
    // PATH is replaced outright, not extended, and the folder no longer holds a zenity. A dialog
    // program installed on the machine running the tests therefore can't be found and opened.
    setenv("PATH", bin.c_str(), 1);
    WorkerResult none = job_pick_log_files(false);
    EXPECT_TRUE(std::get<FilesChosen>(none).paths.empty());
}

// Saving takes two jobs. The first only asks for the file and hands back the document, counter and
// log files it was given, with the path completed; the second composes and writes. A cancelled
// dialog skips the path result and returns a SaveDone holding Cancelled.
TEST_F(FakeDialog, SaveProposesTheNameAndAddsTheExtension) {
    Expected<Log> log = load_adif_log("log", make_sample_log());
    auto doc = layout_document(std::make_shared<const Log>(std::move(log.value())),
                               settings_default(), QsoFilter{}, builtin_font_set());
    const fs::path chosen = dir.path() / "registro";
    zenity(chosen.string() + "\n", 0);
    auto counter = std::make_shared<PageCounter>(0);
    const std::vector<LogFile> log_files = log_files_now(std::vector<fs::path>{dir.path() / "log.adi"});
    WorkerResult r = job_choose_export_file(doc, ExportKind::Pdf, counter, log_files);
    ASSERT_TRUE(std::holds_alternative<ExportFileChosen>(r));
    auto& chosen_file = std::get<ExportFileChosen>(r);
    EXPECT_EQ(chosen_file.path, dir.path() / "registro.pdf");
    EXPECT_EQ(chosen_file.document, doc);
    // These are shared pointers, so equality means the very same counter: whoever holds it sees
    // the pages counted by the later save.
    EXPECT_EQ(chosen_file.counter, counter);
    EXPECT_EQ(chosen_file.log_files, log_files);
    EXPECT_FALSE(fs::exists(chosen_file.path));  // the answer only: nothing written yet
    WorkerResult written =
        job_save_export(doc, ExportKind::Pdf, chosen_file.path, counter, [&] { return log_files; });
    const auto& saved = std::get<SaveDone>(written);
    ASSERT_TRUE(std::holds_alternative<fs::path>(saved.outcome));
    EXPECT_EQ(std::get<fs::path>(saved.outcome), dir.path() / "registro.pdf");
    EXPECT_EQ(read_file(dir.path() / "registro.pdf").substr(0, 5), "%PDF-");
    EXPECT_EQ(counter->load(), doc->pages.size());
    std::vector<std::string> a = args();
    // An assertion, because the lines below index up to a[5] and must not run on a shorter list.
    ASSERT_EQ(a.size(), 6u);
    EXPECT_EQ(a[1], "--save");
    EXPECT_EQ(a[2], "--confirm-overwrite");
    EXPECT_EQ(a[3], "--title=Salva il PDF");
    EXPECT_EQ(a[4], "--filename=" + default_export_name(*doc) + ".pdf");
    EXPECT_EQ(a[5], "--file-filter=Documento PDF | *.pdf");

    // The log is cleared again so that the indexes below refer to the second dialog alone.
    fs::remove(args_file);
    zenity("", 1);
    WorkerResult cancelled = job_choose_export_file(doc, ExportKind::Table, counter, {});
    EXPECT_TRUE(std::holds_alternative<Cancelled>(std::get<SaveDone>(cancelled).outcome));
    EXPECT_EQ(args()[3], "--title=Salva la tabella per Excel");
    EXPECT_EQ(args()[5], "--file-filter=Tabella CSV | *.csv");
}

// The write asks for the files in use before it makes the bytes and again
// just before it writes them: a file that is in use at either asking stays
// as it was, and one that is in use at the first costs no composing.
TEST(SaveExport, TheFilesInUseAreAskedBeforeComposingAndAgainBeforeWriting) {
    Expected<Log> log = load_adif_log("log", make_sample_log());
    auto doc = layout_document(std::make_shared<const Log>(std::move(log.value())),
                               settings_default(), QsoFilter{}, builtin_font_set());
    ASSERT_GT(doc->pages.size(), 0u);
    struct Case {
        const char* name;
        // The checks below also read at_second as "the save is refused". That works because the
        // row in use at the first asking sets both flags, although its second value is never asked
        // for. A row with true, false would be checked as a success.
        bool at_first, at_second;  // the target is in use when asked the first, the second time
        size_t asked;              // how many times the job asks
    } cases[] = {
        {"in use before composing", true, true, 1},
        {"opened while composing", false, true, 2},
        {"never in use", false, false, 2},
    };
    for (ExportKind kind : {ExportKind::Pdf, ExportKind::Table}) {
        for (const Case& c : cases) {
            const std::string what = std::string(c.name) + (kind == ExportKind::Pdf ? " (PDF)" : " (tabella)");
            TempDir dir;
            const fs::path target = dir.path() / "b.txt";  // a log whose name tells nothing
            const std::string b_text = small_adif("IK0B", 4);
            write_file(target, b_text);
            size_t asked = 0;
            auto in_use = [&] {
                // The count goes up before the comparison, so the first call sees 1 and takes
                // at_first; later ones take at_second.
                const bool now = ++asked == 1 ? c.at_first : c.at_second;
                return now ? log_files_now(std::vector<fs::path>{dir.path() / "a.adi", target}) : std::vector<LogFile>{};
            };
            auto counter = std::make_shared<PageCounter>(0);
            const SaveDone done = std::get<SaveDone>(job_save_export(doc, kind, target, counter, in_use));
            EXPECT_EQ(asked, c.asked) << what;
            if (kind == ExportKind::Pdf) {
                // A zero count shows that a refusal at the first asking came before any page was
                // made. A file opened while composing still gives the full count, although nothing
                // is written.
                EXPECT_EQ(counter->load(), c.at_first ? 0u : doc->pages.size()) << what;
            }
            if (c.at_second) {
                ASSERT_TRUE(std::holds_alternative<Failed>(done.outcome)) << what;
                EXPECT_EQ(std::get<Failed>(done.outcome).message,
                          save_over_log_message(kind, "b.txt")) << what;
                EXPECT_TRUE(read_file(target) == b_text) << what;
            } else {
                ASSERT_TRUE(std::holds_alternative<fs::path>(done.outcome)) << what;
                // The table opens with the UTF-8 byte order mark, by which Excel recognises the
                // encoding.
                EXPECT_EQ(read_file(target).rfind(kind == ExportKind::Pdf ? "%PDF-" : "\xEF\xBB\xBF", 0), 0u)
                    << what;
            }
        }
    }
}

// The name mixes a leading dash, shell syntax, quotes and a newline. It must arrive as a single
// element with its text unchanged, not be split or escaped.
TEST(DialogArguments, HostileNamesStayOneArgument) {
    const std::string name = "-rf; $(touch x) \"a\"\n.pdf";
    auto z = zenity_save_arguments("Salva il PDF", name, {"Documento PDF", {"pdf"}});
    EXPECT_EQ(z[5], "--filename=" + name);
    auto k = kdialog_save_arguments("Salva il PDF", name, {"Documento PDF", {"pdf"}});
    EXPECT_EQ(k[3], "--getsavefilename");
    EXPECT_EQ(k[4].front(), '/');  // a folder first: never an option
    EXPECT_EQ(fs::path(k[4]).filename(), fs::path(name).filename());
    // Newlines separate the paths and blank lines yield none; a space, as in the next check,
    // belongs to the path.
    EXPECT_EQ(split_dialog_answer("/a\n/b\n\n"), (std::vector<fs::path>{"/a", "/b"}));
    EXPECT_EQ(split_dialog_answer("/a b\n"), (std::vector<fs::path>{"/a b"}));
}

// ---- The signature import -------------------------------------------------------------

fs::path write_png(const fs::path& p, uint32_t w, uint32_t h) {
    // size_t(w) widens the product before it is computed, so it can't wrap at 32 bits.
    RgbaImage img{w, h, std::vector<uint8_t>(size_t(w) * h * 4, 0)};
    for (size_t i = 0; i < img.pixels.size(); i += 4) {
        // Red cycles through 0 to 250 from pixel to pixel and alpha is set to opaque; green and
        // blue stay 0.
        img.pixels[i] = uint8_t(i / 4 % 251);
        img.pixels[i + 3] = 255;
    }
    std::vector<uint8_t> png = encode_png_rgba(img);
    write_file(p, std::string(png.begin(), png.end()));
    return p;
}

TEST(SignatureImport, StoresAFittedCopyOnceUnderItsHash) {
    TempDir dir;
    fs::path picture = write_png(dir.path() / "firma.png", 4000, 1000);
    // The folder is not created here, so the job has to make both cfg and the firme folder inside
    // it.
    fs::path cfg = dir.path() / "cfg";
    WorkerResult r = job_import_signature(picture, cfg);
    const auto& stored = std::get<SignatureStored>(r);
    ASSERT_TRUE(std::holds_alternative<fs::path>(stored.outcome));
    fs::path kept = std::get<fs::path>(stored.outcome);
    EXPECT_EQ(kept.parent_path(), cfg / "firme");
    // 16 hex digits and ".png" make 20 characters.
    EXPECT_EQ(kept.filename().string().size(), 20u);
    SignatureLoad back = load_signature_image(kept.string());
    ASSERT_TRUE(back.image);
    EXPECT_EQ(back.image->width, 1600u);
    EXPECT_EQ(back.image->height, 400u);
    // The same picture again: the same file, nothing new.
    WorkerResult again = job_import_signature(picture, cfg);
    EXPECT_EQ(std::get<fs::path>(std::get<SignatureStored>(again).outcome), kept);
    // A default-constructed directory_iterator is the end, so the distance is the number of
    // entries. Exactly one means that neither a second copy nor a leftover temporary file remains.
    EXPECT_EQ(std::distance(fs::directory_iterator(cfg / "firme"), fs::directory_iterator()), 1);
}

// With nowhere to keep a copy the job still succeeds, and its outcome is the path of the original.
TEST(SignatureImport, WithoutASettingsFolderThePictureIsUsedWhereItLies) {
    TempDir dir;
    fs::path picture = write_png(dir.path() / "firma.png", 20, 10);
    WorkerResult r = job_import_signature(picture, std::nullopt);
    EXPECT_EQ(std::get<fs::path>(std::get<SignatureStored>(r).outcome), picture);
}

TEST(SignatureImport, FailuresCarryTheirMessages) {
    TempDir dir;
    write_file(dir.path() / "nota.png", "not a picture");
    // If the import succeeded, std::get throws and the test fails, so a missing error can't pass
    // unnoticed.
    auto message = [](const WorkerResult& r) {
        return std::get<Failed>(std::get<SignatureStored>(r).outcome).message;
    };
    EXPECT_EQ(message(job_import_signature(dir.path() / "nota.png", dir.path())),
              "Non riesco a leggere quell'immagine: usa un file PNG o JPG.");
    EXPECT_EQ(message(job_import_signature(dir.path() / "manca.png", dir.path())),
              "Non trovo pi\xC3\xB9 l'immagine della firma: sceglila di nuovo.");
    fs::path picture = write_png(dir.path() / "ok.png", 4, 4);
    // A folder can't be created beneath a plain file, so storing fails although the picture itself
    // is readable. Only the fixed start of the message is compared; what follows the colon is left
    // open.
    write_file(dir.path() / "file", "x");  // the settings folder is a file
    EXPECT_EQ(message(job_import_signature(picture, dir.path() / "file")).rfind(
                  "Non riesco a conservare la firma: ", 0),
              0u);
}

}  // namespace
}  // namespace vel
