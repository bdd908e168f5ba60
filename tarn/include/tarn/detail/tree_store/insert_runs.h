#pragma once

// What a tree's writer remembers of keys inserted in a row: per leaf page,
// the position where the next key of an ascending run would go and how many
// keys the run has put there in a row. An index's new ids arrive so, between
// other keys of the same tree; a long run splits a full leaf at the
// insertion point, so that the leaves it leaves behind are full instead of
// evened out with a neighbour again and again or split in halves.
//
// Only a hint, kept for a few pages at a time: a stale entry (a page freed
// and reused, positions shifted by a removal) at worst picks another valid
// split of a full leaf.

#include <array>
#include <cstddef>
#include <optional>
#include <utility>

#include "tarn/detail/base/base.h"
#include "tarn/detail/page_store/base.h"

namespace tarn {

class InsertRuns {
 public:
  // Keys in a row after which a run splits full leaves at the insertion point.
  static constexpr std::size_t kLongRun = 16;

  // The run of the key going to `position` of `page`: its length so far, 0
  // when it continues none.
  std::size_t continued_at(PageNumber page, std::size_t position) const {
    const Run* run = find(page);
    return run && run->next_position == position ? run->length : 0;
  }

  // Notes a key put at `position` of `page` that continued a run of
  // `length` keys (0: none). Another key keeps a long run of the page,
  // only moving its next position when it went in before it.
  void inserted(PageNumber page, std::size_t position, std::size_t length) {
    Run* run = find(page);
    if (!run) {
      take_slot(page, position + 1, length + 1);
    } else if (length > 0 || run->length < kLongRun) {
      *run = Run{page, position + 1, length + 1};
    } else if (position < run->next_position) {
      ++run->next_position;
    }
  }

  // The run goes on at `position` of `page` (a page it just split off).
  void moved(PageNumber page, std::size_t position, std::size_t length) {
    if (Run* run = find(page)) {
      *run = Run{page, position, length};
    } else {
      take_slot(page, position, length);
    }
  }

 private:
  struct Run {
    PageNumber page;
    std::size_t next_position = 0;
    std::size_t length = 0;  // 0: a free slot
  };

  const Run* find(PageNumber page) const {
    for (const Run& run : runs_) {
      if (run.length > 0 && run.page == page) return &run;
    }
    return nullptr;
  }
  Run* find(PageNumber page) { return const_cast<Run*>(std::as_const(*this).find(page)); }

  // The shortest run gives way, unless all are long: the few long runs of
  // a writer stay however many keys land elsewhere, and short ones come and go.
  void take_slot(PageNumber page, std::size_t next_position, std::size_t length) {
    Run* shortest = &runs_[0];
    for (Run& run : runs_) {
      if (run.length < shortest->length) shortest = &run;
    }
    if (shortest->length < kLongRun || shortest->length <= length) *shortest = Run{page, next_position, length};
  }

  std::array<Run, 8> runs_{};
};

// The leaf that the last insert through a tree handle put its new key into
// without changing the tree's shape: a key after `last_key` and not above
// `upper` (none: no bound) belongs to the same leaf, so the next key of an
// ascending stream goes in without a descent while the leaf has room. Any
// other change of the tree must forget it.
struct LastInsertLeaf {
  PageNumber page;
  ByteVec last_key;
  std::optional<ByteVec> upper;
};

}  // namespace tarn
