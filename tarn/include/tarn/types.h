#pragma once

// Key and value types of the engine's trees.
//
// Every stored type T has a trait struct ValueTraits<T> giving its byte form,
// fixed width and persisted type name; key types add compare(). The Value and
// Key concepts check the traits. The untyped B-tree core only sees byte spans,
// the two fixed widths and a CompareFn, all taken from these traits.
//
// Byte forms reach from_bytes()/compare() only from pages this engine wrote
// for the same types, so a malformed form is a broken invariant
// (InternalError), not an error value.

#include <array>
#include <compare>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

#include <fmt/format.h>

#include "tarn/detail/base/base.h"

namespace tarn {

// How a persisted type name is classified; stored as the index plus 1.
enum class TypeClassification : std::uint8_t {
  Internal = 0,
  UserDefined = 1,
  Internal2 = 2,
  Internal3 = 3,
};

// The persisted name of a key or value type, stored in table definitions.
// Stored form: the classification byte, then the UTF-8 name (no length).
class TypeName {
 public:
  TypeName(std::string name, TypeClassification classification,
           std::optional<TypeClassification> legacy_classification = std::nullopt)
      : name_(std::move(name)), classification_(classification), legacy_classification_(legacy_classification) {}

  // A name classified Internal, without legacy classification.
  static TypeName internal(std::string name) { return TypeName(std::move(name), TypeClassification::Internal); }

  // Decodes the stored form; the result has no legacy classification.
  // An empty input, an unknown classification byte or a non-UTF-8 name is a
  // broken invariant (InternalError; an unknown byte gives
  // "internal error: entered unreachable code").
  static TypeName from_bytes(ByteSpan bytes);

  // The stored form. The legacy classification is not stored.
  ByteVec to_bytes() const;

  const std::string& name() const noexcept { return name_; }
  TypeClassification classification() const noexcept { return classification_; }
  std::optional<TypeClassification> legacy_classification() const noexcept { return legacy_classification_; }

  friend bool operator==(const TypeName&, const TypeName&) = default;

 private:
  std::string name_;
  TypeClassification classification_;
  std::optional<TypeClassification> legacy_classification_;
};

// Order of two byte forms of one key type.
using CompareFn = std::strong_ordering (*)(ByteSpan, ByteSpan);

// Specialised for every stored type; see the concepts below.
template <class T>
struct ValueTraits;

// A stored type: ValueTraits<T> gives
//   SelfType          the decoded item (a view for text and byte strings)
//   fixed_width()     the width of every byte form, or nullopt (variable)
//   from_bytes(bytes) the item of a byte form
//   as_bytes(item)    the byte form (an owning array/vector, or a view into item)
//   type_name()       the persisted TypeName
template <class T>
concept Value = requires(ByteSpan bytes, const typename ValueTraits<T>::SelfType& item) {
  { ValueTraits<T>::fixed_width() } -> std::same_as<std::optional<std::size_t>>;
  { ValueTraits<T>::from_bytes(bytes) } -> std::same_as<typename ValueTraits<T>::SelfType>;
  { ValueTraits<T>::as_bytes(item) } -> std::convertible_to<ByteSpan>;
  { ValueTraits<T>::type_name() } -> std::same_as<TypeName>;
};

// A key type: a Value whose traits also order byte forms.
template <class T>
concept Key = Value<T> && requires(ByteSpan a, ByteSpan b) {
  { ValueTraits<T>::compare(a, b) } -> std::same_as<std::strong_ordering>;
};

template <Key K>
inline constexpr CompareFn compare_fn = &ValueTraits<K>::compare;

// The unit type "()": no bytes, every two keys equal.
struct Unit {
  friend constexpr bool operator==(Unit, Unit) = default;
};

namespace detail {

[[noreturn]] void bad_fixed_width(std::string_view type, std::size_t expected, std::size_t actual);

template <class Int>
struct UnsignedTraits {
  using SelfType = Int;
  static constexpr std::size_t WIDTH = sizeof(Int);

  static constexpr std::optional<std::size_t> fixed_width() { return WIDTH; }

