#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

#include <fmt/format.h>

namespace tarn {

// Where a page read may find the page. Writers pass Default; other threads
// pass it only for pages the writer does not hold.
enum class ReadHint : std::uint8_t {
  Default = 0,    // the page may be in the write buffer
  Committed = 1,  // committed data: in the write buffer only if a non-durable commit left it there
  // Committed data that the reader reads once and keeps itself: a cached page
  // is still served, but a page that must be read is not cached.
  CommittedOnce = 2,
};

// The largest page order: a page spans at most 2^20 data pages.
inline constexpr std::uint8_t MAX_MAX_PAGE_ORDER = 20;

// A file byte range [start, end).
struct ByteRange {
  std::uint64_t start;
  std::uint64_t end;
  friend bool operator==(const ByteRange&, const ByteRange&) = default;
};

// The address of a page: a block of 2^page_order data pages of one region,
// starting at data page page_index × 2^page_order.
//
// Packed 64-bit form (stored little-endian in commit slots, B-tree roots,
// branch pages and page lists):
//
//   bits  0-19  page_index (low 20 bits)
//   bits 20-39  region (low 20 bits)
//   bits 40-58  zero
//   bits 59-63  page_order
//
// Decoding keeps only the index bits a page of that order can need
// (mask 0xFFFFF >> order), so an order above 20 decodes with index 0.
// Decoded page numbers come from disk: their order may exceed
// MAX_MAX_PAGE_ORDER, and readers must check it before using the page.
struct PageNumber {
  std::uint32_t region = 0;
  std::uint32_t page_index = 0;
  std::uint8_t page_order = 0;

  constexpr PageNumber() = default;
  constexpr PageNumber(std::uint32_t region_, std::uint32_t page_index_, std::uint8_t page_order_) noexcept
      : region(region_), page_index(page_index_), page_order(page_order_) {}

  // Decodes the packed value.
  static constexpr PageNumber from_le_bytes(std::uint64_t packed) noexcept {
    const auto order = static_cast<std::uint8_t>(packed >> 59);
    const auto region = static_cast<std::uint32_t>((packed >> 20) & 0xFFFFF);
    const auto index = static_cast<std::uint32_t>(packed & (std::uint64_t{0xFFFFF} >> order));
    return PageNumber(region, index, order);
  }
  // Decodes the 8 stored bytes.
  static constexpr PageNumber from_le_bytes(std::span<const std::byte, 8> bytes) noexcept {
    std::uint64_t packed = 0;
    for (std::size_t i = 0; i < 8; ++i) packed |= std::uint64_t{std::to_integer<std::uint8_t>(bytes[i])} << (8 * i);
    return from_le_bytes(packed);
  }

  // The packed value.
  constexpr std::uint64_t packed() const noexcept {
    return (std::uint64_t{page_index} & 0xFFFFF) | ((std::uint64_t{region} & 0xFFFFF) << 20) |
           (std::uint64_t{page_order} << 59);
  }
  // The 8 stored bytes of the packed value.
  constexpr std::array<std::byte, 8> to_le_bytes() const noexcept {
    std::array<std::byte, 8> out{};
    const std::uint64_t value = packed();
    for (std::size_t i = 0; i < 8; ++i) out[i] = static_cast<std::byte>(static_cast<std::uint8_t>(value >> (8 * i)));
    return out;
  }

  // Bytes this page spans: page_size << page_order.
  // REQUIRES: page_order <= MAX_MAX_PAGE_ORDER (else InternalError).
  std::uint64_t page_size_bytes(std::uint64_t page_size) const;

  // The file bytes of this page: page_size << k bytes starting at
  // page_size + region × region_size + region_header_size + index × (page_size << k).
  // REQUIRES: page_order <= MAX_MAX_PAGE_ORDER; an arithmetic overflow is an
  // InternalError, never a wrapped offset.
  ByteRange address_range(std::uint64_t page_size, std::uint64_t region_size,
                          std::uint64_t region_header_size) const;

  friend constexpr bool operator==(const PageNumber&, const PageNumber&) = default;
  friend constexpr auto operator<=>(const PageNumber&, const PageNumber&) = default;
};

}  // namespace tarn

template <>
struct std::hash<tarn::PageNumber> {
  std::size_t operator()(const tarn::PageNumber& page) const noexcept {
    return std::hash<std::uint64_t>{}((std::uint64_t{page.region} << 32) ^ (std::uint64_t{page.page_index} << 5) ^
                                      page.page_order);
  }
};

// Text form used in messages: r{region}.{index}/{order}, e.g. r0.5/0.
template <>
struct fmt::formatter<tarn::PageNumber> : fmt::formatter<std::string_view> {
  template <class Ctx>
  auto format(const tarn::PageNumber& page, Ctx& ctx) const {
    return fmt::format_to(ctx.out(), "r{}.{}/{}", page.region, page.page_index, unsigned{page.page_order});
  }
};
