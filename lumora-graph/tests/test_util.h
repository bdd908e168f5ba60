/*
 * Turns hex text into bytes and back, so that tests can spell out records, and hands out temporary
 * directories that disappear together with the object that made them.
 */
#pragma once

// Helpers shared by the graph-store tests.

#include <cctype>
#include <filesystem>
#include <string>
#include <string_view>
#include <unistd.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "lumora_base/testing/expected.h"
#include "lumora_graph/property_value.h"

namespace lumora_graph::test {

// "0A 02 00" -> bytes; spaces and dots are ignored.
inline ByteVec hex(std::string_view text) {
  ByteVec out;
  // -1 means no digit is waiting: in "0A" the 0 waits here until A completes 0 * 16 + 10 = 10. A
  // digit left over at the end adds no byte.
  int high = -1;
  for (char c : text) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) continue;
    const int nibble = std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : std::tolower(c) - 'a' + 10;
    if (high < 0) {
      high = nibble;
    } else {
      out.push_back(static_cast<std::byte>(high * 16 + nibble));
      high = -1;
    }
  }
  return out;
}

inline std::string to_hex(ByteSpan bytes) {
  std::string out;
  for (std::byte b : bytes) {
    if (!out.empty()) out += ' ';
    out += fmt::format("{:02X}", std::to_integer<unsigned>(b));
  }
  return out;
}

// A fresh path in a per-test temporary directory, removed with it.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "lumora-graph-XXXXXX").string();
    // mkdtemp writes the chosen name over the X's, so it needs a writable buffer.
    dir_ = mkdtemp(pattern.data());
  }
  ~TempDir() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  std::filesystem::path file(std::string_view name) const { return dir_ / name; }

 private:
  std::filesystem::path dir_;
};

}  // namespace lumora_graph::test
