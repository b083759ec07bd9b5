/*
 * Checks how a requested family name becomes a set of loaded faces, using a temporary Windows
 * folder filled with Debian fonts under Windows names. The fixture points WINDIR at that folder,
 * each test puts in the files it needs, and the loaders then search it through the real file
 * system. Since the fonts are renamed copies, a loaded face is recognised by its byte size. Cases
 * that could hang, exhaust memory or need process-wide limits run in a child process, whose exit
 * code carries the result. The closing tests cover the fallback face, which is read on first need
 * and shared between copies of a set.
 */
#include "fonts/font_families.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <thread>

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/inotify.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "fonts/text_measure.h"
#include "support/child.h"
#include "support/sanitizers.h"

namespace vel {
namespace {

namespace fs = std::filesystem;

// The constants below index into this list, so its order matters. It is also the list of fonts the
// fixture requires: one missing file skips every fixture test.
const char* const kDebianFonts[] = {
    "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf",
    "/usr/share/fonts/truetype/liberation2/LiberationSans-Bold.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSerif-Bold.ttf",
    "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc",
};
const std::string kSansRegular = kDebianFonts[0];
const std::string kSansBold = kDebianFonts[1];
const std::string kDejaVu = kDebianFonts[2];
const std::string kDejaVuBold = kDebianFonts[3];
const std::string kSerif = kDebianFonts[4];
const std::string kSerifBold = kDebianFonts[5];
const std::string kCjk = kDebianFonts[6];

// A Windows folder in a temporary directory: WINDIR points at it while the
// test runs, and font files are copies of Debian fonts under Windows names.
class WindowsFontsFolder : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* f : kDebianFonts) {
            if (!fs::exists(f)) GTEST_SKIP() << "font not installed: " << f;
        }
        std::random_device rd;
        // A random number and the process id keep test processes running side by side out of each
        // other's folders.
        root_ = fs::temp_directory_path() /
                ("vel-fonts-" + std::to_string(rd()) + "-" + std::to_string(::getpid()));
        fs::create_directories(root_ / "Fonts");
        const char* old = std::getenv("WINDIR");
        had_windir_ = old != nullptr;
        // Copied before setenv is called, because the pointer from getenv may not survive a change
        // to the variable.
        if (old) old_windir_ = old;
        setenv("WINDIR", root_.c_str(), 1);
    }
    void TearDown() override {
        // An unset variable is restored as unset, not as an empty string.
        if (had_windir_) {
            setenv("WINDIR", old_windir_.c_str(), 1);
        } else {
            unsetenv("WINDIR");
        }
        std::error_code ec;
        // root_ is still empty when SetUp skipped before choosing a folder. The error code
        // overload keeps a failed removal from throwing out of the teardown.
        if (!root_.empty()) fs::remove_all(root_, ec);
    }
    // Overwriting is allowed so that a test can put a fresh font over one it has resized.
    void put(const std::string& from, const std::string& windows_name) {
        fs::copy_file(from, root_ / "Fonts" / windows_name, fs::copy_options::overwrite_existing);
    }
    void put_garbage(const std::string& windows_name) {
        std::ofstream(root_ / "Fonts" / windows_name, std::ios::binary) << "not a font at all";
    }
    static uintmax_t size_of(const std::string& path) { return fs::file_size(path); }

    fs::path root_;
    bool had_windir_ = false;
    std::string old_windir_;
};

TEST(FontFamilyTable, RowsInOrder) {
    const auto t = font_family_table();
    // Asserted before the rows are indexed. The order is part of the behaviour, because the first
    // loadable row stands in for a family that cannot be loaded.
    ASSERT_EQ(t.size(), 8u);
    EXPECT_EQ(t[0].family, "Segoe UI");
    EXPECT_EQ(t[0].regular_file, "segoeui.ttf");
    EXPECT_EQ(t[0].bold_file, "segoeuib.ttf");
    EXPECT_EQ(t[2].family, "Arial Narrow");
    EXPECT_EQ(t[2].regular_file, "ARIALN.TTF");
    EXPECT_EQ(t[2].bold_file, "ARIALNB.TTF");
    EXPECT_EQ(t[7].family, "Consolas");
    EXPECT_EQ(t[7].regular_file, "consola.ttf");
    const auto fb = fallback_font_files();
    ASSERT_EQ(fb.size(), 4u);
    EXPECT_EQ(fb[0], "YuGothM.ttc");
    EXPECT_EQ(fb[3], "ARIALUNI.TTF");
}

