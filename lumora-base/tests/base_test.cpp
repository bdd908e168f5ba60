/*
 * Checks UTF-8 validation and decoding, debug quoting, bounds-checked little-endian access, and a
 * mutex and read-write lock that can be poisoned. Each test builds its own inputs and locks, so
 * their order does not matter. The UTF-8 cases aim at sequence limits and eight-byte word edges;
 * the lock tests vary what is held when an exception unwinds, then check whether the lock is
 * poisoned.
 */
#include <gtest/gtest.h>

#include <thread>

#include "lumora_base/debug_format.h"
#include "lumora_base/endian.h"
#include "lumora_base/internal_error.h"
#include "lumora_base/poison_mutex.h"
#include "lumora_base/utf8.h"

namespace lumora_base {
namespace {

TEST(Utf8, AcceptsWellFormedTextOnly) {
  struct Case {
    std::string_view text;
    bool valid;
  };
  const Case cases[] = {
      {"", true},
      {"plain ascii", true},
      {"\xC3\xA9", true},                  // é
      {"\xE2\x82\xAC", true},              // €
      {"\xF0\x9F\x98\x80", true},          // U+1F600
      {"\xF4\x8F\xBF\xBF", true},          // U+10FFFF
      {"\xC0\x80", false},                 // overlong NUL
      {"\xE0\x80\xAF", false},             // overlong
      {"\xED\xA0\x80", false},             // surrogate U+D800
      {"\xF4\x90\x80\x80", false},         // above U+10FFFF
      {"\xF5\x80\x80\x80", false},         // invalid lead byte
      {"\xC3", false},                     // truncated
      {"\xE2\x82", false},                 // truncated
      {"a\x80", false},                    // stray continuation
      {"0123456\xC3\xA9 and more text", true},   // a sequence across an eight-byte word
      {"0123456789abcdef\xE2\x82", false},        // truncated after whole ASCII words
  };
  // PrintToString escapes unprintable bytes, so a failure message still identifies the malformed
  // case.
  for (const Case& c : cases) EXPECT_EQ(is_valid_utf8(c.text), c.valid) << testing::PrintToString(c.text);
}

TEST(Utf8, ReportsTheFirstBadSequenceAndDecodesGoodText) {
  EXPECT_EQ(find_invalid_utf8(as_byte_span("ok \xC3\xA9")), std::nullopt);
  // Offsets count bytes, not code points: a, b and the two bytes of é put the E2 lead at 4.
  EXPECT_EQ(find_invalid_utf8(as_byte_span("ab\xC3\xA9\xE2\x82")), 4u);  // truncated sequence at its lead
  EXPECT_EQ(find_invalid_utf8(as_byte_span("\xC3\xA9\x80")), 2u);         // stray continuation
  EXPECT_EQ(find_invalid_utf8(as_byte_span("x\xED\xA0\x80")), 1u);        // surrogate
  // The literal is in two parts because a hex escape would otherwise take the letters a to f after
  // it as further digits.
  EXPECT_EQ(find_invalid_utf8(as_byte_span("01234567\x80" "abcdefgh")), 8u);  // right after a whole ASCII word
  EXPECT_EQ(find_invalid_utf8(as_byte_span("0123456\x80" "abcdefgh")), 7u);   // inside the first word
  EXPECT_EQ(decode_utf8("a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF"),
            std::u32string(U"a\u00E9\u20AC\U0001F600\U0010FFFF"));
  EXPECT_EQ(decode_utf8("\xEF\xBB\xBFx"), std::u32string(U"\uFEFFx"));  // a byte-order mark is kept
  EXPECT_THROW(decode_utf8("a\xC0\x80"), InternalError);
}

// ASCII text is checked a word (or overlapping half-words) at a time: one
// bad byte must be found at every place and length, the last bytes included.
TEST(Utf8, FindsOneBadByteAtEveryPlaceOfShortAndLongText) {
  // Lengths 0 to 20 cover empty text, text shorter than one eight-byte word, and two whole words
  // with a rest of up to four bytes.
  for (std::size_t length = 0; length <= 20; ++length) {
    const std::string ascii(length, 'x');
    EXPECT_EQ(find_invalid_utf8(as_byte_span(ascii)), std::nullopt) << length;
    for (std::size_t at = 0; at < length; ++at) {
      // C3 followed by x or by the end of the text is at fault at the C3 itself, so `at` is the
      // expected offset for all three bytes.
      for (const char bad : {'\x80', '\xC3', '\xFF'}) {  // stray continuation, truncated lead, never valid
        std::string text = ascii;
        text[at] = bad;
        EXPECT_EQ(find_invalid_utf8(as_byte_span(text)), at) << length << " at " << at;
      }
      std::string two = ascii;  // a whole sequence is no fault
      two[at] = '\xC3';
      if (at + 1 < length) {
        two[at + 1] = '\xA9';
        EXPECT_EQ(find_invalid_utf8(as_byte_span(two)), std::nullopt) << length << " at " << at;
      }
    }
  }
}

TEST(DebugFormat, QuotesAndEscapesLikeTheSharedDebugForm) {
  EXPECT_EQ(debug_quote("plain"), "\"plain\"");
  EXPECT_EQ(debug_quote("a\"b\\c"), "\"a\\\"b\\\\c\"");
  EXPECT_EQ(debug_quote("\t\r\n"), "\"\\t\\r\\n\"");
  // The length 3 is needed: made from the pointer alone, the view would end at the leading NUL and
  // be empty.
  EXPECT_EQ(debug_quote(std::string_view("\0\x1F\x7F", 3)), "\"\\u{0}\\u{1f}\\u{7f}\"");
  // U+0085 is a control character and is escaped, while U+00A0 and é keep their own bytes.
  EXPECT_EQ(debug_quote("\xC2\x85 \xC2\xA0 \xC3\xA9"), "\"\\u{85} \xC2\xA0 \xC3\xA9\"");
  EXPECT_EQ(fmt::format("{}", debug_option(std::optional<std::size_t>(8))), "Some(8)");
  EXPECT_EQ(fmt::format("{}", debug_option(std::optional<std::size_t>())), "None");
  EXPECT_EQ(fmt::format("{}", debug_option(std::optional<std::string>("x"))), "Some(\"x\")");
}

TEST(Endian, AccessOutsideTheBufferIsAnInternalErrorNotARead) {
  std::array<std::byte, 8> buffer{};
  // Four bytes at offset 4 end exactly at 8, the last place where they fit; offset 5 below is one
  // too far.
  store_le<std::uint32_t>(buffer, 4, 0xA1B2C3D4);
  EXPECT_EQ(load_le<std::uint32_t>(buffer, 4), 0xA1B2C3D4u);
  // Little-endian order puts the low byte, D4, at the lowest offset.
  EXPECT_EQ(buffer[4], std::byte{0xD4});
  EXPECT_THROW(load_le<std::uint32_t>(buffer, 5), InternalError);
  // SIZE_MAX + 8 wraps to 7, so a bounds test that simply added offset and size would accept this
  // read.
  EXPECT_THROW(load_le<std::uint64_t>(buffer, SIZE_MAX), InternalError);
  EXPECT_THROW(store_le<std::uint16_t>(buffer, 7, 1), InternalError);
}

TEST(PoisonMutex, GuardDroppedByAnExceptionPoisonsTheMutex) {
  Mutex<int> mutex(1);
  EXPECT_THROW(
      {
        auto guard = mutex.lock_or_throw();
        *guard = 2;
        throw std::runtime_error("half-way");
      },
      std::runtime_error);
  EXPECT_TRUE(mutex.is_poisoned());
  // The same poisoned state shows as an empty result from lock() and as an InternalError from
  // lock_or_throw().
  EXPECT_FALSE(mutex.lock().has_value());
  try {
    mutex.lock_or_throw();
    ADD_FAILURE() << "poisoned mutex locked";
  } catch (const InternalError& e) {
    EXPECT_TRUE(e.message().starts_with("Poisoned internal lock: ")) << e.message();
  }
  EXPECT_THROW(mutex.lock_or_throw("Could not acquire lock."), InternalError);
  // The 2 stored before the throw is still there: poisoning marks the value as possibly
  // half-changed but does not roll it back.
  EXPECT_EQ(*mutex.lock_ignoring_poison(), 2);
}

// Takes the lock and changes the value from a destructor, so that both can happen while an
// exception unwinds. The mutex must outlive this object.
struct LocksInDestructor {
  Mutex<int>* mutex;
  // The guard is a temporary, so the lock is released at the end of this statement, still during
  // the unwinding.
  ~LocksInDestructor() { *mutex->lock_ignoring_poison() += 1; }
};

TEST(PoisonMutex, LockTakenDuringUnwindingDoesNotPoison) {
  Mutex<int> mutex(0);
  try {
    LocksInDestructor locker{&mutex};
    throw std::runtime_error("unwinds through the destructor");
  } catch (const std::runtime_error&) {
  }
  // The exception was already in flight when the guard locked: not ours.
  EXPECT_FALSE(mutex.is_poisoned());
  // The 1 proves that the destructor ran and got the lock.
  EXPECT_EQ(*mutex.lock_or_throw(), 1);
}

TEST(PoisonMutex, OrdinaryUseAndConditionWaitDoNotPoison) {
  Mutex<int> mutex(0);
  std::condition_variable ready;
  std::thread producer([&] {
    *mutex.lock_or_throw() = 7;
    ready.notify_all();
  });
  {
    auto guard = mutex.lock_or_throw();
    // If the producer was first, the predicate already holds and the wait returns at once.
    // Otherwise the wait must release the mutex while it sleeps, or the producer could never store
    // 7.
    guard.wait(ready, [&] { return *guard == 7; });
  }
  producer.join();
  EXPECT_FALSE(mutex.is_poisoned());
}

TEST(PoisonMutex, RwLockPoisonedOnlyByWriters) {
  // The reader case has to come first, since the writer's exception poisons this same lock.
  RwLock<int> lock(0);
  EXPECT_THROW(
      {
        auto reader = lock.read_or_throw("read");
        throw std::runtime_error("reader fails");
      },
      std::runtime_error);
  EXPECT_FALSE(lock.is_poisoned());
  EXPECT_THROW(
      {
        auto writer = lock.write_or_throw("write");
        throw std::runtime_error("writer fails");
      },
      std::runtime_error);
  EXPECT_TRUE(lock.is_poisoned());
  EXPECT_FALSE(lock.read().has_value());
  try {
    lock.read_or_throw("Could not acquire read lock.");
    ADD_FAILURE();
  } catch (const InternalError& e) {
    // The caller's text is the whole message here, without the prefix seen for the mutex's default
    // text.
    EXPECT_EQ(e.message(), "Could not acquire read lock.");
  }
}

}  // namespace
}  // namespace lumora_base
