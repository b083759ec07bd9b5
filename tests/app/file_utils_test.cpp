#include "app/file_utils.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include <sys/stat.h>

#include "app/app_test_util.h"
#include "support/child.h"
#include "fonts/font_face.h"
#include "layout/document.h"
#include "log/demo.h"
#include "log/filter.h"
#include "log/log.h"
#include "settings/settings.h"

namespace vel {
namespace {

namespace fs = std::filesystem;
using testing_app::PathPrefix;
using testing_app::read_file;
using testing_app::small_adif;
using testing_app::TempDir;
using testing_app::write_file;
using testing_app::write_script;

const std::string kDenied =
    "Non posso scrivere quel file: forse \xC3\xA8 aperto in un altro programma. Chiudilo o "
    "cambia nome.";

TEST(ExportWriteMessage, ErrnoMapping) {
    // Root runs the tests, so permissions cannot be made to fail: the
    // mapping is checked on its own.
    EXPECT_EQ(export_write_error_message(EACCES), kDenied);
    EXPECT_EQ(export_write_error_message(EPERM), kDenied);
    for (int e : {ENOENT, ENOSPC, EROFS, EISDIR, ENOTDIR}) {
        EXPECT_EQ(export_write_error_message(e),
                  "Non riesco a salvare il file: " + std::string(std::strerror(e)));
    }
}

TEST(WriteFileBytes, ReplacesContentsAndReportsFailures) {
    TempDir dir;
    fs::path p = dir.path() / "out.pdf";
    ASSERT_FALSE(write_file_bytes(p, "a much longer first content"));
    ASSERT_FALSE(write_file_bytes(p, "short"));
    EXPECT_EQ(read_file(p), "short");

    auto missing = write_file_bytes(dir.path() / "nope" / "out.pdf", "x");
    ASSERT_TRUE(missing);
    EXPECT_EQ(*missing, "Non riesco a salvare il file: " + std::string(std::strerror(ENOENT)));

    auto under_file = write_file_bytes(p / "out.pdf", "x");
    ASSERT_TRUE(under_file);
    EXPECT_EQ(*under_file, "Non riesco a salvare il file: " + std::string(std::strerror(ENOTDIR)));

    auto folder = write_file_bytes(dir.path(), "x");
    ASSERT_TRUE(folder);
    EXPECT_EQ(*folder, "Non riesco a salvare il file: " + std::string(std::strerror(EISDIR)));
}

TEST(ReadLogFiles, NoPath) {
    ReadLogsResult r = read_log_files({}, nullptr);
    EXPECT_EQ(r.kind, ReadLogsResult::Kind::Failed);
    EXPECT_EQ(r.message, "Nessun file da aprire.");
}

TEST(ReadLogFiles, OneFileOpensSeveralMerge) {
    TempDir dir;
    write_file(dir.path() / "a.adi", small_adif("IK0A", 3));
    write_file(dir.path() / "b.adi", small_adif("DL1B", 2));
    write_file(dir.path() / "c.adi", small_adif("IK0A", 3));  // the same QSOs as a.adi

    ReadLogsResult one = read_log_files({dir.path() / "a.adi"}, nullptr);
    ASSERT_EQ(one.kind, ReadLogsResult::Kind::Opened) << one.message;
    EXPECT_EQ(one.log->qsos.size(), 3u);
    EXPECT_EQ(one.log->sources, std::vector<std::string>{"a.adi"});

    ReadLogsResult two = read_log_files({dir.path() / "a.adi", dir.path() / "b.adi"}, nullptr);
    ASSERT_EQ(two.kind, ReadLogsResult::Kind::Merged) << two.message;
    EXPECT_EQ(two.log->qsos.size(), 5u);
    EXPECT_EQ(two.added, 2u);

    // A base log and two files: both merged into a copy; counts summed.
    ReadLogsResult with_base =
        read_log_files({dir.path() / "b.adi", dir.path() / "c.adi"}, one.log);
    ASSERT_EQ(with_base.kind, ReadLogsResult::Kind::Merged) << with_base.message;
    EXPECT_EQ(with_base.log->qsos.size(), 5u);
    EXPECT_EQ(with_base.added, 2u);
    EXPECT_EQ(with_base.added + with_base.already_present + with_base.completed +
                  with_base.not_found,
              5u);
    EXPECT_EQ(one.log->qsos.size(), 3u);  // the shared base is left alone
}

TEST(ReadLogFiles, FirstFailureEndsEverything) {
    TempDir dir;
    write_file(dir.path() / "a.adi", small_adif("IK0A", 3));
    write_file(dir.path() / "rotto.adi", "questo non \xC3\xA8 un log");
    write_file(dir.path() / "c.adi", small_adif("DL1B", 2));
    ReadLogsResult r = read_log_files(
        {dir.path() / "a.adi", dir.path() / "rotto.adi", dir.path() / "c.adi"}, nullptr);
    EXPECT_EQ(r.kind, ReadLogsResult::Kind::Failed);
    EXPECT_EQ(r.log, nullptr);
    EXPECT_EQ(r.message, "Non posso usare \xC2\xABrotto.adi\xC2\xBB. " + std::string(kNoQsoMessage));

    ReadLogsResult missing = read_log_files({dir.path() / "manca.adi"}, nullptr);
    EXPECT_EQ(missing.kind, ReadLogsResult::Kind::Failed);
    EXPECT_EQ(missing.message, "Non riesco ad aprire \xC2\xABmanca.adi\xC2\xBB: " +
                                   std::string(std::strerror(ENOENT)));

    // A pipe is refused at once, not waited on.
    ASSERT_EQ(::mkfifo((dir.path() / "coda.adi").c_str(), 0600), 0);
    test::ChildEnd end = test::run_in_child(
        [&] {
            ReadLogsResult pipe = read_log_files({dir.path() / "coda.adi"}, nullptr);
            return pipe.message ==
                           "Non riesco ad aprire \xC2\xAB" "coda.adi\xC2\xBB: non \xC3\xA8 un file normale"
                       ? 0
                       : 1;
        },
        5);
    EXPECT_TRUE(end.exited) << "killed by signal " << end.signal << " (it waited for a writer)";
    EXPECT_EQ(end.code, 0) << "the message names the file and says why";

    // A name whose bytes are not UTF-8 is shown with the replacement character.
    ReadLogsResult odd = read_log_files({dir.path() / "log\xFF.adi"}, nullptr);
    EXPECT_EQ(odd.message, "Non riesco ad aprire \xC2\xABlog\xEF\xBF\xBD.adi\xC2\xBB: " +
                               std::string(std::strerror(ENOENT)));
}

TEST(CountWithNoun, SingularOnlyForOne) {
    EXPECT_EQ(count_with_noun(1, "foglio", "fogli"), "1 foglio");
    EXPECT_EQ(count_with_noun(1000, "foglio", "fogli"), "1.000 fogli");
    EXPECT_EQ(count_with_noun(0, "foglio", "fogli"), "0 fogli");
    EXPECT_EQ(count_with_noun(1234567, "foglio", "fogli"), "1.234.567 fogli");
}

TEST(OpaqueRgba, AlphaBecomesOpaque) {
    std::vector<uint8_t> px{1, 2, 3, 0, 4, 5, 6, 128};
    EXPECT_EQ(opaque_rgba_bytes(px), (std::vector<uint8_t>{1, 2, 3, 255, 4, 5, 6, 255}));
}

TEST(FileUri, EverythingOutsideTheUnreservedSetIsEncoded) {
    EXPECT_EQ(file_uri("/home/a/log.pdf"), "file:///home/a/log.pdf");
    EXPECT_EQ(file_uri("/tmp/a,b \"c\"/-x%'.pdf"),
              "file:///tmp/a%2Cb%20%22c%22/-x%25%27.pdf");
    EXPECT_EQ(file_uri("/tmp/citt\xC3\xA0\n"), "file:///tmp/citt%C3%A0%0A");
}

// Fake desktop helpers that record their arguments, one per line of a file
// (NUL-separated, so any byte of a name survives).
class ShellTest : public ::testing::Test {
protected:
    TempDir dir;
    fs::path bin = dir.path() / "bin";
    fs::path files = dir.path() / "files";
    void SetUp() override {
        fs::create_directories(bin);
        fs::create_directories(files);
    }
    void fake(const std::string& name, int status) {
        fs::path log = dir.path() / (name + ".args");
        write_script(bin / name, "for a in \"$@\"; do printf '%s\\0' \"$a\" >> '" + log.string() +
                                     "'; done\nprintf '\\n' >> '" + log.string() + "'\nexit " +
                                     std::to_string(status) + "\n");
    }
    // The arguments of each call.
    std::vector<std::vector<std::string>> calls(const std::string& name) {
        std::string all = read_file(dir.path() / (name + ".args"));
        std::vector<std::vector<std::string>> out;
        std::vector<std::string> cur;
        std::string arg;
        for (char c : all) {
            if (c == '\0') {
                cur.push_back(arg);
                arg.clear();
            } else if (c == '\n' && arg.empty()) {
                out.push_back(cur);
                cur.clear();
            } else {
                arg += c;
            }
        }
        return out;
    }
};

const char* kHostileNames[] = {"-rf", "a;b", "$(touch pwned)", "a b", "q\"u'o`te", "new\nline",
                               "comma,name,", "--help", "%41x", "citt\xC3\xA0", "bad\xFF"};

TEST_F(ShellTest, OpenWithShellHandsTheExactAbsolutePath) {
    fake("xdg-open", 0);
    PathPrefix path(bin);
    for (const char* name : kHostileNames) {
        fs::path f = files / name;
        write_file(f, "x");
        EXPECT_TRUE(open_with_shell(f)) << name;
    }
    auto got = calls("xdg-open");
    ASSERT_EQ(got.size(), std::size(kHostileNames));
    for (size_t i = 0; i < got.size(); ++i) {
        ASSERT_EQ(got[i].size(), 1u) << kHostileNames[i];
        EXPECT_EQ(got[i][0], (files / kHostileNames[i]).string());
    }
    EXPECT_FALSE(fs::exists(files / "pwned"));
    EXPECT_FALSE(fs::exists("pwned"));
}

TEST_F(ShellTest, OpenWithShellRelativePathBecomesAbsolute) {
    fake("xdg-open", 0);
    PathPrefix path(bin);
    write_file(files / "r.pdf", "x");
    fs::path old = fs::current_path();
    fs::current_path(files);
    bool ok = open_with_shell("r.pdf");
    fs::current_path(old);
    EXPECT_TRUE(ok);
    auto got = calls("xdg-open");
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], std::vector<std::string>{(files / "r.pdf").string()});
}