TEST_F(WindowsFontsFolder, FontsFolderIsUnderWindir) {
    put(kSansRegular, "arial.ttf");
    EXPECT_EQ(find_system_font_file("arial.ttf"), root_ / "Fonts" / "arial.ttf");
    EXPECT_FALSE(find_system_font_file("arialbd.ttf"));
    // WINDIR is changed after a successful search, so this also shows that the folder is looked up
    // anew and not remembered from the first call.
    setenv("WINDIR", (root_ / "nowhere").c_str(), 1);
    EXPECT_FALSE(find_system_font_file("arial.ttf"));
}

TEST_F(WindowsFontsFolder, FileNamesMatchWithoutRegardToCase) {
    put(kSansRegular, "ARIAL.TTF");
    put(kSansBold, "ArialBd.ttf");
    const auto p = find_system_font_file("arial.ttf");
    ASSERT_TRUE(p);
    // The path carries the name as it is on disk, not as it was asked for.
    EXPECT_EQ(p->filename(), "ARIAL.TTF");
    EXPECT_TRUE(find_system_font_file("arialbd.ttf"));
    // Joined to the folder, this path would lead to a file that exists. It is refused because only
    // plain file names are looked up.
    EXPECT_FALSE(find_system_font_file("../Fonts/ARIAL.TTF"));
    EXPECT_FALSE(find_system_font_file(""));
}

TEST_F(WindowsFontsFolder, LoadFontFileReadsTheWholeFile) {
    put(kSansRegular, "arial.ttf");
    put_garbage("calibri.ttf");
    auto face = load_font_file("arial.ttf");
    ASSERT_TRUE(face);
    EXPECT_EQ(face->font_bytes->size(), size_of(kSansRegular));
    EXPECT_EQ(face->face_index, 0u);
    // The built-in font has 1000 units per em, so 2048 also shows that the face came from the
    // file.
    EXPECT_EQ(face->units_per_em, 2048);
    EXPECT_NE(face->table[U'A'].glyph_id, 0);
    // A file that does not parse and one that does not exist give the same empty result.
    EXPECT_FALSE(load_font_file("calibri.ttf"));
    EXPECT_FALSE(load_font_file("times.ttf"));
}

// A pipe under a font's name: not a font, refused without waiting for a
// writer.
TEST_F(WindowsFontsFolder, APipeUnderAFontNameIsNotWaitedFor) {
    ASSERT_EQ(::mkfifo((root_ / "Fonts" / "arial.ttf").c_str(), 0600), 0);
    // Opening a pipe for reading normally blocks until a writer appears. In a child, such a wait
    // ends as a killed process and does not hang the test run.
    test::ChildEnd end = test::run_in_child([] { return load_font_file("arial.ttf") ? 1 : 0; }, 5);
    EXPECT_TRUE(end.exited) << "killed by signal " << end.signal << " (it waited for a writer)";
    EXPECT_EQ(end.code, 0);
}

