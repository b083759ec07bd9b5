#include "app/file_utils.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/app_test_util.h"
#include "app/log_read_hook.h"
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

// Links that lead nowhere and descriptor names without a descriptor: each
// its own message, in Italian.
TEST(WriteFileBytes, LinksAndDescriptorsThatCannotBeWritten) {
    TempDir dir;
    fs::create_symlink("b.pdf", dir.path() / "a.pdf");
    fs::create_symlink("a.pdf", dir.path() / "b.pdf");
    fs::create_symlink("manca/out.pdf", dir.path() / "c.pdf");
    const int closed = ::fcntl(0, F_DUPFD_CLOEXEC, 700);
    ::close(closed);
    struct Case {
        fs::path path;
        const char* message;
    } cases[] = {
        {dir.path() / "a.pdf",
         "Non riesco a salvare il file: il collegamento simbolico non porta a un file (la catena "
         "gira in tondo o \xC3\xA8 pi\xC3\xB9 lunga di 40 collegamenti)"},
        {dir.path() / "c.pdf",
         "Non riesco a salvare il file: il collegamento simbolico porta in una cartella che non "
         "esiste"},
        {"/dev/fd/" + std::to_string(closed),
         "Non riesco a salvare il file: nomina un descrittore di file che non \xC3\xA8 aperto in "
         "scrittura"},
    };
    for (const Case& c : cases) {
        std::optional<std::string> failure = write_file_bytes(c.path, "x");
        ASSERT_TRUE(failure) << c.path;
        EXPECT_EQ(*failure, c.message) << c.path;
    }
}