TEST_F(ShellTest, MissingFileOrFailingHelperGivesFalse) {
    fake("xdg-open", 3);
    PathPrefix path(bin);
    EXPECT_FALSE(open_with_shell(files / "manca.pdf"));
    EXPECT_TRUE(calls("xdg-open").empty());  // not even asked
    write_file(files / "c'è.pdf", "x");
    EXPECT_FALSE(open_with_shell(files / "c'è.pdf"));
    EXPECT_EQ(calls("xdg-open").size(), 1u);
}

TEST_F(ShellTest, NoHelperInstalledGivesFalse) {
    PathPrefix path(bin);  // empty folder first, then the real PATH
    setenv("PATH", bin.c_str(), 1);
    write_file(files / "x.pdf", "x");
    EXPECT_FALSE(open_with_shell(files / "x.pdf"));
    EXPECT_FALSE(reveal_in_explorer(files / "x.pdf"));
}

TEST_F(ShellTest, RevealAsksTheFileManagerWithAnEncodedUri) {
    fake("dbus-send", 0);
    fake("xdg-open", 0);
    PathPrefix path(bin);
    for (const char* name : kHostileNames) {
        fs::path f = files / name;
        write_file(f, "x");
        EXPECT_TRUE(reveal_in_explorer(f)) << name;
    }
    auto got = calls("dbus-send");
    ASSERT_EQ(got.size(), std::size(kHostileNames));
    for (size_t i = 0; i < got.size(); ++i) {
        const auto& a = got[i];
        ASSERT_GE(a.size(), 3u);
        EXPECT_NE(std::find(a.begin(), a.end(), "org.freedesktop.FileManager1.ShowItems"), a.end());
        EXPECT_NE(std::find(a.begin(), a.end(), "--dest=org.freedesktop.FileManager1"), a.end());
        EXPECT_EQ(a[a.size() - 2], "array:string:" + file_uri(files / kHostileNames[i]));
        // Nothing but unreserved characters, '/', ':' and escapes in the URI.
        std::string uri = a[a.size() - 2].substr(13);
        EXPECT_EQ(uri.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                        "0123456789-._~/:%"),
                  std::string::npos)
            << uri;
    }
    EXPECT_TRUE(calls("xdg-open").empty());
}

