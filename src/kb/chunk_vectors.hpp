#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "kb/similarity.hpp"
#include "util/result.hpp"

namespace norvala::db {
class Connection;
}

namespace norvala::kb {

struct ScoredRow {
  std::int64_t id = 0;
  float score = 0.0f;
};

// The stored vectors of `kb_chunks`, decoded once and kept with each row's sum of squares, so a
// search reads no row but the few it keeps. Every write to the table goes through the knowledge
// base, which keeps this in step or lets it go. Used only under the database lock.
class ChunkVectors {
 public:
  // Whether this holds the table as it is.
  bool current() const { return m_current; }
  // Reads every row anew, in id order, leaving out rows that are not two texts and a blob. A scan
  // that fails part way keeps the rows read so far for this search and is read again next time.
  // The error is that of preparing the query.
  Status load(db::Connection& connection);
  // A row just inserted, whose id is above every stored one. Ignored unless current.
  void add(std::int64_t id, std::span<const float> vector);
  // The table changed otherwise: read again before the next search.
  void forget();

  // Rows of the table, the unreadable ones too; known only while current.
  std::uint64_t table_rows() const { return m_table_rows; }
  bool has_rows() const;
  // The k best rows for the query, best first: higher scores first, a score that is not a number
  // last, equal scores by ascending id.
  std::vector<ScoredRow> best(std::span<const float> query, std::size_t k) const;

 private:
  // Rows of one length, kLanes to a block; a block's unused lanes are zero.
  struct Group {
    std::size_t dim = 0;
    std::vector<std::int64_t> ids;
    std::vector<float> squares;
    std::vector<std::unique_ptr<LaneRow[]>> blocks;
  };

  Group& group_of(std::size_t dim);
  void append(std::int64_t id, std::span<const float> vector);

  std::vector<Group> m_groups;
  std::uint64_t m_table_rows = 0;
  bool m_current = false;
};

}  // namespace norvala::kb