// Each refusal of a save says what refused: the file itself («forse è
// aperto in un altro programma»), the folder's permissions, a socket, a
// missing name. A writable file in a folder the user may not write saves.
// The folder cases are saved by another user, in a child.
TEST(WriteFileBytes, EachRefusalSaysWhatRefused) {
    const std::string no_save = "Non riesco a salvare il file: ";
    struct Case {
        const char* what;
        bool as_other;
        uid_t folder_owner;
        uid_t file_owner;  // no file when 1
        const char* name;
        std::optional<std::string> message;
    };
    const uid_t other = test::kOtherUser;
    const Case cases[] = {
        {"a file the user may not write, in a folder they may", true, other, 0, "r.pdf", kDenied},
        {"a file the user may not write, in a folder they may not", true, 0, 0, "r.pdf",
         no_save + "i permessi della cartella non mi consentono di crearvi file, e quelli del "
                   "file di scriverci sopra"},
        {"a new file in a folder the user may not write", true, 0, 1, "nuovo.pdf",
         no_save + "i permessi della cartella non mi consentono di crearvi file"},
        {"a file the user may write, in a folder they may not", true, 0, other, "r.pdf", {}},
        {"a socket", false, 0, 1, "s.pdf",
         no_save + "\xC3\xA8 un socket (un punto di collegamento tra programmi), non un file in "
                   "cui scrivere"},
        {"an empty path", false, 0, 1, "", no_save + "manca il nome del file"},
    };
    test::SkippedCases skipped;
    for (const Case& c : cases) {
        if (skipped.unless_root(c.as_other, c.what)) continue;
        TempDir dir;
        ::chmod(dir.path().c_str(), 0755);
        const fs::path folder = dir.path() / "f";
        fs::create_directory(folder);
        const fs::path path = *c.name ? folder / c.name : fs::path();
        if (c.file_owner != 1) {
            write_file(path, "vecchio");
            ASSERT_EQ(::chown(path.c_str(), c.file_owner, c.file_owner), 0);
        }
        if (std::string_view(c.name) == "s.pdf") {
            ASSERT_TRUE(test::make_socket_file(path));
        }
        if (c.as_other) {
            ASSERT_EQ(::chown(folder.c_str(), c.folder_owner, c.folder_owner), 0);
        }
        const fs::path said = dir.path() / "message.txt";
        test::ChildEnd end = test::run_in_child([&] {
            // Opened before the child becomes the other user, who may not.
            std::ofstream out(said, std::ios::binary);
            if (c.as_other && !test::become_user(other, test::kOtherGroup)) return 1;
            out << write_file_bytes(path, "NUOVO").value_or("saved");
            return out.flush() ? 0 : 1;
        });
        ASSERT_TRUE(end.exited && end.code == 0) << c.what;
        EXPECT_EQ(read_file(said), c.message.value_or("saved")) << c.what;
        if (c.file_owner != 1) {
            EXPECT_EQ(read_file(path), c.message ? "vecchio" : "NUOVO") << c.what;
        }
    }
    if (skipped) GTEST_SKIP() << skipped.message();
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

// A log is named by its file name, except where that says nothing: a
// descriptor's number (`<(cat log.adi)` passes /dev/fd/63) or stream name,
// a path that ends in a folder. Those are named as given.
TEST(DisplayName, TheFileNameOrThePathAsGiven) {
    struct Case {
        const char* path;
        const char* shown;
    } cases[] = {
        {"/home/op/log/IK1ABC.adi", "IK1ABC.adi"},
        {"IK1ABC.adi", "IK1ABC.adi"},
        {"/tmp/l\xff.adi", "l\xEF\xBF\xBD.adi"},
        {"/home/op/63", "63"},               // a number, but not a descriptor's
        {"/home/op/fd/log.adi", "log.adi"},  // a folder called fd
        {"/dev/fd/63", "/dev/fd/63"},
        {"/proc/self/fd/3", "/proc/self/fd/3"},
        {"/proc/4242/task/4243/fd/0", "/proc/4242/task/4243/fd/0"},
        {"../../dev/fd/7", "../../dev/fd/7"},
        {"/dev/stdin", "/dev/stdin"},
        {"/home/op/log/", "/home/op/log/"},
        {"..", ".."},
        {"/dev/fd/\xff", "\xEF\xBF\xBD"},
        {"/dev/fd/6\xff", "6\xEF\xBF\xBD"},
        {"", "file"},
    };
    for (const Case& c : cases) EXPECT_EQ(display_name(c.path), c.shown) << c.path;
}

// `velmorandist <(cat log.adi)`: the messages and the log's source name the
// descriptor as it was given, not as "63".
TEST(ReadLogFiles, ADescriptorIsNamedByItsWholePath) {
    TempDir dir;
    // A pipe is refused at once, and named.
    test::ChildEnd end = test::run_in_child(
        [&] {
            int ends[2];
            if (::pipe(ends) != 0) return 2;
            const std::string given = "/dev/fd/" + std::to_string(ends[0]);
            ReadLogsResult pipe = read_log_files({given}, nullptr);
            return pipe.message == "Non riesco ad aprire \xC2\xAB" + given + "\xC2\xBB: non \xC3\xA8 un file normale"
                       ? 0
                       : 1;
        },
        5);
    EXPECT_TRUE(end.exited) << "killed by signal " << end.signal;
    EXPECT_EQ(end.code, 0) << "the message names /dev/fd/N";

    // A file behind a descriptor: its log carries the path as its source; one
    // that is not a log is refused under the same name.
    write_file(dir.path() / "a.adi", small_adif("IK0A", 3));
    write_file(dir.path() / "rotto.adi", "questo non \xC3\xA8 un log");
    const int good = ::open((dir.path() / "a.adi").c_str(), O_RDONLY | O_CLOEXEC);
    const int bad = ::open((dir.path() / "rotto.adi").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(good, 0);
    ASSERT_GE(bad, 0);
    const std::string good_path = "/dev/fd/" + std::to_string(good);
    const std::string bad_path = "/proc/self/fd/" + std::to_string(bad);
    ReadLogsResult opened = read_log_files({good_path}, nullptr);
    ASSERT_EQ(opened.kind, ReadLogsResult::Kind::Opened) << opened.message;
    EXPECT_EQ(opened.log->sources, std::vector<std::string>{good_path});
    ReadLogsResult refused = read_log_files({bad_path}, nullptr);
    EXPECT_EQ(refused.message, "Non posso usare \xC2\xAB" + bad_path + "\xC2\xBB. " + std::string(kNoQsoMessage));
    ::close(good);
    ::close(bad);
}

// Each file read is known as its descriptor held it: another file moved
// onto the log's name just before the open is the one read, and known; the
// file that was there before is not. Moved to a new name once read, it is
// still found there.
TEST(ReadLogFiles, EachFileIsKnownAsItWasOpened) {
    TempDir dir;
    auto at = [&](const char* name) { return dir.path() / name; };
    write_file(at("a.adi"), small_adif("IK0A", 3));
    write_file(at("altro.adi"), small_adif("IK0B", 2));
    const std::optional<FileIdentity> named = file_identity(at("a.adi"));
    const std::optional<FileIdentity> other = file_identity(at("altro.adi"));
    ASSERT_TRUE(named && other);
    int opened = 0;
    testing_app::LogReadHook hook([&](LogReadMoment moment, const fs::path&) {
        if (moment == LogReadMoment::before_open && ++opened == 1) fs::rename(at("altro.adi"), at("a.adi"));
        if (moment == LogReadMoment::after_read) fs::rename(at("a.adi"), at("spostato.pdf"));
    });
    ReadLogsResult r = read_log_files({at("a.adi")}, nullptr);
    ASSERT_EQ(r.kind, ReadLogsResult::Kind::Opened) << r.message;
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(r.log->qsos.size(), 2u) << "the file moved there was read";
    ASSERT_EQ(r.files.size(), 1u);
    EXPECT_EQ(r.files[0].path, at("a.adi"));
    EXPECT_EQ(r.files[0].identity, other);
    EXPECT_NE(r.files[0].identity, named);
    std::optional<LogFile> found = same_file_among(at("spostato.pdf"), r.files);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->path, at("a.adi"));
}

// A target is a log's file when it is the file the log was when read (also
// renamed since, or through a link or a hard link), or the file the log's
// path names now. A later file given the inode of a log that is gone is not
// that log: its birth time tells them apart.
TEST(SameFileAmong, TheFileWhenReadOrThePathNow) {
    TempDir dir;
    auto at = [&](const char* name) { return dir.path() / name; };
    write_file(at("letto.adi"), small_adif("IK0A", 1));
    const std::optional<FileIdentity> read = file_identity(at("letto.adi"));
    ASSERT_TRUE(read);
    fs::rename(at("letto.adi"), at("rinominato.adi"));
    write_file(at("nuovo.adi"), small_adif("IK0N", 1));  // a new file where the name was
    fs::rename(at("nuovo.adi"), at("letto.adi"));
    fs::create_hard_link(at("rinominato.adi"), at("altro_nome.pdf"));
    fs::create_symlink("rinominato.adi", at("collegamento.pdf"));
    write_file(at("estraneo.pdf"), "un PDF");
    if (read->born_seconds == 0 && read->born_nanoseconds == 0)
        GTEST_SKIP() << "this file system keeps no birth time";
    FileIdentity reborn = *read;  // the same inode, a later birth
    reborn.born_seconds += 1;

    const LogFile kept{at("letto.adi"), read};
    const LogFile by_path{at("letto.adi"), std::nullopt};
    const LogFile gone{at("sparito.adi"), reborn};
    struct Case {
        const char* target;
        std::vector<LogFile> files;
        std::optional<LogFile> found;
    } cases[] = {
        {"rinominato.adi", {kept}, kept},
        {"altro_nome.pdf", {kept}, kept},
        {"collegamento.pdf", {gone, kept}, kept},
        {"letto.adi", {kept}, kept},  // the path as today
        {"letto.adi", {by_path}, by_path},
        {"rinominato.adi", {by_path}, std::nullopt},
        {"rinominato.adi", {gone}, std::nullopt},
        {"estraneo.pdf", {kept, by_path}, std::nullopt},
        {"manca.pdf", {kept, by_path, gone}, std::nullopt},
    };
    for (const Case& c : cases) {
        std::optional<LogFile> found = same_file_among(at(c.target), c.files);
        EXPECT_EQ(found.has_value(), c.found.has_value()) << c.target;
        if (found && c.found) {
            EXPECT_EQ(found->path, c.found->path) << c.target;
        }
    }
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
