/*
 * Checks the test helpers ok() and ASSERT_OK: a held value passes through, and a missing one is
 * reported with the error's own text.
 */
#include "lumora_base/testing/expected.h"

#include <expected>
#include <string>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

namespace lumora_base {
namespace {

struct Failure {
  std::string message() const { return "disk on fire"; }
};

// EXPECT_FATAL_FAILURE runs its statement where the test's local variables cannot be used, but a
// free function can be called there.
std::expected<int, Failure> failed() { return std::unexpected(Failure{}); }

TEST(Expected, OkGivesTheValue) {
  EXPECT_EQ(ok(std::expected<int, Failure>(7)), 7);
  ok(std::expected<void, std::string>());
}

TEST(Expected, OkWithoutValueNamesTheCallersLineAndTheError) {
  // The offset 2 must match the distance to the ok() call below.
  const int line = __LINE__ + 2;
  try {
    ok(failed());
    FAIL() << "no exception";
  } catch (const std::runtime_error& error) {
    const std::string text = error.what();
    EXPECT_NE(text.find("expected_test.cpp:" + std::to_string(line) + ": "), std::string::npos) << text;
    EXPECT_NE(text.find("disk on fire"), std::string::npos) << text;
  }
}

TEST(Expected, AssertOkFailsWithTheErrorText) {
  EXPECT_FATAL_FAILURE(ASSERT_OK(failed()), "disk on fire");
  EXPECT_FATAL_FAILURE(ASSERT_OK(std::expected<void, std::string>(std::unexpected("no space"))), "no space");
}

}  // namespace
}  // namespace lumora_base
