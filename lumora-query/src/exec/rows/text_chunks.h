#pragma once

// Texts held side by side in chunks rather than as a string each: many
// short texts (names, titles) cost no heap block apiece. A held text stays
// in place until its holder goes.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace lumora_query::exec {

class TextChunks {
 public:
  // Where a held text starts.
  struct Place {
    std::uint32_t chunk = 0;
    std::uint32_t offset = 0;
  };

  // `text` copied after the texts held so far. Chunks double from 4 KiB to
  // 1 MiB (a holder of few texts takes little); a longer text has a chunk of
  // its own.
  Place add(std::string_view text) {
    if (chunks_.empty() || used_ + text.size() > room_) {
      const std::size_t next = chunks_.empty() ? kFirstChunk : std::min(room_ * 2, kMostChunk);
      room_ = std::max(next, text.size());
      chunks_.push_back(std::make_unique_for_overwrite<char[]>(room_));
      used_ = 0;
    }
    const Place place{static_cast<std::uint32_t>(chunks_.size() - 1), static_cast<std::uint32_t>(used_)};
    std::copy(text.begin(), text.end(), chunks_.back().get() + used_);
    used_ += text.size();
    return place;
  }
  std::string_view at(Place place, std::size_t size) const noexcept {
    return std::string_view(chunks_[place.chunk].get() + place.offset, size);
  }

 private:
  static constexpr std::size_t kFirstChunk = std::size_t{4} << 10;
  static constexpr std::size_t kMostChunk = std::size_t{1} << 20;

  std::vector<std::unique_ptr<char[]>> chunks_;
  std::size_t room_ = 0;  // the last chunk's size
  std::size_t used_ = 0;  // and how much of it is taken
};

}  // namespace lumora_query::exec
