/*
 * Checks the stored memory facts through their two readers: list_memory returns full records
 * newest first and reports unreadable rows, while load_memory_facts returns only the texts oldest
 * first and skips such rows. Inserting, deleting and the JSON form are covered as well.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/memory.hpp"
#include "db_fixture.hpp"

namespace norvala::db {
namespace {

using MemoryTest = testing::DbTest;

// Inserts made this quickly can share one created_at, so the order must hold for equal times too.
// Blank and empty facts are kept as they are.
TEST_F(MemoryTest, ListsNewestFirstWhileThePromptGetsOldestFirst) {
  auto first = insert_memory(db(), "Меня зовут Ира");
  auto second = insert_memory(db(), "  ");
  auto third = insert_memory(db(), "");
  ASSERT_TRUE(first && second && third);
  EXPECT_EQ(*second, *first + 1);

  auto facts = list_memory(db());
  ASSERT_TRUE(facts) << facts.error();
  ASSERT_EQ(facts->size(), 3u);
  EXPECT_EQ((*facts)[0].id, *third);
  EXPECT_EQ((*facts)[2].content, "Меня зовут Ира");
  EXPECT_GT((*facts)[2].created_at, 0);
  EXPECT_EQ(load_memory_facts(db()), (std::vector<std::string>{"Меня зовут Ира", "  ", ""}));
}

TEST_F(MemoryTest, RowsAreWrittenWithTheirKeysInRecordOrder) {
  EXPECT_EQ(memory_to_json({{2, "a \"b\"", 20}, {1, "я", 10}}),
            R"([{"id":2,"content":"a \"b\"","created_at":20},{"id":1,"content":"я","created_at":10}])");
  EXPECT_EQ(memory_to_json({}), "[]");
}

// A new id is one above the highest stored: with 1 and 2 present and 2 deleted, the next fact is 2
// again.
TEST_F(MemoryTest, DeleteIgnoresUnknownIdsAndTheHighestIdCanComeBack) {
  auto first = insert_memory(db(), "a");
  auto second = insert_memory(db(), "b");
  ASSERT_TRUE(first && second);
  ASSERT_TRUE(delete_memory(db(), 999));
  ASSERT_TRUE(delete_memory(db(), *second));
  auto again = insert_memory(db(), "c");
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(*again, *second);
  EXPECT_EQ(load_memory_facts(db()), (std::vector<std::string>{"a", "c"}));
}

TEST_F(MemoryTest, AnUnreadableRowFailsTheListButNotThePrompt) {
  ASSERT_TRUE(insert_memory(db(), "fine"));
  // The content is a blob instead of text, which makes this row unreadable.
  exec("INSERT INTO memory(content,created_at) VALUES(X'00',1)");
  EXPECT_FALSE(list_memory(db()));
  EXPECT_EQ(load_memory_facts(db()), std::vector<std::string>{"fine"});
}

}  // namespace
}  // namespace norvala::db
