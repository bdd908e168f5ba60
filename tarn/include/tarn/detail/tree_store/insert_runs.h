#pragma once

// What a tree's writer remembers of keys inserted in a row: per leaf page,
// the position where the next key of an ascending run would go and how many
// keys the run has put there in a row. An index's new ids arrive so, between
// other keys of the same tree; a long run splits a full leaf at the
// insertion point, so that the leaves it leaves behind are full instead of
// evened out with a neighbour again and again or split in halves.
//
// Only a hint: a stale entry (a page freed and reused, positions shifted by
// a removal) at worst picks another valid split of a full leaf.

#include <cstddef>
#include <optional>
#include <unordered_map>

#include "tarn/detail/page_store/base.h"

namespace tarn {

class InsertRuns {
 public:
  struct Run {
    std::size_t next_position;
    std::size_t length;
  };

  // Keys in a row after which a run splits full leaves at the insertion point.
  static constexpr std::size_t kLongRun = 16;

  // The run of the key going to `position` of `page`: its length so far, 0
  // when it continues none.
  std::size_t continued_at(PageNumber page, std::size_t position) const {
    const auto found = runs_.find(page);
    return found != runs_.end() && found->second.next_position == position ? found->second.length : 0;
  }

  // Notes a key put at `position` of `page` that continued a run of
  // `length` keys (0: none). Another key keeps a long run of the page,
  // only moving its next position when it went in before it.
  void inserted(PageNumber page, std::size_t position, std::size_t length) {
    if (runs_.size() >= kMaxPages) runs_.clear();
    auto [entry, added] = runs_.try_emplace(page, Run{position + 1, length + 1});
    if (added || length > 0 || entry->second.length < kLongRun) {
      entry->second = Run{position + 1, length + 1};
    } else if (position < entry->second.next_position) {
      ++entry->second.next_position;
    }
  }

  // The run goes on at `position` of `page` (a page it just split off).
  void moved(PageNumber page, std::size_t position, std::size_t length) {
    if (runs_.size() >= kMaxPages) runs_.clear();
    runs_.insert_or_assign(page, Run{position, length});
  }

 private:
  static constexpr std::size_t kMaxPages = 1024;  // a bound on the memory of the hint
  std::unordered_map<PageNumber, Run> runs_;
};

}  // namespace tarn
