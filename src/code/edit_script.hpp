#pragma once

#include <cstddef>
#include <span>
#include <vector>

namespace norvala::code {

// Items the two sequences share, `length` of them from old[old_start] and new[new_start].
struct CommonRun {
  std::size_t old_start;
  std::size_t new_start;
  std::size_t length;

  bool operator==(const CommonRun&) const = default;
};

// The unchanged items of a shortest edit script from `old_items` to `new_items`, in order, as
// maximal runs: everything between two runs is deleted or inserted. The script is the one dtl
// (the O(NP) algorithm of Wu, Manber and Myers) chooses among equally short ones, its cap on
// the search included, so diffs read the same as they always have; only its memory is kept
// small, since a diff's cost is mostly the pages it touches.
std::vector<CommonRun> common_runs(std::span<const int> old_items, std::span<const int> new_items);

}  // namespace norvala::code