// In a child: a read of more than INT_MAX bytes at once ends the process
// (SIGSYS) before a byte is read. False where the system takes no such
// filter.
bool end_at_a_read_beyond_int_max() {
#if defined(__x86_64__)
    // System call numbers depend on the architecture, so the filter has to check it before it
    // compares the number with that of read.
    constexpr uint32_t arch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
    constexpr uint32_t arch = AUDIT_ARCH_AARCH64;
#else
    return false;
#endif
    static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the count's low word comes first");
    // read takes its byte count as the third argument, and arguments are stored as 64-bit values.
    // The filter loads 32 bits at a time, so the count is tested as a low word here and a high
    // word 4 bytes further on.
    constexpr uint32_t count = offsetof(seccomp_data, args) + 2 * sizeof(uint64_t);
    // Jump operands say how many instructions to skip when true and when false. Another
    // architecture or another call is allowed. A nonzero high word kills, and so does a low word
    // above INT_MAX; exactly INT_MAX passes. A read of 4 GiB has low word 0 and high word 1, so
    // only the high word test stops it.
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, arch, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_read, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, count + 4),  // the high word
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 0, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, count),
        BPF_JUMP(BPF_JMP | BPF_JGT | BPF_K, uint32_t(INT_MAX), 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
    // An unprivileged process may install a filter only after giving up new privileges. Neither
    // step can be undone, which is why this belongs in a child.
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           ::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &program) == 0;
}

// A font file larger than the rasterizers take is left unread: its row
// fails as for a missing file, and the next row is taken. The files hold a
// real font followed by a hole (nothing on disk), just above the bound and
// at 4 GiB; reading one whole would need that much memory, so it is loaded
// in a child that any read of that size ends.
TEST_F(WindowsFontsFolder, AFontFileLargerThanTheRasterizersTakeIsLeftUnread) {
    put(kSansRegular, "arial.ttf");
    put(kSansBold, "arialbd.ttf");
    // Segoe UI's bold file is a real font, so its row can fail only because of the regular one.
    put(kDejaVuBold, "segoeuib.ttf");
    for (uint64_t size : {kMaxFontFileBytes + 1, uint64_t(4) << 30}) {
        // Puts the real font back first, since the previous round left the file enlarged. Growing
        // it then adds only a hole after the font data.
        put(kDejaVu, "segoeui.ttf");
        fs::resize_file(root_ / "Fonts" / "segoeui.ttf", size);
        test::ChildEnd end = test::run_in_child([] {
            // Exit code 2 means the filter could not be installed, 0 that the oversized file was
            // refused and Arial taken, and 1 that a check failed. A read of the whole file shows
            // up as a signal instead.
            if (!end_at_a_read_beyond_int_max()) return 2;
            return load_font_set("Segoe UI")->family == "Arial" && !load_font_file("segoeui.ttf") ? 0 : 1;
        });
        if (end.exited && end.code == 2) GTEST_SKIP() << "this system takes no system call filter";
        EXPECT_TRUE(end.exited) << size << ": killed by signal " << end.signal << " (the file was read)";
        EXPECT_EQ(end.code, 0) << size;
    }
}

// A font file is held once, in the face that keeps it: read whole, a real
// font followed by a hole of 64 MiB loads in a child allowed 96 MiB more
// address space than it has, where a second copy does not fit.
TEST_F(WindowsFontsFolder, AFontFileIsHeldOnce) {
#if defined(VEL_ADDRESS_SANITIZER) || defined(VEL_THREAD_SANITIZER)
    GTEST_SKIP() << "the sanitizer's allocator ends the program on a failed allocation instead of throwing";
#endif
    put(kSansRegular, "arial.ttf");
    put(kSansBold, "arialbd.ttf");
    put(kDejaVu, "segoeui.ttf");
    put(kDejaVuBold, "segoeuib.ttf");
    const uint64_t size = uint64_t(64) << 20;
    fs::resize_file(root_ / "Fonts" / "segoeui.ttf", size);
    test::ChildEnd end = test::run_in_child([size] {
        // The limit below covers the whole address space, so the child first finds what it already
        // uses. The kernel gives VmSize in kB, hence the factor 1024; the number starts after the
        // seven characters of "VmSize:".
        std::ifstream status("/proc/self/status");
        std::string line;
        rlim_t used = 0;
        while (std::getline(status, line))
            if (line.rfind("VmSize:", 0) == 0) used = rlim_t(std::strtoull(line.c_str() + 7, nullptr, 10)) * 1024;
        // One and a half times 64 MiB is 96 MiB of headroom. The file's own 64 MiB fits and leaves
        // 32, too little for a second copy.
        const rlimit limit{used + size * 3 / 2, used + size * 3 / 2};
        if (used == 0 || ::setrlimit(RLIMIT_AS, &limit) != 0) return 2;
        auto set = load_font_set("Segoe UI");
        // If Segoe UI could not be held, the loader would go on to Arial, so the family name tells
        // whether the allocation succeeded. The size check confirms that the hole was read too.
        return set->family == "Segoe UI" && set->regular->font_bytes->size() == size ? 0 : 1;
    });
    ASSERT_TRUE(end.exited) << "killed by signal " << end.signal;
    ASSERT_NE(end.code, 2) << "no address space limit";
    EXPECT_EQ(end.code, 0) << "the face was not taken";
}