TEST_F(ShellTest, RevealFallsBackToOpeningTheFolder) {
    fake("dbus-send", 1);
    fake("xdg-open", 0);
    PathPrefix path(bin);
    write_file(files / "-x,y.pdf", "x");
    EXPECT_TRUE(reveal_in_explorer(files / "-x,y.pdf"));
    auto got = calls("xdg-open");
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], std::vector<std::string>{files.string()});
    EXPECT_FALSE(reveal_in_explorer(files / "manca.pdf"));
}

// The document of the sample log, as the program lays it out by default.
std::shared_ptr<const Document> sample_document() {
    Expected<Log> log = load_adif_log("log", make_sample_log());
    EXPECT_TRUE(log.ok());
    Settings settings = settings_default();
    return layout_document(std::make_shared<const Log>(std::move(log.value())), settings,
                           QsoFilter{}, load_font_set(settings.font));
}

TEST(WriteExportFile, PdfAndTable) {
    TempDir dir;
    auto doc = sample_document();
    PageCounter counter{0};
    ASSERT_FALSE(write_export_file(*doc, dir.path() / "r.pdf", ExportKind::Pdf, counter));
    EXPECT_EQ(counter.load(), doc->pages.size());
    EXPECT_EQ(read_file(dir.path() / "r.pdf").substr(0, 5), "%PDF-");
    ASSERT_FALSE(write_export_file(*doc, dir.path() / "r.csv", ExportKind::Table, counter));
    EXPECT_EQ(read_file(dir.path() / "r.csv").substr(0, 3), "\xEF\xBB\xBF");
    EXPECT_EQ(counter.load(), doc->pages.size());  // the table counts no pages

    auto bad = write_export_file(*doc, dir.path() / "no" / "r.pdf", ExportKind::Pdf, counter);
    ASSERT_TRUE(bad);
    EXPECT_EQ(*bad, "Non riesco a salvare il file: " + std::string(std::strerror(ENOENT)));
}