  static Int from_bytes(ByteSpan bytes) {
    check(bytes);
    return load_le<Int>(bytes);
  }
  static std::array<std::byte, WIDTH> as_bytes(Int value) {
    std::array<std::byte, WIDTH> out{};
    store_le<Int>(out, 0, value);
    return out;
  }
  static std::strong_ordering compare(ByteSpan a, ByteSpan b) {
    check(a);
    check(b);
    return load_le<Int>(a) <=> load_le<Int>(b);
  }

 private:
  static void check(ByteSpan bytes) {
    if (bytes.size() != WIDTH) [[unlikely]] bad_fixed_width(WIDTH == 4 ? "u32" : "u64", WIDTH, bytes.size());
  }
};

// First differing byte decides (unsigned); a proper prefix is smaller.
std::strong_ordering compare_bytewise(ByteSpan a, ByteSpan b) noexcept;

}  // namespace detail

template <>
struct ValueTraits<std::uint32_t> : detail::UnsignedTraits<std::uint32_t> {
  static TypeName type_name() { return TypeName::internal("u32"); }
};

template <>
struct ValueTraits<std::uint64_t> : detail::UnsignedTraits<std::uint64_t> {
  static TypeName type_name() { return TypeName::internal("u64"); }
};

// "&str": UTF-8 text, compared bytewise. Validated on encode, so no invalid
// text reaches a page, and on decode. Stored text handed out by a table is
// checked first (invalid text in a damaged file is Corrupted there), and
// comparison validates nothing: text orders as its bytes do, so a damaged
// key never makes a search fail.
template <>
struct ValueTraits<std::string_view> {
  using SelfType = std::string_view;

  static constexpr std::optional<std::size_t> fixed_width() { return std::nullopt; }
  static std::string_view from_bytes(ByteSpan bytes);
  static ByteSpan as_bytes(std::string_view text);
  static std::strong_ordering compare(ByteSpan a, ByteSpan b);
  static TypeName type_name() { return TypeName::internal("&str"); }
};

// "&[u8]": bytes as they stand, compared bytewise.
template <>
struct ValueTraits<ByteSpan> {
  using SelfType = ByteSpan;

  static constexpr std::optional<std::size_t> fixed_width() { return std::nullopt; }
  static ByteSpan from_bytes(ByteSpan bytes) noexcept { return bytes; }
  static ByteSpan as_bytes(ByteSpan bytes) noexcept { return bytes; }
  static std::strong_ordering compare(ByteSpan a, ByteSpan b) noexcept { return detail::compare_bytewise(a, b); }
  static TypeName type_name() { return TypeName::internal("&[u8]"); }
};

// "()": width 0, ignores its input, all keys equal.
template <>
struct ValueTraits<Unit> {
  using SelfType = Unit;

  static constexpr std::optional<std::size_t> fixed_width() { return 0; }
  static Unit from_bytes(ByteSpan) noexcept { return Unit{}; }
  static std::array<std::byte, 0> as_bytes(Unit) noexcept { return {}; }
  static std::strong_ordering compare(ByteSpan, ByteSpan) noexcept { return std::strong_ordering::equal; }
  static TypeName type_name() { return TypeName::internal("()"); }
};

}  // namespace tarn

// A TypeName shows as its name text only.
template <>
struct fmt::formatter<tarn::TypeName> : fmt::formatter<std::string_view> {
  template <class Ctx>
  auto format(const tarn::TypeName& type, Ctx& ctx) const {
    return fmt::formatter<std::string_view>::format(type.name(), ctx);
  }
};

// ---- tuple keys

// Tuple keys: the elements' fixed-width byte forms back to back, compared
// element by element. The engine stores (u64, u32, u64):
//
//   bytes  0-7   first element, u64 little-endian
//   bytes  8-11  second element, u32 little-endian
//   bytes 12-19  third element, u64 little-endian
//
// Persisted name "(u64,u32,u64)", classification Internal3 with legacy
// classification Internal (tables written under the older byte 1 still match).

