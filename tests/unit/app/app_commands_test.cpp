#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>

#include "app/dispatcher.hpp"
#include "support/event_recorder.hpp"
#include "support/temp_dir.hpp"
#include "tools/confirmations.hpp"
#include "util/runtime.hpp"

namespace fs = std::filesystem;

namespace {

using norvala::Result;
using norvala::testing::WindowOperation;

struct AppCommands : ::testing::Test {
  AppCommands() {
    state.data_dir = temp.path() / "data";
    fs::create_directories(images());
    state.runtime = std::make_shared<norvala::util::Runtime>();
    state.pending_confirmations = std::make_shared<norvala::tools::PendingConfirmations>();
    state.app_handle = &host;
  }

  fs::path images() const { return state.data_dir / "images"; }

  // Main-thread commands have answered when the dispatcher returns.
  Result<std::string> invoke(const std::string& command, nlohmann::json args) {
    std::optional<Result<std::string>> answer;
    norvala::app::invoke_handler(state, {command, "main", std::move(args), std::nullopt},
                                 [&](Result<std::string> a) { answer = std::move(a); });
    EXPECT_TRUE(answer.has_value()) << command;
    return answer.value_or(norvala::fail("no answer"));
  }

  static void write(const fs::path& path, std::string_view bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  }

  norvala::testing::TempDir temp;
  norvala::testing::EventRecorder host;
  norvala::state::AppState state;
};

TEST_F(AppCommands, CancelTaskSetsOnlyTheExactKey) {
  auto pull = state.cancel_flags.register_key("pull:llama3");
  auto other = state.cancel_flags.register_key("pull:qwen");
  EXPECT_EQ(invoke("cancel_task", {{"key", "Pull:llama3"}}), "null");
  EXPECT_FALSE(pull.cancelled());
  EXPECT_EQ(invoke("cancel_task", {{"key", "pull:llama3"}}), "null");
  EXPECT_EQ(invoke("cancel_task", {{"key", "pull:llama3"}}), "null");
  EXPECT_EQ(invoke("cancel_task", {{"key", "never registered"}}), "null");
  EXPECT_TRUE(pull.cancelled());
  EXPECT_FALSE(other.cancelled());
  EXPECT_EQ(invoke("cancel_task", nlohmann::json::object()).error(),
            "invalid args `key` for command `cancel_task`: command cancel_task missing required key key");
}

TEST_F(AppCommands, CancelBeforeRegistrationDoesNotReachTheLaterTask) {
  EXPECT_EQ(invoke("cancel_task", {{"key", "render"}}), "null");
  auto render = state.cancel_flags.register_key("render");
  EXPECT_FALSE(render.cancelled());
}

TEST_F(AppCommands, ChatStopSetsTheChatsFlag) {
  auto chat5 = state.cancel_flags.register_key(norvala::state::cancel_key::chat(5));
  auto chat6 = state.cancel_flags.register_key(norvala::state::cancel_key::chat(6));
  EXPECT_EQ(invoke("chat_stop", {{"chatId", 5}}), "null");
  EXPECT_EQ(invoke("chat_stop", {{"chatId", 7}}), "null");
  EXPECT_TRUE(chat5.cancelled());
  EXPECT_FALSE(chat6.cancelled());
  EXPECT_EQ(invoke("chat_stop", {{"chatId", "6"}}).error(),
            R"(invalid args `chatId` for command `chat_stop`: invalid type: string "6", expected i64)");
  EXPECT_FALSE(chat6.cancelled());
}

TEST_F(AppCommands, ReadImageFile) {
  const fs::path dir = temp.path();
  write(dir / "photo.JPG", "hi\n");
  write(dir / "empty.png", "");
  write(dir / "photo.jpg.txt", "hi\n");
  write(dir / "noext", "hi\n");
  write(dir / ".png", "hi\n");
  write(dir / "fake.webp", "not an image at all");
  fs::create_directory(dir / "folder.gif");
  struct Case {
    fs::path path;
    Result<std::string> expected;
  };
  const Case cases[] = {
      {dir / "photo.JPG", R"("aGkK")"},
      {dir / "empty.png", R"("")"},
      {dir / "fake.webp", R"("bm90IGFuIGltYWdlIGF0IGFsbA==")"},
      {dir / "photo.jpg.txt", norvala::fail("Это не изображение")},
      {dir / "noext", norvala::fail("Это не изображение")},
      {dir / ".png", norvala::fail("Это не изображение")},
      {dir / "photo.tif", norvala::fail("Это не изображение")},
      {dir / "missing.png", norvala::fail("No such file or directory (os error 2)")},
      {dir / "folder.gif", norvala::fail("Is a directory (os error 21)")},
  };
  for (const auto& c : cases)
    EXPECT_EQ(invoke("read_image_file", {{"path", c.path.string()}}), c.expected) << c.path;
}

TEST_F(AppCommands, ReadImageFileSizeLimitIs25MiB) {
  const fs::path exact = temp.path() / "exact.bmp";
  const fs::path over = temp.path() / "over.bmp";
  write(exact, "");
  write(over, "");
  fs::resize_file(exact, 26'214'400);
  fs::resize_file(over, 26'214'401);
  auto answer = invoke("read_image_file", {{"path", exact.string()}});
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->size(), 26'214'400 / 3 * 4 + 4 + 2);  // base64 of 26214400 bytes, quoted
  EXPECT_EQ(invoke("read_image_file", {{"path", over.string()}}).error(), "Изображение больше 25 МБ");
}

