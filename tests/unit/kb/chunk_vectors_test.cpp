/*
 * Checks the ranking of stored chunk vectors against a plain reference. The fixture's `insert`
 * puts a row in a real database and a copy in `m_stored`; `best` then asks the code under test,
 * while `plain_best` scores, sorts and cuts the copies itself. Both lists must agree in ids and in
 * the exact bits of the scores. Access to the shared state happens under `db_mutex`, and the
 * vectors are loaded again when they are no longer current.
 */
#include "kb/chunk_vectors.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <mutex>
#include <random>

#include "kb/chunk_store.hpp"
#include "kb/search.hpp"
#include "kb/similarity.hpp"
#include "kb_fixture.hpp"

namespace norvala::kb {
namespace {

using test::KbStateTest;

std::vector<float> random_vector(std::mt19937& random, std::size_t dim) {
  std::normal_distribution<float> normal;
  std::vector<float> v(dim);
  for (auto& x : v) x = normal(random);
  return v;
}

class ChunkVectorsTest : public KbStateTest {
 protected:
  // If the insert fails, ASSERT_TRUE leaves before the push, so `m_stored[i]` stays the row with
  // id i + 1, the numbering `plain_best` relies on.
  void insert(std::vector<float> vector) {
    std::lock_guard lock(m_state.db_mutex);
    ASSERT_TRUE(insert_chunk(m_state, "s", "c" + std::to_string(m_stored.size()), vector));
    m_stored.push_back(std::move(vector));
  }

  // What the plain loop over the rows in id order, a stable sort and the cut give.
  std::vector<ScoredRow> plain_best(std::span<const float> query, std::size_t k) const {
    std::vector<ScoredRow> rows;
    for (std::size_t i = 0; i < m_stored.size(); ++i)
      rows.push_back({static_cast<std::int64_t>(i + 1), kb_score(query, m_stored[i])});
    std::stable_sort(rows.begin(), rows.end(), [](const ScoredRow& a, const ScoredRow& b) {
      // With `>` alone a NaN would tie with every number and the order would not be a valid one
      // for sorting. Two NaNs still compare equal, so the stable sort keeps them in id order.
      if (std::isnan(a.score) != std::isnan(b.score)) return std::isnan(b.score);
      return a.score > b.score;
    });
    rows.resize(std::min(k, rows.size()));
    return rows;
  }

  std::vector<ScoredRow> best(std::span<const float> query, std::size_t k) {
    std::lock_guard lock(m_state.db_mutex);
    auto& vectors = chunk_vectors(m_state);
    if (!vectors.current()) {
      EXPECT_TRUE(vectors.load(*m_state.db));
    }
    return vectors.best(query, k);
  }

  static void expect_same(const std::vector<ScoredRow>& got, const std::vector<ScoredRow>& expected) {
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].id, expected[i].id) << i;
      // Comparing bits lets a NaN match the same NaN and tells 0.0 from -0.0; comparing floats
      // would do neither.
      EXPECT_EQ(std::bit_cast<std::uint32_t>(got[i].score), std::bit_cast<std::uint32_t>(expected[i].score)) << i;
    }
  }

  std::vector<std::vector<float>> m_stored;
};

TEST_F(ChunkVectorsTest, LanesScoreBitForBitAsThePlainLoop) {
  std::mt19937 random(7);
  // 77 rows: whole passes of four blocks, a partial pass and a partial block.
  for (int i = 0; i < 77; ++i) insert(random_vector(random, 1024));
  for (int q = 0; q < 5; ++q) {
    const auto query = random_vector(random, 1024);
    expect_same(best(query, 77), plain_best(query, 77));
    expect_same(best(query, 6), plain_best(query, 6));
  }
  // Rows added after the load are scored as well, without reading the table again.
  for (int i = 0; i < 5; ++i) insert(random_vector(random, 1024));
  const auto query = random_vector(random, 1024);
  expect_same(best(query, 82), plain_best(query, 82));
}

TEST_F(ChunkVectorsTest, MixedLengthsUseTheCommonComponents) {
  std::mt19937 random(11);
  // The zero-length row and the zero-length query leave no common components at all, and both must
  // still match the reference.
  for (const std::size_t dim : {8u, 5u, 8u, 12u, 0u, 3u, 12u}) insert(random_vector(random, dim));
  for (const std::size_t query_dim : {8u, 3u, 12u, 20u, 0u}) {
    const auto query = random_vector(random, query_dim);
    expect_same(best(query, 7), plain_best(query, 7));
  }
}

TEST_F(ChunkVectorsTest, NotANumberSortsLastAndTiesKeepIdOrder) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  insert({nan, 1.0f});
  insert({1.0f, 0.0f});
  insert({0.0f, 1.0f});
  insert({2.0f, 0.0f});
  // The zero vector must rank as a number: it ties with row 3 at the bottom, and a NaN score would
  // put it after row 1 instead.
  insert({0.0f, 0.0f});
  const std::vector<float> query{1.0f, 0.0f};
  const auto rows = best(query, 5);
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(rows[0].id, 2);
  EXPECT_EQ(rows[1].id, 4);
  EXPECT_EQ(rows[0].score, 1.0f);
  EXPECT_EQ(rows[1].score, 1.0f);
  EXPECT_EQ(rows[2].id, 3);
  EXPECT_EQ(rows[3].id, 5);
  EXPECT_EQ(rows[4].id, 1);
  EXPECT_TRUE(std::isnan(rows[4].score));
}

TEST_F(ChunkVectorsTest, RemovedSourcesAreReadAgain) {
  insert({1.0f, 0.0f});
  {
    std::lock_guard lock(m_state.db_mutex);
    ASSERT_TRUE(insert_chunk(m_state, "other", "x", std::vector<float>{1.0f, 0.0f}));
  }
  const std::vector<float> query{1.0f, 0.0f};
  ASSERT_EQ(best(query, 5).size(), 2u);
  {
    std::lock_guard lock(m_state.db_mutex);
    // Deleting a source that has no rows leaves the loaded vectors current; only the deletion that
    // takes rows away makes the next `best` load again.
    ASSERT_TRUE(delete_source(m_state, "missing"));
    EXPECT_TRUE(chunk_vectors(m_state).current());
    ASSERT_TRUE(delete_source(m_state, "other"));
    EXPECT_FALSE(chunk_vectors(m_state).current());
  }
  const auto rows = best(query, 5);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].id, 1);
}

}  // namespace
}  // namespace norvala::kb
