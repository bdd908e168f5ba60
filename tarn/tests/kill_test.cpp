// A real crash: a child process commits in a loop and reports each
// acknowledged commit through a pipe; the parent kills it with SIGKILL at a
// random moment and checks that the file opens with every acknowledged
// commit in it and its checksums intact.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <thread>

#include "lumora_base/testing/expected.h"
#include "support/db_fixture.h"
#include "tarn/table.h"
#include "tarn/transactions.h"

namespace tarn::testing {
namespace {

constexpr std::string_view kTable = "acked";
constexpr std::uint64_t kRowsPerCommit = 16;

// Commit n writes keys n * kRowsPerCommit .. + kRowsPerCommit - 1, each with
// value n, and reports n. Never returns.
[[noreturn]] void commit_forever(const std::string& path, int report_fd) {
  auto db = Database::create(path);
  if (!db) _exit(2);
  for (std::uint64_t n = 1;; ++n) {
    auto txn = db->begin_write();
    if (!txn) _exit(3);
    {
      auto table = txn->open_table<std::uint64_t, std::uint64_t>(kTable);
      if (!table) _exit(4);
      for (std::uint64_t k = 0; k < kRowsPerCommit; ++k) {
        if (!table->insert(n * kRowsPerCommit + k, n)) _exit(5);
      }
    }
    if (!std::move(*txn).commit()) _exit(6);
    if (write(report_fd, &n, sizeof n) != static_cast<ssize_t>(sizeof n)) _exit(7);
  }
}

class KillTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "tarn_kill.XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::filesystem::path dir_;
};

TEST_F(KillTest, EveryAcknowledgedCommitSurvivesSigkill) {
  std::mt19937 rng(std::random_device{}());
  const std::string path = (dir_ / "killed.tarn").string();
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE(round);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(fds[0]);
      commit_forever(path, fds[1]);
    }
    close(fds[1]);
    // The kill comes at a random moment after the first acknowledgement: a
    // loaded machine may take longer than any fixed wait to make one.
    std::uint64_t acked = 0;
    pollfd first{fds[0], POLLIN, 0};
    const bool reported = poll(&first, 1, 60'000) == 1 && read(fds[0], &acked, sizeof acked) == sizeof acked;
    std::this_thread::sleep_for(std::chrono::milliseconds(rng() % 400));
    kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "child stopped on its own with status " << WEXITSTATUS(status);
    ASSERT_TRUE(reported) << "no commit was acknowledged within a minute";

    std::uint64_t n = 0;
    while (read(fds[0], &n, sizeof n) == static_cast<ssize_t>(sizeof n)) acked = n;
    close(fds[0]);

    // Every round starts again from 1 and overwrites: the rows of commit n
    // hold n from the latest round that reached it.
    auto db = Database::create(path);
    ASSERT_OK(db);
    EXPECT_TRUE(checksums_verify(*db));
    const TableModel table = read_table(*db, kTable);
    for (std::uint64_t c = 1; c <= acked; ++c) {
      for (std::uint64_t k = 0; k < kRowsPerCommit; ++k) {
        const auto found = table.find(c * kRowsPerCommit + k);
        ASSERT_NE(found, table.end()) << "acknowledged commit " << c << " of " << acked << " lost";
        ASSERT_EQ(found->second, c);
      }
    }
  }
}

}  // namespace
}  // namespace tarn::testing
