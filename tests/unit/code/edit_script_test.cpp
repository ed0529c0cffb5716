#include "code/edit_script.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include <dtl/dtl.hpp>

namespace norvala::code {
namespace {

// The unchanged items of dtl's script, as runs: the diffs always read as dtl wrote them.
std::vector<CommonRun> dtl_runs(const std::vector<int>& old_items, const std::vector<int>& new_items) {
  dtl::Diff<int> diff(old_items, new_items);
  diff.compose();
  std::vector<CommonRun> runs;
  std::size_t old_at = 0;
  std::size_t new_at = 0;
  for (const auto& step : diff.getSes().getSequence()) {
    if (step.second.type == dtl::SES_ADD) {
      ++new_at;
    } else if (step.second.type == dtl::SES_DELETE) {
      ++old_at;
    } else {
      if (!runs.empty() && runs.back().old_start + runs.back().length == old_at &&
          runs.back().new_start + runs.back().length == new_at) {
        ++runs.back().length;
      } else {
        runs.push_back({old_at, new_at, 1});
      }
      ++old_at;
      ++new_at;
    }
  }
  return runs;
}

class Items {
 public:
  explicit Items(std::uint64_t seed) : m_seed(seed) {}
  int below(int bound) {
    m_seed = m_seed * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<int>((m_seed >> 33) % static_cast<std::uint64_t>(bound));
  }

  // `size` items of `kinds` values, and a copy with about `percent` of them dropped or replaced
  // and a few added.
  std::pair<std::vector<int>, std::vector<int>> pair(int size, int kinds, int percent) {
    std::vector<int> old_items;
    std::vector<int> new_items;
    for (int i = 0; i < size; ++i) {
      old_items.push_back(below(kinds));
      const int roll = below(100);
      if (roll < percent / 2) continue;
      new_items.push_back(roll < percent ? below(kinds) : old_items.back());
      if (below(100) < percent / 3) new_items.push_back(below(kinds));
    }
    return {old_items, new_items};
  }

 private:
  std::uint64_t m_seed;
};

// Few kinds make many equally short scripts: the choice among them must be dtl's, the longer
// side old or new, either side empty.
TEST(EditScript, ChoosesAsDtlAmongEquallyShortScripts) {
  Items items(11);
  for (int round = 0; round < 600; ++round) {
    const int size = round % 10 == 0 ? round % 3 : items.below(120);
    const int kinds = 1 + items.below(round % 2 == 0 ? 4 : 40);
    auto [old_items, new_items] = items.pair(size, kinds, items.below(90));
    if (round % 3 == 0) std::swap(old_items, new_items);
    ASSERT_EQ(common_runs(old_items, new_items), dtl_runs(old_items, new_items)) << "round " << round;
  }
  EXPECT_TRUE(common_runs({}, {}).empty());
}

// Two long, very different sequences take the search past its cap: it goes on from the point
// it reached, as dtl's does, instead of growing without bound.
TEST(EditScript, GoesOnPastTheCapAsDtl) {
  Items items(5);
  const auto [old_items, new_items] = items.pair(6'000, 4, 70);
  const auto runs = common_runs(old_items, new_items);
  EXPECT_EQ(runs, dtl_runs(old_items, new_items));
  std::size_t common = 0;
  for (const auto& run : runs) {
    for (std::size_t i = 0; i < run.length; ++i)
      ASSERT_EQ(old_items[run.old_start + i], new_items[run.new_start + i]);
    common += run.length;
  }
  EXPECT_GT(common, 3'000u);
}

}  // namespace
}  // namespace norvala::code