// Segoe UI is loadable as well and comes first in the table, so getting Georgia shows that the
// request goes before table order.
TEST_F(WindowsFontsFolder, RequestedFamilyIsLoaded) {
    put(kDejaVu, "segoeui.ttf");
    put(kDejaVuBold, "segoeuib.ttf");
    put(kSerif, "georgia.ttf");
    put(kSerifBold, "georgiab.ttf");
    auto f = find_loadable_font_family("Georgia");
    ASSERT_TRUE(f);
    EXPECT_EQ(f->family, "Georgia");
    EXPECT_EQ(f->regular->font_bytes->size(), size_of(kSerif));
    EXPECT_EQ(f->bold->font_bytes->size(), size_of(kSerifBold));
}

TEST_F(WindowsFontsFolder, UnknownFamilyGivesFirstLoadableRowUnderItsName) {
    put(kSansRegular, "arial.ttf");
    put(kSansBold, "arialbd.ttf");
    put(kSerif, "georgia.ttf");
    put(kSerifBold, "georgiab.ttf");
    // An unknown name, a lower-case one and an empty one all end at Arial, which precedes Georgia
    // in the table. The set reports the row that was loaded, not the name that was asked for.
    for (const char* requested : {"Nessuna", "arial", ""}) {
        auto f = find_loadable_font_family(requested);
        ASSERT_TRUE(f) << requested;
        EXPECT_EQ(f->family, "Arial") << requested;
        auto set = load_font_set(requested);
        EXPECT_EQ(set->family, "Arial") << requested;
        EXPECT_EQ(set->regular->font_bytes->size(), size_of(kSansRegular));
        EXPECT_EQ(set->bold->font_bytes->size(), size_of(kSansBold));
    }
}

// A row needs both of its files. When Arial fails for want of its bold, the search begins again at
// the first row, so Segoe UI, which stands before Arial, is taken ahead of Times New Roman.
TEST_F(WindowsFontsFolder, MissingBoldRestartsFromTheTop) {
    put(kDejaVu, "segoeui.ttf");
    put(kDejaVuBold, "segoeuib.ttf");
    put(kSansRegular, "arial.ttf");  // no arialbd.ttf
    put(kSerif, "times.ttf");
    put(kSerifBold, "timesbd.ttf");
    auto f = find_loadable_font_family("Arial");
    ASSERT_TRUE(f);
    EXPECT_EQ(f->family, "Segoe UI");
    EXPECT_EQ(load_font_set("Arial")->family, "Segoe UI");
    // Without Segoe UI the next loadable row in table order wins.
    fs::remove(root_ / "Fonts" / "segoeuib.ttf");
    EXPECT_EQ(load_font_set("Arial")->family, "Times New Roman");
}

