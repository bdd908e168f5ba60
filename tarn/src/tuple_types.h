#pragma once

// Tuple keys: the elements' fixed-width byte forms back to back, compared
// element by element. The engine stores (u64, u32, u64):
//
//   bytes  0-7   first element, u64 little-endian
//   bytes  8-11  second element, u32 little-endian
//   bytes 12-19  third element, u64 little-endian
//
// Persisted name "(u64,u32,u64)", classification Internal3 with legacy
// classification Internal (tables written under the older byte 1 still match).

#include <initializer_list>
#include <tuple>
#include <utility>

#include "types.h"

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

  static ByteVec as_bytes(const SelfType& item) { return encode(item, std::index_sequence_for<Ts...>{}); }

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

  template <std::size_t... I>
  static ByteVec encode(const SelfType& item, std::index_sequence<I...>) {
    const auto parts = std::make_tuple(ValueTraits<Ts>::as_bytes(std::get<I>(item))...);
    return serialize_tuple_elements_fixed({ByteSpan(std::get<I>(parts))...});
  }
};

}  // namespace tarn
