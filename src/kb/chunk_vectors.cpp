/*
 * Ranks the stored embedding vectors against a query from memory. Rows come in through load or
 * add, and append sorts them into groups by vector length, interleaving eight rows to a block. In
 * best, four blocks at a time go through block_dots, and each score is offered to a sorted list of
 * at most k rows. A group's ids, squares and blocks share one row number: row r sits in lane r % 8
 * of block r / 8, so they must grow together.
 */
#include "kb/chunk_vectors.hpp"

#include <algorithm>
#include <cmath>

#include "db/connection.hpp"
#include "kb/vector_blob.hpp"

namespace norvala::kb {
namespace {

// Stays a consistent order even with NaN, which plain comparison would not, and upper_bound
// depends on that. Two NaNs, like two equal scores, are settled by id.
bool ranks_before(const ScoredRow& a, const ScoredRow& b) {
  const bool a_nan = std::isnan(a.score);
  const bool b_nan = std::isnan(b.score);
  if (a_nan != b_nan) return b_nan;
  if (!a_nan && a.score != b.score) return a.score > b.score;
  return a.id < b.id;
}

// The k best rows offered so far, best first.
class TopRows {
 public:
  // One slot more than k, since offer inserts the new row before it drops the last.
  explicit TopRows(std::size_t k) : m_k(k) { m_rows.reserve(k + 1); }

  void offer(ScoredRow row) {
    // Once k rows are held, a row that does not beat the worst of them costs one comparison.
    // Reading back() needs k above 0, which best ensures by returning early.
    if (m_rows.size() == m_k && !ranks_before(row, m_rows.back())) return;
    m_rows.insert(std::upper_bound(m_rows.begin(), m_rows.end(), row, ranks_before), row);
    if (m_rows.size() > m_k) m_rows.pop_back();
  }

  std::vector<ScoredRow> take() { return std::move(m_rows); }

 private:
  std::size_t m_k;
  std::vector<ScoredRow> m_rows;
};

}  // namespace

Status ChunkVectors::load(db::Connection& connection) {
  m_groups.clear();
  m_table_rows = 0;
  m_current = false;
  auto rows = NORVALA_TRY(connection.prepare(
      "SELECT id, typeof(source)='text' AND typeof(chunk)='text', embedding FROM kb_chunks ORDER BY id"));
  for (;;) {
    const auto more = rows.step();
    if (!more) return {};
    if (!*more) break;
    ++m_table_rows;
    const auto id = rows.integer(0);
    const auto texts = rows.integer(1);
    const auto blob = rows.blob(2);
    if (!id || !texts || *texts == 0 || !blob) continue;
    append(*id, vector_from_blob(*blob));
  }
  m_current = true;
  return {};
}

void ChunkVectors::add(std::int64_t id, std::span<const float> vector) {
  // While not current, the next load reads the inserted row from the table anyway.
  if (!m_current) return;
  ++m_table_rows;
  append(id, vector);
}

void ChunkVectors::forget() {
  m_groups.clear();
  m_table_rows = 0;
  m_current = false;
}

bool ChunkVectors::has_rows() const {
  return std::any_of(m_groups.begin(), m_groups.end(), [](const Group& group) { return !group.ids.empty(); });
}

// The reference holds only until another group is pushed onto m_groups.
ChunkVectors::Group& ChunkVectors::group_of(std::size_t dim) {
  for (auto& group : m_groups) {
    if (group.dim == dim) return group;
  }
  m_groups.push_back(Group{.dim = dim});
  return m_groups.back();
}

void ChunkVectors::append(std::int64_t id, std::span<const float> vector) {
  Group& group = group_of(vector.size());
  const std::size_t row = group.ids.size();
  // Row 8 gives 8 % 8 = 0, so it opens the second block and takes lane 0. make_unique zeroes the
  // new block, which keeps the lanes not yet filled at zero.
  if (row % kLanes == 0) group.blocks.push_back(std::make_unique<LaneRow[]>(group.dim));
  LaneRow* block = group.blocks.back().get();
  for (std::size_t i = 0; i < vector.size(); ++i) block[i].lanes[row % kLanes] = vector[i];
  group.ids.push_back(id);
  group.squares.push_back(sum_of_squares(vector));
}

std::vector<ScoredRow> ChunkVectors::best(std::span<const float> query, std::size_t k) const {
  if (k == 0) return {};
  TopRows top(k);
  // Entry m is the sum over the first m components, so one pass serves groups of different
  // lengths: a query of 1024 against rows of 768 uses entry 768.
  const std::vector<float> query_squares = running_sums_of_squares(query);

  for (const auto& group : m_groups) {
    const std::size_t m = std::min(query.size(), group.dim);
    const std::size_t block_count = group.blocks.size();
    if (m < group.dim) {
      // A query shorter than these rows: their sums of squares cover too much, so each row is
      // scored whole by the plain loop (a knowledge base of another model; rare and small).
      std::vector<float> row(group.dim);
      for (std::size_t r = 0; r < group.ids.size(); ++r) {
        const LaneRow* block = group.blocks[r / kLanes].get();
        for (std::size_t i = 0; i < group.dim; ++i) row[i] = block[i].lanes[r % kLanes];
        top.offer({group.ids[r], kb_score(query, row)});
      }
      continue;
    }
    std::array<std::array<float, kLanes>, kBlocksPerPass> dots{};
    for (std::size_t first = 0; first < block_count; first += kBlocksPerPass) {
      std::array<const LaneRow*, kBlocksPerPass> blocks{};
      for (std::size_t j = 0; j < kBlocksPerPass; ++j)
        blocks[j] = group.blocks[std::min(first + j, block_count - 1)].get();
      block_dots(blocks, query.data(), m, dots);
      for (std::size_t j = 0; j < kBlocksPerPass && first + j < block_count; ++j) {
        for (std::size_t lane = 0; lane < kLanes; ++lane) {
          const std::size_t r = (first + j) * kLanes + lane;
          // Ends at the last real row: with 10 rows, lane 2 of the second block gives r = 10, and
          // the unused lanes are not offered.
          if (r >= group.ids.size()) break;
          top.offer({group.ids[r], score_from_sums(dots[j][lane], query_squares[m], group.squares[r], m)});
        }
      }
    }
  }
  return top.take();
}

}  // namespace norvala::kb
