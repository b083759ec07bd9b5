/*
 * Checks how a list of dropped paths is split into images and logs, named for a question, turned
 * into a decision and finally into an outcome. Each test passes literal paths and compares results
 * by value, so the tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include "app/dropped_files.h"

using namespace vel;

TEST(DroppedFiles, ImagesByFileName) {
    struct Case {
        const char* path;
        bool image;
    };
    // The last extension decides, in upper or lower case: firma.png.adi counts as a log. A bare
    // .png is no image, and a stray byte matters in the extension but not in the stem.
    const Case cases[] = {
        {"/home/op/Firma.PNG", true},       {"firma.jpeg", true},       {"a/b/firma.JpG", true},
        {"x.bmp", true},                    {"x.gif", true},            {"x.webp", true},
        {"firma.png.adi", false},           {"archive.tar.gz", false},  {"/home/op/.png", false},
        {"firma.", false},                  {"LOG", false},             {"dir/", false},
        {"..", false},                      {"/", false},               {"", false},
        {"/tmp/caf\xe9.png", true},         {"/tmp/x.p\xffg", false},
    };
    for (const Case& c : cases) {
        // One path goes in at a time, so the sizes must be 1 and 0 or 0 and 1: even "" and "/" end
        // up among the logs instead of vanishing.
        auto [images, logs] = partition_dropped_files({c.path});
        EXPECT_EQ(images.size(), c.image ? 1u : 0u) << c.path;
        EXPECT_EQ(logs.size(), c.image ? 0u : 1u) << c.path;
    }
}

TEST(DroppedFiles, PartitionKeepsTheOrder) {
    // The b before a would expose a result that had been sorted.
    auto [images, logs] = partition_dropped_files({"b.adi", "1.png", "a.adi", "2.jpg"});
    EXPECT_EQ(images, (std::vector<std::string>{"1.png", "2.jpg"}));
    EXPECT_EQ(logs, (std::vector<std::string>{"b.adi", "a.adi"}));
}

TEST(DroppedFiles, NamesForTheQuestion) {
    // A path ending in a slash has no file name and is left out, while the invalid byte FF becomes
    // U+FFFD.
    EXPECT_EQ(dropped_file_names({"/a/uno.adi", "dir/", "/b/due\xff.adi"}),
              (std::vector<std::string>{"uno.adi", "due\xEF\xBF\xBD.adi"}));
    EXPECT_EQ(dropped_names_label({"/a/x.adi", "/b/y.adi", "z.adif"}), "x.adi, y.adi, z.adif");
}

TEST(DroppedFiles, DecisionTable) {
    using V = std::vector<std::string>;
    struct Case {
        const char* what;
        V paths;
        bool sample;
        DropDecision want;
    };
    // The flag picks where logs go: the second member when true, the third when false. Of two
    // images the first is kept.
    const Case cases[] = {
        {"log on the sample log", {"/a/x.adi"}, true, {std::nullopt, {"/a/x.adi"}, std::nullopt}},
        {"log on a real log", {"/a/x.adi"}, false, {std::nullopt, {}, V{"/a/x.adi"}}},
        {"image and log on a real log", {"/a/f.png", "/a/x.adi"}, false, {"/a/f.png", {}, V{"/a/x.adi"}}},
        {"two images", {"/a/1.png", "/a/2.png"}, false, {"/a/1.png", {}, std::nullopt}},
        {"three logs", {"a.adi", "b.adi", "c.adi"}, false, {std::nullopt, {}, V{"a.adi", "b.adi", "c.adi"}}},
        {"nothing", {}, false, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(decide_drop(c.paths, c.sample), c.want) << c.what;
}

TEST(DroppedFiles, QuestionOutcome) {
    const std::vector<std::string> w{"a.adi", "b.adi"};
    // Without an answer no paths come back, and the flag flips the first member. Merge and Replace
    // both return the full list; the last member tells them apart.
    EXPECT_EQ(drop_question_outcome(w, DropAnswer::None, false), (DropQuestionOutcome{true, std::nullopt, false}));
    EXPECT_EQ(drop_question_outcome(w, DropAnswer::None, true), (DropQuestionOutcome{false, std::nullopt, false}));
    EXPECT_EQ(drop_question_outcome(w, DropAnswer::Merge, false), (DropQuestionOutcome{false, w, true}));
    EXPECT_EQ(drop_question_outcome(w, DropAnswer::Replace, true), (DropQuestionOutcome{false, w, false}));
}