// Both Calibri files exist, but the regular one does not parse, so the search runs on to Consolas
// in the last row. The list of available families opens no fonts and still names Calibri, so a
// listed family may load as another one.
TEST_F(WindowsFontsFolder, RegularThatIsNotAFontSkipsTheRow) {
    put_garbage("calibri.ttf");
    put(kSansBold, "calibrib.ttf");
    put(kSerif, "consola.ttf");
    put(kSerifBold, "consolab.ttf");
    EXPECT_EQ(load_font_set("Calibri")->family, "Consolas");
    // Existence is enough to be listed.
    EXPECT_EQ(available_font_families(), (std::vector<std::string>{"Calibri", "Consolas"}));
}

// The requested row's files, when it does not load, are not read again
// while the other rows are tried: each is opened once (a font file may be
// up to 2 GiB). The opens are counted by the folder's notifications.
TEST_F(WindowsFontsFolder, AFamilyThatDoesNotLoadIsReadOnce) {
    // The two cases fail at different points: Calibri's regular file is read and does not parse,
    // while Arial's is a good font whose bold partner is missing. In both, counted is the file
    // that a second attempt would open again.
    struct Case {
        const char* requested;
        std::vector<std::pair<std::string, std::string>> files;  // from, Windows name; "" is garbage
        const char* family;
        std::string counted;
    } cases[] = {
        {"Calibri", {{"", "calibri.ttf"}, {kSansBold, "calibrib.ttf"}, {kSerif, "consola.ttf"},
                     {kSerifBold, "consolab.ttf"}}, "Consolas", "calibri.ttf"},
        {"Arial", {{kSansRegular, "arial.ttf"}, {kSerif, "times.ttf"}, {kSerifBold, "timesbd.ttf"}},
         "Times New Roman", "arial.ttf"},
    };
    for (const Case& c : cases) {
        // The fixture's folder is shared by both cases, so it is emptied to keep one case's fonts
        // from answering the other's request.
        fs::remove_all(root_ / "Fonts");
        fs::create_directories(root_ / "Fonts");
        for (const auto& [from, name] : c.files) {
            if (from.empty()) put_garbage(name);
            else put(from, name);
        }
        const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        ASSERT_GE(watch, 0);
        // The watch is added after the files are in place, so the opens made while copying them
        // are not counted. Being non-blocking, it lets the read loop below end once the queue is
        // empty.
        ASSERT_GE(inotify_add_watch(watch, (root_ / "Fonts").c_str(), IN_OPEN), 0);
        auto f = find_loadable_font_family(c.requested);
        ASSERT_TRUE(f) << c.requested;
        EXPECT_EQ(f->family, c.family);
        int opens = 0;
        // The events are read in place through a cast pointer, so the buffer needs their
        // alignment.
        alignas(inotify_event) char buffer[4096];
        for (ssize_t n; (n = read(watch, buffer, sizeof buffer)) > 0;) {
            for (char* at = buffer; at < buffer + n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(at);
                // An event about the folder itself has no name and a len of 0. Otherwise len
                // counts the name with its padding, and must be added to the header size to reach
                // the next event.
                if (e->len > 0 && c.counted == e->name) ++opens;
                at += sizeof(inotify_event) + e->len;
            }
        }
        close(watch);
        EXPECT_EQ(opens, 1) << c.requested << ": " << c.counted;
    }
}

TEST_F(WindowsFontsFolder, NoFontsGiveTheBuiltinFont) {
    auto set = load_font_set("Arial");
    EXPECT_EQ(set->family, "Ubuntu");
    ASSERT_TRUE(set->regular && set->bold);
    EXPECT_EQ(set->regular->font_bytes->size(), builtin_font_bytes().size());
    // The built-in font has no separate bold, so both faces hold the same bytes.
    EXPECT_EQ(set->bold->font_bytes->size(), builtin_font_bytes().size());
    EXPECT_EQ(set->regular->units_per_em, 1000);
    EXPECT_FALSE(set->fallback);
    // Only load_font_set substitutes the built-in font. The search on its own reports that nothing
    // was found.
    EXPECT_FALSE(find_loadable_font_family("Arial"));
    EXPECT_TRUE(available_font_families().empty());
}

