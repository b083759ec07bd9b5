// The form of choice lists run through the desktop's dialog program.
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/child_process.h"
#include "platform/forms_dialog.h"
#include "support/fake_zenity.h"

using namespace vel;

namespace {

// The bar in the last choice is deliberate: zenity splits the values of a list at that character.
const std::vector<FormsField> kFields{{"Colore", {"Come da stampante", "A colori", "Bianco e nero"}},
                                      {"Tipo di carta", {"Come da stampante", "Carta comune", "Foto | lucida"}}};

}  // namespace

// A bar inside a text becomes a slash, so "Foto | lucida" stays one choice instead of turning into
// two. The bars that remain in the values are the ones joining the choices.
TEST(FormsDialog, ArgumentsAreOneVectorWithoutSeparatorsInTexts) {
    auto args = forms_dialog_arguments("Opzioni", "Opzioni di «vel|ppd»", kFields);
    const std::vector<std::string> want{"zenity",
                                        "--forms",
                                        "--title=Opzioni",
                                        "--text=Opzioni di «vel/ppd»",
                                        "--separator=\n",
                                        "--add-combo=Colore",
                                        "--combo-values=Come da stampante|A colori|Bianco e nero",
                                        "--add-combo=Tipo di carta",
                                        "--combo-values=Come da stampante|Carta comune|Foto / lucida"};
    EXPECT_EQ(args, want);
}

// Answers come back one line per list and become zero-based positions in kFields: "Bianco e nero"
// is 2, and "Foto / lucida" is also 2 because it is compared in its slashed form. An empty,
// unknown or absent line gives no value for its own list and does not shift the next, so
// "Sconosciuto" followed by "Carta comune" gives no value and 1.
TEST(FormsDialog, AnswerTable) {
    struct Case {
        int exit_code;
        const char* output;
        FormsAnswer want;
    };
    using C = FormsChosen;
    const Case cases[] = {
        {0, "Bianco e nero\nFoto / lucida\n", C{{2, 2}}},
        {0, "A colori\n\n", C{{1, std::nullopt}}},       // the second list left alone
        {0, "\n", C{{std::nullopt, std::nullopt}}},
        {0, "Sconosciuto\nCarta comune", C{{std::nullopt, 1}}},
        {0, "", C{{std::nullopt, std::nullopt}}},
        {1, "", FormsCancelled{}},
        {126, "", FormsUnavailable{}},  // a shell's word for a program it could not run
        {127, "", FormsUnavailable{}},
        {255, "", FormsUnavailable{}},
        {-1, "", FormsUnavailable{}},
    };
    for (const Case& c : cases) EXPECT_EQ(forms_answer(kFields, c.exit_code, c.output), c.want) << c.output;
}

TEST(FormsDialog, RunsTheProgramFoundInPath) {
    test::FakeZenity zenity;
    zenity.answer("Come da stampante\nCarta comune\n");
    EXPECT_EQ(ask_forms("Opzioni", "x", kFields), (FormsAnswer{FormsChosen{{0, 1}}}));
    auto args = zenity.arguments();
    // The full vector has nine entries: the program, four general options and two for each of the
    // two lists.
    ASSERT_EQ(args.size(), 8u);  // every argument arrives whole, the program name aside
    EXPECT_EQ(args[0], "--forms");
    // The separator is itself a line break, so this also shows that such a character survives the
    // passing of arguments.
    EXPECT_EQ(args[3], "--separator=\n");
    zenity.answer("", 1);
    EXPECT_EQ(ask_forms("Opzioni", "x", kFields), (FormsAnswer{FormsCancelled{}}));
}

TEST(FormsDialog, WithoutTheProgram) {
    {
        test::FakeZenity missing(false);
        EXPECT_EQ(ask_forms("Opzioni", "x", kFields), (FormsAnswer{FormsUnavailable{}}));
    }
    // The exit statuses of a wrapper whose real program is missing, or
    // cannot be executed, as its shell reports that.
    test::FakeZenity wrapper;
    for (int status : {127, 126}) {
        wrapper.answer("", status);
        EXPECT_EQ(ask_forms("Opzioni", "x", kFields), (FormsAnswer{FormsUnavailable{}})) << status;
    }
}

TEST(ChildProcess, NoShellReadsTheArguments) {
    test::TempDir dir;
    const auto marker = dir.path() / "made";
    // A shell would run touch for either argument, by substitution in the first and after the
    // semicolon in the second. Passed straight to echo, both are printed as they stand, joined by
    // a space, and the marker is never made.
    ChildOutput r = run_and_read({"echo", "$(touch " + marker.string() + ")", "; touch " + marker.string()});
    ASSERT_TRUE(r.started);
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.out, "$(touch " + marker.string() + ") ; touch " + marker.string() + "\n");
    EXPECT_FALSE(std::filesystem::exists(marker));
}

TEST(ChildProcess, ExitCodesAndMissingPrograms) {
    // A non-zero exit still counts as started, and the output written before it is kept.
    ChildOutput r = run_and_read({"sh", "-c", "printf abc; exit 3"});
    ASSERT_TRUE(r.started);
    EXPECT_EQ(r.exit_status, 3);
    EXPECT_EQ(r.out, "abc");
    // A program that does not exist is reported through started, not as an exit status such as a
    // shell's 127.
    EXPECT_FALSE(run_and_read({"velmorandist-no-such-program"}).started);
}
