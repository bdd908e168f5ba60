/*
 * Converts type names and string values to and from their stored bytes and defines how byte forms
 * are ordered. A stored type name is one classification byte followed by UTF-8 text, and the two
 * TypeName conversions must agree on that tag.
 */
#include "tarn/types.h"

#include <algorithm>
#include <cstring>

namespace tarn {

TypeName TypeName::from_bytes(ByteSpan bytes) {
  ensure(!bytes.empty(), "internal error: empty stored type name");
  TypeClassification classification;
  switch (std::to_integer<std::uint8_t>(bytes[0])) {
    case 1:
      classification = TypeClassification::Internal;
      break;
    case 2:
      classification = TypeClassification::UserDefined;
      break;
    case 3:
      classification = TypeClassification::Internal2;
      break;
    case 4:
      classification = TypeClassification::Internal3;
      break;
    default:
      unreachable();
  }
  const ByteSpan name = bytes.subspan(1);
  ensure(is_valid_utf8(name), "internal error: stored type name is not valid UTF-8");
  return TypeName(std::string(as_string_view(name)), classification);
}

ByteVec TypeName::to_bytes() const {
  ByteVec out;
  out.reserve(1 + name_.size());
  // The tag is the enumerator's value plus one, so reordering the enum would change stored bytes:
  // UserDefined must have value 1 to give the tag 2 that from_bytes expects.
  out.push_back(static_cast<std::byte>(static_cast<std::uint8_t>(classification_) + 1));
  const ByteSpan name = as_byte_span(name_);
  out.insert(out.end(), name.begin(), name.end());
  return out;
}

namespace detail {

void bad_fixed_width(std::string_view type, std::size_t expected, std::size_t actual) {
  fatal(fmt::format("internal error: {} byte form must be {} bytes, found {}", type, expected, actual));
}

// Orders by unsigned bytes, then by length, so a prefix sorts first: "ab" and "abc" tie on 2
// bytes, and 2 < 3 gives less.
std::strong_ordering compare_bytewise(ByteSpan a, ByteSpan b) noexcept {
  const std::size_t common = std::min(a.size(), b.size());
  // An empty span may have a null data pointer, which memcmp must not receive.
  if (common != 0) {
    const int order = std::memcmp(a.data(), b.data(), common);
    if (order != 0) return order < 0 ? std::strong_ordering::less : std::strong_ordering::greater;
  }
  return a.size() <=> b.size();
}

}  // namespace detail

namespace {
void require_utf8(ByteSpan bytes) { ensure(is_valid_utf8(bytes), "internal error: &str byte form is not valid UTF-8"); }
}  // namespace

std::string_view ValueTraits<std::string_view>::from_bytes(ByteSpan bytes) {
  require_utf8(bytes);
  return as_string_view(bytes);
}

ByteSpan ValueTraits<std::string_view>::as_bytes(std::string_view text) {
  const ByteSpan bytes = as_byte_span(text);
  require_utf8(bytes);
  return bytes;
}

// Byte order of valid UTF-8 equals code point order, so nothing is decoded or validated here.
std::strong_ordering ValueTraits<std::string_view>::compare(ByteSpan a, ByteSpan b) {
  return detail::compare_bytewise(a, b);
}

}  // namespace tarn
