#include <gtest/gtest.h>

// Removed once the engine has real tests; keeps the empty skeleton building.
TEST(Build, CompilesAndLinks) { SUCCEED(); }
