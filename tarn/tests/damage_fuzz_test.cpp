// Seeded damage: copies of databases with known contents get flipped bytes,
// zeroed, copied or swapped pages, a damaged header or a cut, and each goes
// through a user's steps. Every outcome must be data that some commit wrote,
// or an error value; the file must open after every acknowledged commit.
//
// TARN_DAMAGE_CASES overrides the number of cases.

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "support/damage_session.h"

namespace tarn::testing {
namespace {

constexpr std::size_t kPage = 4096;

std::size_t case_count() {
  if (const char* text = std::getenv("TARN_DAMAGE_CASES")) return std::strtoull(text, nullptr, 10);
#if defined(__SANITIZE_ADDRESS__)
  return 400;  // the sanitizer run is many times slower
#else
  return 3000;
#endif
}

// One kind of damage applied to a copy of `image`; its description.
std::string damage(ByteVec& image, std::mt19937_64& rng) {
  const std::size_t pages = image.size() / kPage;
  const auto page = [&] { return 1 + rng() % (pages - 1); };
  switch (rng() % 7) {
    case 0:
    case 1: {
      const std::size_t flips = 1 + rng() % 8;
      const std::size_t at = page() * kPage + rng() % kPage;
      for (std::size_t i = 0; i < flips && at + i < image.size(); ++i) image[at + i] ^= std::byte(1 + rng() % 255);
      return fmt::format("{} bytes flipped at {}", flips, at);
    }
    case 2: {
      const std::size_t target = page();
      std::fill_n(image.begin() + static_cast<std::ptrdiff_t>(target * kPage), kPage, std::byte{0});
      return fmt::format("page {} zeroed", target);
    }
    case 3: {
      const std::size_t from = page();
      const std::size_t to = page();
      std::copy_n(image.begin() + static_cast<std::ptrdiff_t>(from * kPage), kPage,
                  image.begin() + static_cast<std::ptrdiff_t>(to * kPage));
      return fmt::format("page {} copied over page {}", from, to);
    }
    case 4: {
      const std::size_t a = page();
      const std::size_t b = page();
      std::swap_ranges(image.begin() + static_cast<std::ptrdiff_t>(a * kPage),
                       image.begin() + static_cast<std::ptrdiff_t>((a + 1) * kPage),
                       image.begin() + static_cast<std::ptrdiff_t>(b * kPage));
      return fmt::format("pages {} and {} swapped", a, b);
    }
    case 5: {
      const std::size_t at = rng() % 320;
      image[at] ^= std::byte(1 + rng() % 255);
      return fmt::format("header byte {} flipped", at);
    }
    default: {
      const std::size_t length = (rng() % 2 == 0) ? page() * kPage : rng() % image.size();
      image.resize(length);
      return fmt::format("cut to {} bytes", length);
    }
  }
}

TEST(DamageFuzz, EveryDamagedCopyGivesCommittedDataOrErrors) {
  struct Base {
    ByteVec image;
    std::vector<FiveTableState> states;
  };
  std::vector<Base> bases;
  for (std::uint64_t seed = 1; seed <= 3; ++seed) {
    Base base;
    base.image = build_five_table_image(seed, 2 + seed, &base.states);
    bases.push_back(std::move(base));
  }
  const std::size_t cases = case_count();
  std::size_t failures = 0;
  for (std::size_t i = 0; i < cases && failures < 10; ++i) {
    std::mt19937_64 rng(i);
    const Base& base = bases[i % bases.size()];
    ByteVec image = base.image;
    const std::string what = damage(image, rng);
    const SessionReport report = run_user_session(image, &base.states);
    for (const std::string& fault : report.faults) {
      ADD_FAILURE() << "case " << i << " (" << what << "): " << fault;
    }
    if (!report.faults.empty()) ++failures;
  }
}

}  // namespace
}  // namespace tarn::testing
