/*
 * Computes cosine similarity, either for one row in kb_score or for 32 rows a pass in block_dots,
 * whose callers bring the sums of squares ready made. Both ways end in score_from_sums. Float
 * addition depends on its order, so regrouping a sum could change the last bits of a score and
 * with them the ranking.
 */
#include "kb/similarity.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace norvala::kb {
namespace {

using Lanes = float __attribute__((vector_size(sizeof(float) * kLanes)));

}  // namespace

float score_from_sums(float dot, float query_squares, float row_squares, std::size_t m) {
  // Prevents a division by zero. Components so small that their squares underflow to 0 count as no
  // length too.
  if (m == 0 || query_squares == 0.0f || row_squares == 0.0f) return 0.0f;
  // For (3, 4) and (4, 3) the dot is 24 and both sums are 25, so the score is 24 / (5 * 5) = 0.96.
  return dot / (std::sqrt(row_squares) * std::sqrt(query_squares));
}

float sum_of_squares(std::span<const float> vector) {
  float sum = 0.0f;
  for (const float value : vector) sum += value * value;
  return sum;
}

std::vector<float> running_sums_of_squares(std::span<const float> vector) {
  std::vector<float> sums(vector.size() + 1, 0.0f);
  // The vector (3, 4) gives 0, 9, 25: one entry more than it has components.
  for (std::size_t i = 0; i < vector.size(); ++i) sums[i + 1] = sums[i] + vector[i] * vector[i];
  return sums;
}

float kb_score(std::span<const float> query, std::span<const float> row) {
  const std::size_t m = std::min(query.size(), row.size());
  float dot = 0.0f;
  float query_squares = 0.0f;
  float row_squares = 0.0f;
  for (std::size_t i = 0; i < m; ++i) {
    dot += query[i] * row[i];
    query_squares += query[i] * query[i];
    row_squares += row[i] * row[i];
  }
  return score_from_sums(dot, query_squares, row_squares, m);
}

// Memory bound at large sizes; the four independent sums keep the adder busy meanwhile.
__attribute__((target_clones("avx", "default"))) void block_dots(
    const std::array<const LaneRow*, kBlocksPerPass>& blocks, const float* query, std::size_t m,
    std::array<std::array<float, kLanes>, kBlocksPerPass>& dots) {
  // Each sum holds the dots of one block's eight rows, one per lane.
  Lanes sum0{}, sum1{}, sum2{}, sum3{};
  const LaneRow* b0 = blocks[0];
  const LaneRow* b1 = blocks[1];
  const LaneRow* b2 = blocks[2];
  const LaneRow* b3 = blocks[3];
  for (std::size_t i = 0; i < m; ++i) {
    const float v = query[i];
    // The same component goes into all eight lanes, so this list has to match kLanes; lanes left
    // out would be zero.
    const Lanes q = {v, v, v, v, v, v, v, v};
    Lanes r0, r1, r2, r3;
    std::memcpy(&r0, b0[i].lanes.data(), sizeof(Lanes));
    std::memcpy(&r1, b1[i].lanes.data(), sizeof(Lanes));
    std::memcpy(&r2, b2[i].lanes.data(), sizeof(Lanes));
    std::memcpy(&r3, b3[i].lanes.data(), sizeof(Lanes));
    sum0 = sum0 + q * r0;
    sum1 = sum1 + q * r1;
    sum2 = sum2 + q * r2;
    sum3 = sum3 + q * r3;
  }
  std::memcpy(dots[0].data(), &sum0, sizeof(Lanes));
  std::memcpy(dots[1].data(), &sum1, sizeof(Lanes));
  std::memcpy(dots[2].data(), &sum2, sizeof(Lanes));
  std::memcpy(dots[3].data(), &sum3, sizeof(Lanes));
}

}  // namespace norvala::kb