TEST_F(AppCommands, ReadImageB64ReadsOnlyChatImages) {
  write(images() / "1_0.png", "hi\n");
  write(state.data_dir / "norvala.db", "secret");
  fs::create_directories(state.data_dir / "images2");
  write(state.data_dir / "images2" / "x.png", "hi\n");
  write(temp.path() / "outside.png", "secret");
  fs::create_symlink(temp.path() / "outside.png", images() / "link.png");
  fs::create_directory_symlink(temp.path(), images() / "linkdir");
  write(images() / "inner.png", "ok");
  fs::create_symlink(images() / "inner.png", images() / "inner_link.png");

  const std::string images_text = images().string();
  const Result<std::string> refused = norvala::fail("Недопустимый путь");
  struct Case {
    std::string path;
    Result<std::string> expected;
  };
  const Case cases[] = {
      {images_text + "/1_0.png", R"("aGkK")"},
      {images_text + "//./1_0.png", R"("aGkK")"},
      {images_text + "/inner_link.png", R"("b2s=")"},
      {images_text + "/../norvala.db", refused},
      {images_text + "/../images/1_0.png", refused},
      {(state.data_dir / "norvala.db").string(), refused},
      {(state.data_dir / "images2" / "x.png").string(), refused},
      {"images/1_0.png", refused},
      {"1_0.png", refused},
      {images_text + "/link.png", refused},
      {images_text + "/linkdir/outside.png", refused},
      {images_text + "/missing.png", norvala::fail("No such file or directory (os error 2)")},
      {images_text + "/1_0.png" + std::string(1, '\0') + "x",
       norvala::fail("file name contained an unexpected NUL byte")},
  };
  for (const auto& c : cases) EXPECT_EQ(invoke("read_image_b64", {{"path", c.path}}), c.expected) << c.path;
}

TEST_F(AppCommands, OverlayHideClearsThenHides) {
  EXPECT_EQ(invoke("overlay_hide", nlohmann::json::object()), "null");
  auto events = host.events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].name, "overlay-draw");
  EXPECT_EQ(events[0].target, "overlay");
  EXPECT_EQ(events[0].payload, R"({"items":[],"mode":"clear","ttl":0})");
  EXPECT_EQ(host.window_operations(), (std::vector<WindowOperation>{{"hide", "overlay"}}));
}

TEST_F(AppCommands, ToolConfirmAnswersTheWaitingQuestion) {
  auto& pending = *state.pending_confirmations;
  auto question = pending.ask();
  auto approved = std::async(std::launch::async, [&] { return pending.await(question); });
  EXPECT_EQ(invoke("tool_confirm", {{"id", "c999"}, {"approved", true}}), "null");
  EXPECT_EQ(invoke("tool_confirm", {{"id", question.id}}).error(),
            "invalid args `approved` for command `tool_confirm`: command tool_confirm missing required key "
            "approved");
  EXPECT_EQ(pending.pending_count(), 1u);
  EXPECT_EQ(invoke("tool_confirm", {{"id", question.id}, {"approved", true}}), "null");
  EXPECT_TRUE(approved.get());
  EXPECT_EQ(pending.pending_count(), 0u);
  EXPECT_EQ(invoke("tool_confirm", {{"id", question.id}, {"approved", false}}), "null");
}

TEST_F(AppCommands, OperatorStopStopsEverythingThenTellsTheWindows) {
  auto run = state.cancel_flags.register_key("operator");
  auto chat = state.cancel_flags.register_key(norvala::state::cancel_key::chat(3));
  auto& pending = *state.pending_confirmations;
  auto first = pending.ask();
  auto second = pending.ask();
  auto first_answer = std::async(std::launch::async, [&] { return pending.await(first); });
  auto second_answer = std::async(std::launch::async, [&] { return pending.await(second); });

  EXPECT_EQ(invoke("operator_stop", nlohmann::json::object()), "null");
  EXPECT_TRUE(run.cancelled());
  EXPECT_TRUE(chat.cancelled());
  EXPECT_FALSE(first_answer.get());
  EXPECT_FALSE(second_answer.get());
  EXPECT_EQ(pending.pending_count(), 0u);
  auto events = host.events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].name, "notify");
  EXPECT_EQ(events[0].payload, R"({"text":"Экстренная остановка"})");
  EXPECT_EQ(events[1].name, "operator-event");
  EXPECT_EQ(events[1].payload, R"({"run_id":0,"kind":"stop","data":null})");
  EXPECT_EQ(events[0].target, "all");
  EXPECT_EQ(events[1].target, "all");
  // With nothing running the stop still tells the windows.
  EXPECT_EQ(invoke("operator_stop", nlohmann::json::object()), "null");
  EXPECT_EQ(host.events().size(), 4u);
}

}  // namespace