TEST_F(WindowsFontsFolder, NoFontsFolderAtAll) {
    // A missing folder must behave like an empty one and not raise a file system error.
    fs::remove_all(root_ / "Fonts");
    auto set = load_font_set("Segoe UI");
    EXPECT_EQ(set->family, "Ubuntu");
    EXPECT_FALSE(set->fallback);
    EXPECT_TRUE(available_font_families().empty());
}

TEST_F(WindowsFontsFolder, FallbackOnlyCharacterGetsFaceTagTwo) {
    put(kSansRegular, "arial.ttf");
    put(kSansBold, "arialbd.ttf");
    put_garbage("YuGothM.ttc");  // not a font: the next candidate is tried
    put(kCjk, "msyh.ttc");
    auto set = load_font_set("Arial");
    EXPECT_EQ(set->family, "Arial");
    ASSERT_TRUE(set->fallback);
    EXPECT_EQ(set->fallback->font_bytes->size(), size_of(kCjk));
    const char32_t zhong = 0x4E2D;
    // Makes sure that the chosen face really lacks the character; otherwise the fallback would not
    // be exercised.
    ASSERT_EQ(set->regular->table[zhong].glyph_id, 0);
    ASSERT_NE(set->fallback->table[zhong].glyph_id, 0);
    for (bool bold : {false, true}) {
        const GlyphLookup g = lookup_glyph(*set, zhong, bold);
        EXPECT_EQ(g.face_tag, kFaceFallback);
        EXPECT_EQ(g.glyph_id, set->fallback->table[zhong].glyph_id);
        EXPECT_EQ(g.advance, set->fallback->table[zhong].advance);
        EXPECT_EQ(lookup_glyph(*set, U'A', bold).face_tag, bold ? kFaceBold : kFaceRegular);
        // U+4E2D survives because the fallback has it. U+FFFF, written here as its three UTF-8
        // bytes, and U+1F600 have no glyph in the set, so each becomes one question mark.
        EXPECT_EQ(drawable_text(*set, "A\u4E2D\xEF\xBF\xBF\U0001F600", bold), "A\u4E2D??");
    }
}

TEST_F(WindowsFontsFolder, BuiltinFontWithFallback) {
    // ARIALUNI.TTF is the last fallback candidate, so the three before it are missed first. The
    // fallback is looked for even when no family could be loaded.
    put(kCjk, "ARIALUNI.TTF");
    auto set = load_font_set("Arial");
    EXPECT_EQ(set->family, "Ubuntu");
    ASSERT_TRUE(set->fallback);
    EXPECT_EQ(lookup_glyph(*set, 0x4E2D, false).face_tag, kFaceFallback);
}

TEST_F(WindowsFontsFolder, InstalledFamiliesInTableOrder) {
    put(kSerif, "georgia.ttf");
    put(kSerifBold, "georgiab.ttf");
    put(kSansRegular, "arial.ttf");
    put(kSansBold, "arialbd.ttf");
    // Arial Narrow has only its regular file here, so it is left out of the list until the bold
    // one is added below.
    put(kSansRegular, "ARIALN.TTF");  // no ARIALNB.TTF
    EXPECT_EQ(collect_installed_families(font_family_table()),
              (std::vector<std::string>{"Arial", "Georgia"}));
    put(kSansBold, "ARIALNB.TTF");
    EXPECT_EQ(available_font_families(),
              (std::vector<std::string>{"Arial", "Arial Narrow", "Georgia"}));
    // Only the rows given are looked at.
    const FontFamilyRow rows[] = {{"Georgia", "georgia.ttf", "georgiab.ttf"},
                                  {"Arial", "arial.ttf", "arialbd.ttf"}};
    EXPECT_EQ(collect_installed_families(rows), (std::vector<std::string>{"Georgia", "Arial"}));
}

}  // namespace
}  // namespace vel