namespace tarn {

// The concatenation of the elements' byte forms, in order, as one new buffer.
inline ByteVec serialize_tuple_elements_fixed(std::initializer_list<ByteSpan> elements) {
  std::size_t total = 0;
  for (ByteSpan element : elements) total += element.size();
  ByteVec out;
  out.reserve(total);
  for (ByteSpan element : elements) out.insert(out.end(), element.begin(), element.end());
  return out;
}

namespace detail {
template <class T>
concept FixedWidthKey = Key<T> && ValueTraits<T>::fixed_width().has_value();

template <class T>
inline constexpr std::size_t fixed_width_of = *ValueTraits<T>::fixed_width();
}  // namespace detail

template <detail::FixedWidthKey... Ts>
  requires(sizeof...(Ts) >= 2)
struct ValueTraits<std::tuple<Ts...>> {
  using SelfType = std::tuple<typename ValueTraits<Ts>::SelfType...>;
  static constexpr std::size_t WIDTH = (detail::fixed_width_of<Ts> + ...);

  static constexpr std::optional<std::size_t> fixed_width() { return WIDTH; }

  // REQUIRES: at least WIDTH bytes; bytes past WIDTH are ignored.
  static SelfType from_bytes(ByteSpan bytes) {
    ensure(bytes.size() >= WIDTH, "internal error: tuple byte form is shorter than its fixed width");
    return decode(bytes, std::index_sequence_for<Ts...>{});
  }

  // An array, not a vector: batch inserts encode one key per pair.
  static std::array<std::byte, WIDTH> as_bytes(const SelfType& item) {
    return encode(item, std::index_sequence_for<Ts...>{});
  }

  // Elements are read only as far as the comparison gets; each side must be
  // long enough for every element it reaches.
  static std::strong_ordering compare(ByteSpan a, ByteSpan b) {
    std::strong_ordering order = std::strong_ordering::equal;
    std::size_t offset = 0;
    // Left fold over the elements, stopping at the first difference.
    (void)((order = compare_element<Ts>(a, b, offset), order == std::strong_ordering::equal) && ...);
    return order;
  }

  static TypeName type_name() {
    std::string name = "(";
    bool first = true;
    bool user_defined = false;
    for (const TypeName& element : {ValueTraits<Ts>::type_name()...}) {
      if (!first) name += ",";
      first = false;
      name += element.name();
      user_defined = user_defined || element.classification() == TypeClassification::UserDefined;
    }
    name += ")";
    return TypeName(std::move(name), user_defined ? TypeClassification::UserDefined : TypeClassification::Internal3,
                    TypeClassification::Internal);
  }

 private:
  template <class T>
  static std::strong_ordering compare_element(ByteSpan a, ByteSpan b, std::size_t& offset) {
    constexpr std::size_t width = detail::fixed_width_of<T>;
    ensure(a.size() >= offset + width && b.size() >= offset + width,
           "internal error: tuple byte form is too short for its elements");
    const std::strong_ordering order = ValueTraits<T>::compare(a.subspan(offset, width), b.subspan(offset, width));
    offset += width;
    return order;
  }

  static constexpr std::array<std::size_t, sizeof...(Ts)> WIDTHS{detail::fixed_width_of<Ts>...};
  static constexpr std::array<std::size_t, sizeof...(Ts)> OFFSETS = [] {
    std::array<std::size_t, sizeof...(Ts)> out{};
    std::size_t at = 0;
    for (std::size_t i = 0; i < out.size(); ++i) {
      out[i] = at;
      at += WIDTHS[i];
    }
    return out;
  }();

  template <std::size_t... I>
  static SelfType decode(ByteSpan bytes, std::index_sequence<I...>) {
    return SelfType(ValueTraits<Ts>::from_bytes(bytes.subspan(OFFSETS[I], WIDTHS[I]))...);
  }

  template <std::size_t I>
  static void encode_element(const SelfType& item, std::array<std::byte, WIDTH>& out) {
    using T = std::tuple_element_t<I, std::tuple<Ts...>>;
    const auto part = ValueTraits<T>::as_bytes(std::get<I>(item));
    const ByteSpan bytes(part);
    ensure(bytes.size() == WIDTHS[I], "internal error: tuple element byte form differs from its fixed width");
    if constexpr (WIDTHS[I] > 0) std::memcpy(out.data() + OFFSETS[I], bytes.data(), WIDTHS[I]);
  }

  template <std::size_t... I>
  static std::array<std::byte, WIDTH> encode(const SelfType& item, std::index_sequence<I...>) {
    std::array<std::byte, WIDTH> out{};
    (encode_element<I>(item, out), ...);
    return out;
  }
};

}  // namespace tarn
