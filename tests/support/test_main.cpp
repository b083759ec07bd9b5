// The test programs' entry: the process takes the locale of its environment,
// as the program does, so a run under LC_ALL=it_IT.UTF-8 really formats
// numbers, compares and converts in that locale.
#include <clocale>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    std::setlocale(LC_ALL, "");
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
