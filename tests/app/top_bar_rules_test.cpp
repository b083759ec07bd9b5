/*
 * Checks what the top bar shows: its lit and enabled parts for the sample log, a running job and
 * an empty period, then the title, the recent file labels and the space above the title.
 */
#include <gtest/gtest.h>

#include "app/top_bar_rules.h"

using namespace vel;

TEST(TopBarState, FourCases) {
    struct Case {
        const char* what;
        bool sample, progress, rows;
        TopBarState want;
    };
    // A running job turns off merge and outputs even though there are rows, but print stays lit;
    // without rows only the outputs go.
    const Case cases[] = {
        // open lit, merge, print lit, outputs, banner
        {"start-up with the sample log", true, false, true, {true, false, false, true, true}},
        {"own log with rows", false, false, true, {false, true, true, true, false}},
        {"a job in progress", false, true, true, {false, false, true, false, false}},
        {"a period without rows", false, false, false, {false, true, true, false, false}},
    };
    for (const Case& c : cases) EXPECT_EQ(top_bar_state(c.sample, c.progress, c.rows), c.want) << c.what;
}

TEST(TopBar, TitleJoinsTheSourceFiles) {
    EXPECT_EQ(log_title({"a.adi", "b.adi"}), "a.adi + b.adi");
    EXPECT_EQ(log_title({"solo.adi"}), "solo.adi");
    EXPECT_EQ(log_title({}), "");
}

TEST(TopBar, RecentLabelIsTheFileName) {
    EXPECT_EQ(recent_file_label("/home/op/log/IK1ABC.adi"), "IK1ABC.adi");
    EXPECT_EQ(recent_file_label("/home/op/log/"), "");
    // A byte that is not valid UTF-8 is replaced by U+FFFD, so the label can be drawn.
    EXPECT_EQ(recent_file_label("/tmp/l\xff.adi"), "l\xEF\xBF\xBD.adi");
}

TEST(TopBar, TitleTopSpace) {
    EXPECT_FLOAT_EQ(title_top_space(45), 4);
    // Half of what exceeds 37, never below 0: 45 gives 4, while 30 would give -3.5.
    EXPECT_FLOAT_EQ(title_top_space(30), 0);
    EXPECT_FLOAT_EQ(title_top_space(44.01f), 3.5f);  // (7.01 / 2) on the 1/32 grid
}
