/*
 * Splits a list of items into consecutive index ranges, one per page, by bytes and item count.
 * Both cutters estimate a page count, cut near equal shares of the total bytes, and start over
 * with one page more when forced cuts exceed the plan. A final step then repairs a last range that
 * is too short. The ranges cover the list in order without gaps, and an empty list gives one empty
 * range.
 */
#include "tree_store/merge_cuts.h"

#include <algorithm>

namespace tarn {

namespace {

// A last page below the least count takes items from the one before.
void even_out_last(std::vector<Cut>& cuts, std::size_t min_items) {
  while (cuts.size() > 1 && cuts.back().end - cuts.back().begin < min_items) {
    Cut& before = cuts[cuts.size() - 2];
    // With min_items 3, ranges of 4 and 1 become 3 and 2; the earlier one then has none to spare,
    // so they merge into one of 5.
    if (before.end - before.begin > min_items) {
      --before.end;
      --cuts.back().begin;
    } else {
      before.end = cuts.back().end;
      cuts.pop_back();
    }
  }
}

}  // namespace

std::vector<Cut> cut_evenly(std::span<const std::size_t> sizes, std::span<const std::uint8_t> alone, std::size_t header,
                            std::size_t limit, std::size_t max_items, std::size_t min_items, bool fill_up) {
  const std::size_t n = sizes.size();
  std::size_t total = 0;
  for (const std::size_t size : sizes) total += size;
  const std::size_t room = limit > header ? limit - header : 1;
  std::size_t pages = std::max<std::size_t>(1, (total + room - 1) / room);
  std::vector<Cut> cuts;
  // If the eighth try still exceeds its plan, its cuts stand.
  for (int attempt = 0; attempt < 8; ++attempt, ++pages) {
    cuts.clear();
    std::size_t done = 0;  // bytes of the items before the open page
    std::size_t bytes = 0;
    std::size_t begin = 0;
    std::size_t boundary = total / pages;
    for (std::size_t i = 0; i < n; ++i) {
      const std::size_t s = sizes[i];
      const std::size_t count = i - begin;
      if (count > 0) {
        const bool must = alone[i] || alone[begin] || count + 1 > max_items || header + bytes + s > limit;
        // An item whose midpoint lies past the boundary opens the next page, provided the open
        // page and the rest of the list each hold min_items.
        const bool even = !fill_up && count >= min_items && done + bytes + s / 2 > boundary && n - i >= min_items;
        if (must || even) {
          cuts.push_back(Cut{begin, i});
          done += bytes;
          bytes = 0;
          begin = i;
          // Derived from the total each time, so rounding does not add up: 100 bytes over 3 pages
          // give 33, 66, 100.
          boundary = total * (cuts.size() + 1) / pages;
        }
      }
      bytes += s;
    }
    cuts.push_back(Cut{begin, n});
    if (fill_up || cuts.size() <= pages) break;
  }
  even_out_last(cuts, min_items);
  return cuts;
}

std::vector<Cut> cut_uniform(std::size_t n, std::size_t size, std::size_t header, std::size_t limit,
                             std::size_t max_items, std::size_t min_items, bool fill_up) {
  const std::size_t total = n * size;
  const std::size_t room = limit > header ? limit - header : 1;
  std::size_t pages = std::max<std::size_t>(1, (total + room - 1) / room);
  // cut_evenly must cut before item `begin + count` once `count` items
  // reach max_items or leave no room for one more.
  const std::size_t by_room = limit > header ? std::max<std::size_t>(1, (limit - header) / size) : 1;
  const std::size_t must_count = std::max<std::size_t>(1, std::min(max_items, by_room));
  // At least 1, so that each cut advances even when min_items is 0.
  const std::size_t least = std::max<std::size_t>(1, min_items);
  std::vector<Cut> cuts;
  for (int attempt = 0; attempt < 8; ++attempt, ++pages) {
    cuts.clear();
    std::size_t begin = 0;
    while (true) {
      std::size_t at = begin + must_count;
      // The test on n keeps n - min_items below from wrapping.
      if (!fill_up && n >= min_items) {
        // The first i with i * size + size / 2 above the boundary.
        const std::size_t boundary = total * (cuts.size() + 1) / pages;
        const std::size_t half = size / 2;
        // Size 10 and boundary 25 give (25 - 5) / 10 + 1 = 3: item 2 has its midpoint exactly at
        // 25 and stays, item 3 is past it.
        const std::size_t past = boundary >= half ? (boundary - half) / size + 1 : 0;
        const std::size_t even = std::max(begin + least, past);
        if (even <= n - min_items) at = std::min(at, even);
      }
      if (at >= n) break;
      cuts.push_back(Cut{begin, at});
      begin = at;
    }
    cuts.push_back(Cut{begin, n});
    if (fill_up || cuts.size() <= pages) break;
  }
  even_out_last(cuts, min_items);
  return cuts;
}

}  // namespace tarn
