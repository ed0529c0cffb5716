#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <vector>

namespace norvala::kb {

// The knowledge base's cosine similarity: over the first min(|query|, |row|) components, each sum
// in single precision with one addition after another in component order; 0 when nothing is
// common or either side has no length.
float kb_score(std::span<const float> query, std::span<const float> row);

// The same from its three sums over m components.
float score_from_sums(float dot, float query_squares, float row_squares, std::size_t m);

// Sum of v[i] x v[i] in component order; and the same after each m components, m = 0 to |v|.
float sum_of_squares(std::span<const float> vector);
std::vector<float> running_sums_of_squares(std::span<const float> vector);

// Stored vectors side by side: component i of up to kLanes rows in one LaneRow, so that the rows
// of a block are scored together in vector lanes.
inline constexpr std::size_t kLanes = 8;
struct alignas(32) LaneRow {
  std::array<float, kLanes> lanes;
};

// How many blocks one pass of block_dots reads at once.
inline constexpr std::size_t kBlocksPerPass = 4;

// The dot products of `query`'s first m components with every row of the blocks (each block holds
// at least m LaneRows), into dots[block][lane]. Each row keeps its own order of additions, so a dot
// is bit for bit the one the plain loop gives.
void block_dots(const std::array<const LaneRow*, kBlocksPerPass>& blocks, const float* query, std::size_t m,
                std::array<std::array<float, kLanes>, kBlocksPerPass>& dots);

}  // namespace norvala::kb
