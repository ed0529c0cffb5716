// Code tool calls in a chat turn with a code root, against a scripted fake model server.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "chat/chat_opts.hpp"
#include "chat/chat_turn.hpp"
#include "code/version_store.hpp"
#include "db/chats.hpp"
#include "db/connection.hpp"
#include "db/messages.hpp"
#include "state/app_state.hpp"
#include "support/event_recorder.hpp"
#include "support/fake_model_server.hpp"
#include "support/state_parts.hpp"
#include "support/temp_dir.hpp"
#include "tools/confirmations.hpp"
#include "util/files.hpp"

namespace norvala::chat {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using testing::FakeAnswer;

// Answers each confirmation as it is asked, as the user would.
class AnsweringHost : public testing::EventRecorder {
 public:
  // Runs inside the emit call, so the answer is given before emit returns. That needs the id to be
  // pending by the time the event is sent.
  void emit(std::string_view event, std::string_view target, std::string payload_json) override {
    std::string id;
    // The id is taken first because the payload is moved away on the next line. It stays empty for
    // other events, which are just recorded.
    if (event == "tool-confirm") id = Json::parse(payload_json).at("id");
    EventRecorder::emit(event, target, std::move(payload_json));
    if (!id.empty()) pending->answer(id, approve);
  }

  std::shared_ptr<tools::PendingConfirmations> pending;
  bool approve = true;
};

Json call_of(std::string name, Json args) {
  return {{"function", {{"name", std::move(name)}, {"arguments", std::move(args)}}}};
}

// A file that cannot be read also gives an empty text, so an empty result does not prove that the
// file exists.
std::string file_bytes(const fs::path& path) { return util::read_file(path, util::no_size_limit).value_or(""); }

class CodeTools : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(testing::open_state_parts(m_state, {.database = m_dir.path() / "norvala.db", .http = true}));
    m_state.settings.ollama_url = m_server.url();
    m_state.pending_confirmations = std::make_shared<tools::PendingConfirmations>();
    // Host and state must share one object; otherwise the host's answers would not reach the turn
    // that waits for them.
    m_host.pending = m_state.pending_confirmations;
    m_state.app_handle = &m_host;
    m_server.set_models({{.name = "m1"}});
    ASSERT_TRUE(db::create_chat(*m_state.db, "New chat", std::nullopt, std::nullopt));
    fs::create_directories(project());
  }

  fs::path project() const { return m_dir.path() / "project"; }

  // Binary mode keeps line ends as given, so diffs and sizes can be compared exactly.
  void put(const fs::path& rel, const std::string& bytes) {
    fs::create_directories((project() / rel).parent_path());
    std::ofstream(project() / rel, std::ios::binary) << bytes;
  }

  // Runs one turn whose single round makes these calls; answers the tool results in order.
  std::vector<Json> run_calls(const Json& calls, bool with_root = true) {
    // The second answer makes no calls and so ends the turn. A test may run this several times;
    // each run scripts its answers anew.
    m_server.script_chat({FakeAnswer{.content = {"A"}, .tool_calls = calls}, FakeAnswer{.content = {"B"}}});
    Json opts = {{"model", "m1"}};
    if (with_root) opts["code_root"] = project().string();
    auto read = read_chat_opts(opts);
    EXPECT_TRUE(read) << read.error();
    EXPECT_TRUE(chat_send(m_state, 1, "Привет", {}, *read));
    // Runs share chat 1, so the last row is the assistant's answer of this run, and its meta holds
    // the tool records.
    const auto stored = db::load_messages(*m_state.db, 1).value();
    std::vector<Json> records;
    for (const auto& record : stored.back().meta["tools"]) records.push_back(record);
    return records;
  }

  // Keeps just the result texts, for tests that do not look at arguments or the ok mark.
  std::vector<std::string> results(const Json& calls, bool with_root = true) {
    std::vector<std::string> texts;
    for (const auto& record : run_calls(calls, with_root)) texts.push_back(record["result"]);
    return texts;
  }

  testing::TempDir m_dir;
  testing::FakeModelServer m_server;
  AnsweringHost m_host;
  state::AppState m_state;
};