// The disk fills up while a PDF is written over the one saved before: the
// user's message, and the earlier PDF byte for byte.
TEST(WriteExportFile, AFullDiskLeavesTheEarlierPdf) {
    TempDir dir;
    auto doc = sample_document();
    const fs::path pdf = dir.path() / "registro.pdf";
    PageCounter counter{0};
    ASSERT_FALSE(write_export_file(*doc, pdf, ExportKind::Pdf, counter));
    const std::string before = read_file(pdf);
    ASSERT_GT(before.size(), 20'000u);
    const fs::path message = dir.path() / "message.txt";
    test::ChildEnd end = test::run_in_child([&] {
        test::limit_file_size(before.size() / 2, false);
        PageCounter c{0};
        auto failure = write_export_file(*doc, pdf, ExportKind::Pdf, c);
        test::write_file(message, failure.value_or("written"));
        return 0;
    });
    EXPECT_TRUE(end.exited);
    EXPECT_EQ(read_file(message), "Non riesco a salvare il file: " + std::string(std::strerror(EFBIG)));
    EXPECT_TRUE(read_file(pdf) == before) << "the earlier PDF must stay byte for byte";
    size_t entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.path())) ++entries;
    EXPECT_EQ(entries, 2u) << "only the PDF and the message";
}

}  // namespace
}  // namespace vel
