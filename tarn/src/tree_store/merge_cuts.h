// How the sorted-merge insert cuts a list of items into pages.

#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace tarn {

// [begin, end) of a list cut into pages.
struct Cut {
  std::size_t begin;
  std::size_t end;
};

// Cuts items of `sizes` into pages of at most `limit` bytes after `header`,
// each of at most `max_items` items (a single item always fits, however
// large; `alone` ones never share). `fill_up` fills
// each page before the next; otherwise the pages share the bytes about
// evenly, so that later inserts find room in each.
std::vector<Cut> cut_evenly(std::span<const std::size_t> sizes, std::span<const std::uint8_t> alone, std::size_t header,
                            std::size_t limit, std::size_t max_items, std::size_t min_items, bool fill_up);

// cut_evenly's cuts of `n` items of `size` bytes each (size > 0, none
// alone), found per page rather than per item.
std::vector<Cut> cut_uniform(std::size_t n, std::size_t size, std::size_t header, std::size_t limit,
                             std::size_t max_items, std::size_t min_items, bool fill_up);

}  // namespace tarn
