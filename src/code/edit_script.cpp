#include "code/edit_script.hpp"

#include <algorithm>
#include <cstdint>
#include <memory>

namespace norvala::code {
namespace {

// dtl stops widening its search after this many snakes and goes on from the point reached on
// the diagonal of the end, which bounds its memory on very different texts; so do we.
constexpr std::size_t kMaxSnakes = 2'000'000;

// Where a snake ended, and the snake its path came from (-1 for none).
struct Snake {
  std::int64_t x;
  std::int64_t y;
  std::int64_t from;
};

}  // namespace

std::vector<CommonRun> common_runs(std::span<const int> old_items, std::span<const int> new_items) {
  // The search runs along the shorter sequence, the new one when both are as long, as dtl's does.
  const bool swapped = old_items.size() >= new_items.size();
  const std::span<const int> a_all = swapped ? new_items : old_items;
  const std::span<const int> b_all = swapped ? old_items : new_items;

  std::vector<CommonRun> runs;
  const auto add_common = [&](std::size_t x, std::size_t y) {
    const std::size_t old_at = swapped ? y : x;
    const std::size_t new_at = swapped ? x : y;
    if (!runs.empty() && runs.back().old_start + runs.back().length == old_at &&
        runs.back().new_start + runs.back().length == new_at) {
      ++runs.back().length;
    } else {
      runs.push_back({old_at, new_at, 1});
    }
  };

  // The furthest row reached on each diagonal and the snake that reached it. Only the diagonals
  // the search has come to are written, so the pages of the others are never touched.
  const std::size_t diagonals = a_all.size() + b_all.size() + 3;
  const auto furthest_rows = std::make_unique_for_overwrite<std::int64_t[]>(diagonals);
  const auto last_snakes = std::make_unique_for_overwrite<std::int64_t[]>(diagonals);
  std::vector<Snake> snakes;
  std::vector<Snake> chain;
  // Where the part still to compare starts: the search starts again from there when it stopped
  // at the cap.
  std::size_t x_done = 0;
  std::size_t y_done = 0;
  for (;;) {
    const std::span<const int> a = a_all.subspan(x_done);
    const std::span<const int> b = b_all.subspan(y_done);
    const auto m = static_cast<std::int64_t>(a.size());
    const auto n = static_cast<std::int64_t>(b.size());
    const std::int64_t delta = n - m;
    // Indexed by diagonal k = y - x, from -(m + 1) to n + 1.
    std::int64_t* const fp = furthest_rows.get() + m + 1;
    std::int64_t* const path = last_snakes.get() + m + 1;
    const auto snake = [&](std::int64_t k, std::int64_t above, std::int64_t below) {
      const std::int64_t from = above > below ? path[k - 1] : path[k + 1];
      std::int64_t y = std::max(above, below);
      std::int64_t x = y - k;
      while (static_cast<std::uint64_t>(x) < a.size() && static_cast<std::uint64_t>(y) < b.size() &&
             a[static_cast<std::size_t>(x)] == b[static_cast<std::size_t>(y)]) {
        ++x;
        ++y;
      }
      path[k] = static_cast<std::int64_t>(snakes.size());
      snakes.push_back({x, y, from});
      return y;
    };
    snakes.clear();
    std::fill(fp - 1, fp + delta + 2, -1);
    std::fill(path - 1, path + delta + 2, -1);
    std::int64_t p = -1;
    do {
      ++p;
      // Each round reaches one diagonal further on either side.
      if (p > 0) {
        fp[-p - 1] = path[-p - 1] = -1;
        fp[delta + p + 1] = path[delta + p + 1] = -1;
      }
      for (std::int64_t k = -p; k <= delta - 1; ++k) fp[k] = snake(k, fp[k - 1] + 1, fp[k + 1]);
      for (std::int64_t k = delta + p; k >= delta + 1; --k) fp[k] = snake(k, fp[k - 1] + 1, fp[k + 1]);
      fp[delta] = snake(delta, fp[delta - 1] + 1, fp[delta + 1]);
    } while (fp[delta] != n && snakes.size() < kMaxSnakes);

    chain.clear();
    for (std::int64_t r = path[delta]; r != -1; r = snakes[static_cast<std::size_t>(r)].from)
      chain.push_back(snakes[static_cast<std::size_t>(r)]);
    // From one snake's end to the next: a step to its diagonal, then its common items.
    std::int64_t x = 0;
    std::int64_t y = 0;
    for (auto end = chain.rbegin(); end != chain.rend(); ++end) {
      while (x < end->x || y < end->y) {
        if (end->y - end->x > y - x) {
          ++y;
        } else if (end->y - end->x < y - x) {
          ++x;
        } else {
          add_common(x_done + static_cast<std::size_t>(x), y_done + static_cast<std::size_t>(y));
          ++x;
          ++y;
        }
      }
    }
    if (x >= m && y >= n) return runs;
    x_done += static_cast<std::size_t>(x);
    y_done += static_cast<std::size_t>(y);
  }
}

}  // namespace norvala::code
