/*
 * Checks how ratings of answers are stored, listed, marked as used and cleared. A rating goes to
 * two places: a feedback row that keeps its own copy of the question, answer and model, and the
 * meta JSON of the rated message. The tests change or delete one side and look at the other, to
 * show which parts are copies and which follow the message. Triggers that refuse a write stand in
 * for failures in the middle of an operation.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "db/chats.hpp"
#include "db/feedback.hpp"
#include "db/messages.hpp"
#include "db_fixture.hpp"

namespace norvala::db {
namespace {

// Each test starts with one empty chat, and the helpers add messages to it in order. That order
// matters, because the question of a rated answer is looked up among the messages before it.
class FeedbackTest : public testing::DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    auto id = create_chat(db(), "chat", std::nullopt, std::nullopt);
    ASSERT_TRUE(id) << id.error();
    m_chat = *id;
  }

  std::int64_t message(const std::string& role, const std::string& content,
                       const nlohmann::json& meta = nullptr) {
    auto id = add_message(db(), m_chat, role, content, "", {}, meta);
    EXPECT_TRUE(id) << id.error();
    return id.value_or(0);
  }

  std::string meta_of(std::int64_t id) {
    auto texts = column("SELECT meta FROM messages WHERE id=" + std::to_string(id));
    return texts.empty() ? "<none>" : texts[0];
  }

  std::vector<FeedbackRow> rows() {
    auto listed = list_feedback(db());
    EXPECT_TRUE(listed) << listed.error();
    return listed.value_or(std::vector<FeedbackRow>{});
  }

  std::int64_t m_chat = 0;
};

// The question is the nearest user message before the answer. The other answer in between is
// skipped, and neither the older nor the later question is taken.
TEST_F(FeedbackTest, ARatingKeepsThePairAndWritesTheMeta) {
  message("user", "old question");
  message("user", "вопрос");
  message("assistant", "first answer");
  const auto answer = message("assistant", "ответ", {{"model", "qwen"}, {"tps", 1.5}});
  message("user", "later question");

  ASSERT_TRUE(add_feedback(db(), answer, -1, "плохо"));
  // The rating and comment join the keys already in the meta, and the model and speed stay. The
  // keys come out in alphabetical order.
  EXPECT_EQ(meta_of(answer), R"({"feedback":"плохо","model":"qwen","rating":-1,"tps":1.5})");
  const auto listed = rows();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].model, "qwen");
  EXPECT_EQ(listed[0].rating, -1);
  EXPECT_EQ(listed[0].comment, "плохо");
  EXPECT_EQ(listed[0].question, "вопрос");
  EXPECT_EQ(listed[0].answer, "ответ");
  EXPECT_FALSE(listed[0].used);
  EXPECT_EQ(count("SELECT COUNT(*) FROM feedback WHERE message_id=" + std::to_string(answer) +
                  " AND chat_id=" + std::to_string(m_chat)),
            1);
}

// Everything a second rating could pick up anew is changed in between: the model, the answer and
// the question. The row must keep its id and its first copies, while the meta of the message is
// extended as it stands now, with the second model.
TEST_F(FeedbackTest, RatingAgainKeepsTheRowAndReplacesOnlyRatingCommentAndTime) {
  message("user", "q");
  const auto answer = message("assistant", "a", {{"model", "first-model"}});
  ASSERT_TRUE(add_feedback(db(), answer, 1, ""));
  const auto first = rows().at(0);
  ASSERT_TRUE(mark_feedback_used(db(), {first.id}));
  // A time far in the past makes the new one clearly later, even when both ratings fall within the
  // same second.
  exec("UPDATE feedback SET created_at=5");
  exec("UPDATE messages SET meta='{\"model\":\"second-model\"}', content='changed' WHERE id=" +
       std::to_string(answer));
  exec("UPDATE messages SET content='changed question' WHERE role='user'");

  ASSERT_TRUE(add_feedback(db(), answer, -1, "wrong"));
  const auto listed = rows();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].id, first.id);
  EXPECT_EQ(listed[0].model, "first-model");
  EXPECT_EQ(listed[0].question, "q");
  EXPECT_EQ(listed[0].answer, "a");
  EXPECT_EQ(listed[0].rating, -1);
  EXPECT_EQ(listed[0].comment, "wrong");
  // A new rating also takes back the used mark that was set above.
  EXPECT_FALSE(listed[0].used);
  EXPECT_GT(listed[0].created_at, 5);
  EXPECT_EQ(meta_of(answer), R"({"feedback":"wrong","model":"second-model","rating":-1})");
}

TEST_F(FeedbackTest, MetaThatIsNoObjectIsReplacedAndTheModelMustBeText) {
  struct Case {
    std::string stored_meta;
    std::string model;
    std::string meta_after;
  };
  // Old rating keys are overwritten, and anything that is not a JSON object is dropped as a whole.
  // A model that is a number stays in the meta but gives an empty model in the row. The last case,
  // 70,000 brackets deep, must be handled like any other value that is no object.
  const std::vector<Case> cases{
      {"{}", "", R"({"feedback":"c","rating":3})"},
      {R"({"model":7,"x":[1]})", "", R"({"feedback":"c","model":7,"rating":3,"x":[1]})"},
      {R"({"rating":1,"feedback":"old"})", "", R"({"feedback":"c","rating":3})"},
      {"null", "", R"({"feedback":"c","rating":3})"},
      {"[1,2]", "", R"({"feedback":"c","rating":3})"},
      {"not json", "", R"({"feedback":"c","rating":3})"},
      {std::string(70'000, '[') + std::string(70'000, ']'), "", R"({"feedback":"c","rating":3})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored_meta.substr(0, 40));
    // Leaves the row of the current case as the only one, so the first row listed is the right
    // one.
    exec("DELETE FROM feedback");
    const auto answer = message("assistant", "a");
    // The meta is written with SQL because add_message takes a JSON value and could not store text
    // such as "not json".
    auto update = db().prepare("UPDATE messages SET meta=? WHERE id=?");
    ASSERT_TRUE(update) << update.error();
    ASSERT_TRUE(update->bind_all(c.stored_meta, answer));
    ASSERT_TRUE(update->run());
    ASSERT_TRUE(add_feedback(db(), answer, 3, "c"));
    EXPECT_EQ(meta_of(answer), c.meta_after);
    EXPECT_EQ(rows().at(0).model, c.model);
  }
}

// A user message that comes after the answer must not be taken for its question.
TEST_F(FeedbackTest, AnAnswerWithoutAnEarlierUserMessageHasAnEmptyQuestion) {
  const auto answer = message("assistant", "a");
  message("user", "after");
  ASSERT_TRUE(add_feedback(db(), answer, 1, ""));
  EXPECT_EQ(rows().at(0).question, "");
}

TEST_F(FeedbackTest, AMissingMessageWritesNothing) {
  EXPECT_EQ(add_feedback(db(), 404, 1, "").error(), "Query returned no rows");
  EXPECT_EQ(count("SELECT COUNT(*) FROM feedback"), 0);
}

// The trigger refuses the feedback row. The meta must not show a rating then, so both writes
// succeed or fail together.
TEST_F(FeedbackTest, AFailedFeedbackRowLeavesTheMetaAsItWas) {
  const auto answer = message("assistant", "a", {{"model", "m"}});
  exec(
      "CREATE TRIGGER no_feedback BEFORE INSERT ON feedback BEGIN SELECT RAISE(ABORT,'feedback refused'); "
      "END");
  EXPECT_EQ(add_feedback(db(), answer, 1, "good").error(), "feedback refused");
  EXPECT_EQ(meta_of(answer), R"({"model":"m"})");
  EXPECT_EQ(count("SELECT COUNT(*) FROM feedback"), 0);
}

// The row holds its own texts, so deleting the message and then the whole chat does not remove it.
TEST_F(FeedbackTest, RowsOutliveTheirMessageAndChat) {
  message("user", "q");
  const auto answer = message("assistant", "a");
  ASSERT_TRUE(add_feedback(db(), answer, 1, ""));
  ASSERT_TRUE(delete_message(db(), answer));
  ASSERT_TRUE(delete_chat(db(), m_chat));
  EXPECT_EQ(rows().size(), 1u);
}

TEST_F(FeedbackTest, MarkUsedSkipsUnknownIdsAndClearLeavesTheMeta) {
  message("user", "q");
  std::vector<std::int64_t> ids;
  for (const char* text : {"a", "b", "c"}) {
    const auto answer = message("assistant", text);
    ASSERT_TRUE(add_feedback(db(), answer, 1, ""));
  }
  for (const auto& row : rows()) ids.push_back(row.id);
  // Unknown and negative ids are passed over and a repeated id does no harm. An empty list is
  // accepted as well.
  ASSERT_TRUE(mark_feedback_used(db(), {999, ids[0], -5, ids[2], ids[0]}));
  ASSERT_TRUE(mark_feedback_used(db(), {}));
  std::vector<bool> used;
  for (const auto& row : rows()) used.push_back(row.used);
  EXPECT_EQ(used, (std::vector<bool>{true, false, true}));
  EXPECT_NE(feedback_to_json({rows().at(0)}).find(R"("used":true)"), std::string::npos);

  ASSERT_TRUE(clear_feedback(db()));
  EXPECT_TRUE(rows().empty());
  // Clearing removes the rows only; the three messages still carry the rating in their meta.
  EXPECT_EQ(count(R"(SELECT COUNT(*) FROM messages WHERE meta LIKE '%"rating":1%')"), 3);
}

// Marking is not all or nothing: ids are handled in the order given, and those done before the
// failure stay marked. The older row "a" is therefore passed first and "b", which the trigger
// refuses, second.
TEST_F(FeedbackTest, MarksBeforeAFailureStayMarked) {
  message("user", "q");
  for (const char* text : {"a", "b"}) ASSERT_TRUE(add_feedback(db(), message("assistant", text), 1, ""));
  exec(
      "CREATE TRIGGER no_mark BEFORE UPDATE ON feedback WHEN old.answer='b' BEGIN SELECT RAISE(ABORT,'mark "
      "refused'); END");
  const auto listed = rows();  // b first: newest first
  EXPECT_EQ(mark_feedback_used(db(), {listed[1].id, listed[0].id}).error(), "mark refused");
  EXPECT_EQ(column("SELECT answer FROM feedback WHERE used=1"), std::vector<std::string>{"a"});
}

// The limit counts the entries of the list, not the different ids: 10,000 copies of an unknown id
// pass and 10,001 are refused. The refused list holds a real id, which shows that the length is
// checked before anything is marked.
TEST_F(FeedbackTest, MoreThanTenThousandIdsMarkNone) {
  message("user", "q");
  ASSERT_TRUE(add_feedback(db(), message("assistant", "a"), 1, ""));
  const std::int64_t id = rows().at(0).id;
  EXPECT_TRUE(mark_feedback_used(db(), std::vector<std::int64_t>(10'000, 999)));
  EXPECT_EQ(mark_feedback_used(db(), std::vector<std::int64_t>(10'001, id)).error(),
            "Слишком много id: не больше 10000");
  EXPECT_FALSE(rows().at(0).used);
}

TEST_F(FeedbackTest, ListsTheThousandNewestWithTheirKeysInRecordOrder) {
  // Row i gets i as its id and time, and is used when i is odd. Of 1500 rows the newest thousand
  // are 1500 down to 501, so the first listed is unused and the last is used.
  exec(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<1500) "
      "INSERT INTO feedback(id,message_id,rating,used,created_at) SELECT i,i,1,i%2,i FROM n");
  const auto listed = rows();
  ASSERT_EQ(listed.size(), 1000u);
  EXPECT_EQ(listed.front().id, 1500);
  EXPECT_EQ(listed.back().id, 501);
  EXPECT_EQ(
      feedback_to_json({listed.front(), listed.back()}),
      R"([{"id":1500,"model":"","rating":1,"comment":"","question":"","answer":"","used":false,"created_at":1500},)"
      R"({"id":501,"model":"","rating":1,"comment":"","question":"","answer":"","used":true,"created_at":501}])");
}

}  // namespace
}  // namespace norvala::db