namespace vel {
namespace {

TEST_F(WindowsFontsFolder, FallbackFaceIsReadOnlyWhenATextNeedsIt) {
    put(kSansRegular, "arial.ttf");
    put(kSansBold, "arialbd.ttf");
    put(kCjk, "msyh.ttc");
    auto set = load_font_set("Arial");
    EXPECT_EQ(set->requested_family, "Arial");
    EXPECT_EQ(set->family, "Arial");
    // Latin text, measured and made drawable, never looks at the fallback.
    EXPECT_GT(text_width(*set, "IZ0ABC Citt\xC3\xA0 \xE2\x80\x93 \xE2\x80\xA6", 10, true), 0);
    EXPECT_EQ(drawable_text(*set, "Perch\xC3\xA9", false), "Perch\xC3\xA9");
    // Asked through loaded() on purpose: testing the fallback itself for presence would trigger
    // the read that this line rules out.
    EXPECT_FALSE(set->fallback.loaded());
    // The first character the chosen face lacks reads it; the result is the
    // one an eager load gives.
    const GlyphLookup g = lookup_glyph(*set, 0x4E2D, false);
    EXPECT_TRUE(set->fallback.loaded());
    ASSERT_TRUE(set->fallback);
    EXPECT_EQ(g.face_tag, kFaceFallback);
    EXPECT_EQ(set->fallback->font_bytes->size(), size_of(kCjk));
    EXPECT_EQ(g.glyph_id, set->fallback->table[0x4E2D].glyph_id);
}

TEST_F(WindowsFontsFolder, RequestedFamilyIsKeptAsAsked) {
    put(kDejaVu, "segoeui.ttf");
    put(kDejaVuBold, "segoeuib.ttf");
    // The request is kept exactly as given, even when empty or when no row answers to it, while
    // family names the row that was loaded.
    for (const char* asked : {"arial", "Segoe UI", ""}) {
        auto set = load_font_set(asked);
        EXPECT_EQ(set->family, "Segoe UI");
        EXPECT_EQ(set->requested_family, asked);
    }
}

TEST_F(WindowsFontsFolder, FallbackLoadedOnceWhenManyThreadsNeedItAtOnce) {
    put(kSansRegular, "arial.ttf");
    put(kSansBold, "arialbd.ttf");
    put(kCjk, "YuGothM.ttc");
    auto set = load_font_set("Arial");
    // Half of the threads go through this copy and half through the original, so a face read
    // separately for each would show up as two different pointers.
    const FontSet copy = *set;  // copies share the one lazily read face
    std::vector<const FontFace*> seen(8, nullptr);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < seen.size(); ++i) {
        threads.emplace_back([&, i] {
            const FontSet& s = i % 2 ? copy : *set;
            // Needing a character that the chosen face lacks is what starts the read. No thread
            // looked anything up beforehand, so the first reads can collide.
            EXPECT_EQ(lookup_glyph(s, 0x5C71, i % 3 == 0).face_tag, kFaceFallback);
            seen[i] = s.fallback.get();
        });
    }
    for (auto& t : threads) t.join();
    ASSERT_NE(seen[0], nullptr);
    // One pointer for all eight threads means that the file became a single face.
    for (const FontFace* f : seen) EXPECT_EQ(f, seen[0]);
}

TEST_F(WindowsFontsFolder, NoFallbackFileMeansNoneAfterTheFirstNeed) {
    put(kSansRegular, "arial.ttf");
    put(kSansBold, "arialbd.ttf");
    auto set = load_font_set("Arial");
    EXPECT_FALSE(set->fallback.loaded());
    EXPECT_EQ(drawable_text(*set, "\xE4\xB8\xAD", false), "?");
    // loaded() says that the search has been made, not that it found a face. Here it turns true
    // while the fallback stays null, and the character is drawn as a question mark.
    EXPECT_TRUE(set->fallback.loaded());
    EXPECT_FALSE(set->fallback);
    EXPECT_EQ(set->face_of_tag(kFaceFallback), nullptr);
}

}  // namespace
}  // namespace vel
