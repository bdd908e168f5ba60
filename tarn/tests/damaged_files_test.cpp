// Damaged database files, each run through what a user does with a file:
// open (repairing when needed), read every table, write to every table and
// commit, close, reopen and read again. Whatever the damage, every step
// succeeds with consistent data or reports the damage as an error value.

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <zlib.h>

#include "support/damage_session.h"

namespace tarn::testing {
namespace {

ByteVec read_gzip(const std::string& path) {
  gzFile file = gzopen(path.c_str(), "rb");
  if (file == nullptr) throw std::runtime_error("cannot open " + path);
  ByteVec bytes;
  std::byte chunk[65536];
  while (true) {
    const int read = gzread(file, chunk, sizeof chunk);
    if (read < 0) {
      gzclose(file);
      throw std::runtime_error("cannot decompress " + path);
    }
    if (read == 0) break;
    bytes.insert(bytes.end(), chunk, chunk + read);
  }
  gzclose(file);
  return bytes;
}

ByteVec fixture(const std::string& name) {
  return read_gzip(std::string(TARN_TEST_DATA_DIR) + "/damaged-files/" + name + ".img.gz");
}

struct FixtureCase {
  const char* name;
  bool opens;  // whether the open must succeed
};

class DamagedFile : public ::testing::TestWithParam<FixtureCase> {};

TEST_P(DamagedFile, UserStepsGiveDataOrDamageReports) {
  const SessionReport report = run_user_session(fixture(GetParam().name));
  for (const std::string& fault : report.faults) ADD_FAILURE() << fault;
  EXPECT_EQ(report.opened, GetParam().opens) << report.open_error;
}

INSTANTIATE_TEST_SUITE_P(Fixtures, DamagedFile,
                         ::testing::Values(FixtureCase{"txn-id-near-max-terminate", false},
                                           FixtureCase{"zero-page-unreachable", false},
                                           FixtureCase{"read-leaf-type-byte-unreachable", true},
                                           FixtureCase{"text-key-not-utf8", true},
                                           FixtureCase{"insert-cache-inconsistency", true},
                                           FixtureCase{"system-root-length-mismatch-at-commit", true},
                                           FixtureCase{"commit-internal-error-loses-db", true},
                                           FixtureCase{"commit-bitmap-out-of-range-loses-db", false},
                                           FixtureCase{"truncated-needs-repair-io-error", false}),
                         [](const auto& info) {
                           std::string name = info.param.name;
                           for (char& c : name)
                             if (c == '-') c = '_';
                           return name;
                         });

}  // namespace
}  // namespace tarn::testing