TEST_F(CodeTools, TreeSearchAndRead) {
  // The project folder exists but is empty, and both tools answer with a text of their own instead
  // of an empty result.
  EXPECT_EQ(results(Json::array({call_of("code_tree", Json::object()), call_of("code_search", {{"query", "x"}})})),
            (std::vector<std::string>{"(проект пуст)", "Ничего не найдено"}));

  put("src/main.py", "  Print(x)\n");
  put("README.md", "x");
  // The limit counts characters, not bytes: 39,999 letters and one two-byte "ж" are 40,001 bytes
  // but 40,000 characters, and the file comes back whole. The next file has one character more and
  // is cut to 40,000 with a mark.
  put("exact.txt", std::string(39'999, 'a') + "ж");
  put("over.txt", std::string(40'000, 'a') + "ж");
  const auto texts = results(Json::array({
      call_of("code_tree", Json::object()),
      call_of("code_search", {{"query", "PRINT"}}),
      call_of("code_read_file", {{"path", "exact.txt"}}),
      call_of("code_read_file", {{"path", "over.txt"}}),
      call_of("code_read_file", {{"path", "../x"}}),
      call_of("code_list", Json::object()),
  }));
  ASSERT_EQ(texts.size(), 6u);
  // Folders come before files, and names sort without regard to case: README.md stands after
  // over.txt.
  EXPECT_EQ(texts[0], "src/\n  main.py\nexact.txt\nover.txt\nREADME.md");
  // The search ignores case too, and the line's leading spaces are trimmed.
  EXPECT_EQ(texts[1], "src/main.py:1: Print(x)");
  EXPECT_EQ(texts[2], std::string(39'999, 'a') + "ж");
  EXPECT_EQ(texts[3], std::string(40'000, 'a') + "…\n[файл обрезан]");
  EXPECT_EQ(texts[4], "Ошибка: Путь вне проекта: ../x");
  EXPECT_EQ(texts[5], "Ошибка: Неизвестный инструмент code_list");

  std::vector<std::string> statuses;
  for (const auto& event : m_host.events_named("chat-tool")) statuses.push_back(event.json()["status"]);
  // Two turns with 2 and 6 calls, each call with a running and a closing event: 8 times 2 is 16.
  EXPECT_EQ(statuses.size(), 16u);
  EXPECT_EQ(statuses.back(), "error");
}

TEST_F(CodeTools, WritesShowTheirDiffAndAnnounceTheChange) {
  put("old.txt", "a\n");
  const auto records = run_calls(Json::array({
      call_of("code_write_file", {{"path", "new.txt"}, {"content", "x\n"}}),
      call_of("code_write_file", {{"path", "old.txt"}, {"content", "b\n"}}),
      call_of("code_write_file", {{"path", "../escape.txt"}, {"content", "y\n"}}),
  }));
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0]["result"], "Записано: new.txt (прежняя версия сохранена в истории)");
  EXPECT_EQ(records[0]["ok"], true);
  EXPECT_EQ(records[1]["result"], "Записано: old.txt (прежняя версия сохранена в истории)");
  EXPECT_EQ(records[2]["result"], "Ошибка: Путь вне проекта: ../escape.txt");
  EXPECT_EQ(records[2]["ok"], false);
  EXPECT_EQ(file_bytes(project() / "new.txt"), "x\n");
  EXPECT_EQ(file_bytes(project() / "old.txt"), "b\n");
  EXPECT_FALSE(fs::exists(m_dir.path() / "escape.txt"));
  // One version, the text from before the write, was kept for old.txt.
  EXPECT_EQ(code::list_versions(project().string(), "old.txt").size(), 1u);

  std::vector<Json> asked;
  for (const auto& event : m_host.events_named("tool-confirm")) asked.push_back(event.json());
  ASSERT_EQ(asked.size(), 3u);
  EXPECT_EQ(asked[0]["tool"], "code_write");
  // The range -0,0 stands for a file with no lines yet. In the unified format a count of 1 is left
  // out, hence +1.
  EXPECT_EQ(asked[0]["details"], "Новый файл: new.txt\n\n--- a/new.txt\n+++ b/new.txt\n@@ -0,0 +1 @@\n+x\n");
  EXPECT_EQ(asked[1]["details"], "Изменения в old.txt\n\n--- a/old.txt\n+++ b/old.txt\n@@ -1 +1 @@\n-a\n+b\n");
  EXPECT_EQ(std::string(asked[2]["details"]).rfind("Новый файл: ../escape.txt\n\n--- a/../escape.txt", 0), 0u);

  std::vector<Json> changed;
  for (const auto& event : m_host.events_named("code-changed")) changed.push_back(event.json());
  // Only the two writes that went through are announced, in call order.
  EXPECT_EQ(changed, (std::vector<Json>{{{"path", "new.txt"}}, {{"path", "old.txt"}}}));
}

TEST_F(CodeTools, ARefusedWriteChangesNothingAndALongDiffIsCut) {
  m_host.approve = false;
  // The file exists but is empty, and the question below still calls it a new file.
  put("big.txt", "");
  std::string content;
  // The lines add up to 48,890 bytes, far past the 20,000 that the diff may take.
  for (int i = 0; i < 5'000; ++i) content += "line " + std::to_string(i) + "\n";
  const auto records = run_calls(Json::array({call_of("code_write_file", {{"path", "big.txt"}, {"content", content}})}));
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0]["result"], "Ошибка: Пользователь не принял изменения");
  EXPECT_EQ(file_bytes(project() / "big.txt"), "");
  EXPECT_TRUE(m_host.events_named("code-changed").empty());
  const std::string details = m_host.events_named("tool-confirm").at(0).json()["details"];
  EXPECT_TRUE(details.starts_with("Новый файл: big.txt\n\n--- a/big.txt"));
  EXPECT_TRUE(details.ends_with("\n… (обрезано)"));
  // The limit applies to the diff alone; heading and mark come on top. The diff is plain ASCII
  // here, so characters and bytes count the same.
  EXPECT_EQ(details.size(), std::string("Новый файл: big.txt\n\n").size() + 20'000 + std::string("\n… (обрезано)").size());
}

TEST_F(CodeTools, CommandsAskFirstAndReportTheirExitCode) {
  const auto texts = results(Json::array({call_of("code_run", {{"command", "echo out; echo err >&2; exit 1"}})}));
  // The exit code comes first, then standard output, a line break and standard error. A command
  // that ends with 1 still reports its output.
  EXPECT_EQ(texts, (std::vector<std::string>{"Код выхода: 1\nout\n\nerr\n"}));
  EXPECT_EQ(m_host.events_named("tool-confirm").at(0).json()["details"],
            "Команда в папке проекта:\necho out; echo err >&2; exit 1");
  EXPECT_EQ(m_host.events_named("tool-confirm").at(0).json()["tool"], "code_run");

  m_host.approve = false;
  // The command would leave a file in the project folder, so its absence shows that nothing ran.
  EXPECT_EQ(results(Json::array({call_of("code_run", {{"command", "touch ran"}})})),
            (std::vector<std::string>{"Ошибка: Пользователь отклонил команду"}));
  EXPECT_FALSE(fs::exists(project() / "ran"));
}

TEST_F(CodeTools, WithoutACodeRootTheExecutorAnswers) {
  // Without a code root the code tools are not known, and the call fails like one to a made-up
  // name.
  EXPECT_EQ(results(Json::array({call_of("code_tree", Json::object())}), false),
            (std::vector<std::string>{"Ошибка: Неизвестный инструмент code_tree"}));
}

}  // namespace
}  // namespace norvala::chat
