// The model's tool calls in a real chat turn: the fake model server asks for a tool, the turn runs
// it through the executor, and the user answers each question through the `tool_confirm` command
// as the page does. A private desktop, home, PulseAudio server and application menu.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "chat/chat_opts.hpp"
#include "chat/chat_turn.hpp"
#include "db/chats.hpp"
#include "db/connection.hpp"
#include "db/messages.hpp"
#include "db/scenarios.hpp"
#include "state/app_state.hpp"
#include "support/command_runner.hpp"
#include "support/event_recorder.hpp"
#include "support/fake_model_server.hpp"
#include "support/pulse_server.hpp"
#include "support/scoped_environment.hpp"
#include "support/state_parts.hpp"
#include "support/temp_dir.hpp"
#include "support/x11_desktop.hpp"
#include "tools/confirmations.hpp"
#include "tools/tool_commands.hpp"

using namespace std::chrono_literals;

namespace norvala::tools {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using testing::FakeAnswer;

// The vision test compares this with the message that carries the picture, character for
// character, so a changed wording in the chat turn has to be changed here too.
constexpr std::string_view kScreenshotNote =
    "[Скриншот экрана приложен. Опиши/проанализируй его по запросу пользователя.]";

// The launched program runs detached and leaves its marker when it gets to it.
bool marker_appears(const fs::path& path) {
  // Polls for at most 400 × 25 ms, about 10 seconds. The check after the loop gives the answer, so
  // a marker that shows up during the last sleep still counts.
  for (int i = 0; i < 400 && !fs::exists(path); ++i) std::this_thread::sleep_for(25ms);
  return fs::exists(path);
}

// What one turn did with its single tool call.
struct ToolTurn {
  // The questions put to the user, in order.
  std::vector<Json> questions;
  // Payloads of the `admin-auto` events, sent when a call runs with a notice instead of a
  // question.
  std::vector<Json> auto_approved;
  // The chat-tool statuses ("running", then "done" or "error").
  std::vector<std::string> statuses;
  // The tool's entry in the stored answer's meta.
  Json run;
  // What the second request sent after the assistant's call: the tool message, and the
  // screenshot's message when there is one.
  std::vector<Json> follow_up;
};

// Runs whole turns against real parts: a database, an HTTP client, a desktop and a sound server,
// each private to the test. The thread that calls `run_turn` is held by the turn while a second
// thread plays the user, and both meet in `m_state.pending_confirmations`.
class ToolChatTurnTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A failed ASSERT in SetUp makes gtest skip the test body, so no turn runs on half-built
    // state.
    ASSERT_TRUE(m_pulse.started());
    m_state.data_dir = m_dir.path() / "data";
    fs::create_directories(m_home / "Pictures");
    fs::create_directories(m_home / "Documents");
    fs::create_directories(m_state.data_dir / "images");
    ASSERT_TRUE(testing::open_state_parts(m_state, {.database = m_dir.path() / "norvala.db", .http = true}));
    m_state.settings.ollama_url = m_server.url();
    // With both permissions on, neither gate refuses a tool, so the failures expected in the table
    // come from the tool itself or from the user's answer.
    m_state.settings.allow_control = true;
    m_state.settings.allow_files = true;
    m_state.app_handle = &m_host;
    // The turn waits on this object and `tool_confirm` answers through it. The 300 seconds leave
    // ample time for the answering thread, which looks for questions in 50 ms steps.
    m_state.pending_confirmations = std::make_shared<PendingConfirmations>(300s);
    // The two models differ in what the turn may send back: `llava` can take a picture, `text`
    // cannot. Tests pick one by name.
    m_server.set_models({testing::FakeModel{.name = "llava", .capabilities = {"completion", "vision"}},
                         testing::FakeModel{.name = "text", .capabilities = {"completion", "tools"}}});
    m_host.set_visible("main", true);
    // Saved with a capital letter while the table asks for "backup", so the scenario lookup has to
    // ignore case.
    ASSERT_TRUE(db::save_scenario(*m_state.db, {0, "Backup", "", "echo копия"}));

    fs::create_directories(m_applications);
    // Launching this entry only touches a marker file, which proves that the program really ran.
    // The stream is a temporary and closes at the end of the statement, so the entry is complete
    // on disk before a turn looks for it.
    std::ofstream(m_applications / "org.example.Editor.desktop")
        << fmt::format("[Desktop Entry]\nType=Application\nName=Текстовый редактор\nExec=/usr/bin/touch {}\n",
                       (m_dir.path() / "editor-ran").string());
  }

  // One turn of a new chat whose first answer calls `tool` with `args`; the user answers every
  // question with `approve`.
  ToolTurn run_turn(const std::string& model, const std::string& tool, const Json& args, bool approve) {
    // One call in an array: [{"function": {"name": tool, "arguments": args}}]. The arguments go as
    // a JSON object, not as a string holding JSON.
    const Json calls = Json::array({{{"function", {{"name", tool}, {"arguments", args}}}}});
    // The first answer asks for the tool and the second, without calls, ends the turn. That makes
    // exactly two chat requests, which is checked below.
    m_server.script_chat(
        {FakeAnswer{.content = {"Сейчас"}, .tool_calls = calls}, FakeAnswer{.content = {"Всё"}}});
    // A new chat for each turn keeps earlier cases out of the history, so the message counts and
    // indexes below are fixed.
    auto chat = db::create_chat(*m_state.db, "Новый чат", std::nullopt, std::nullopt);
    EXPECT_TRUE(chat) << chat.error();
    // The server and the recorder keep what earlier turns of the same test left behind. These two
    // counts mark where this turn begins.
    const auto bodies_before = m_server.bodies("POST", "/api/chat").size();
    const auto events_before = m_host.events().size();

    std::atomic<bool> turn_over = false;
    // Counted before the turn starts: a question asked before the user's thread looked would
    // otherwise count as answered, and wait out the consent's time limit.
    std::thread user([&, answered = m_host.events_named("tool-confirm").size()]() mutable {
      // The short wait lets the thread notice the end of the turn within about 50 ms when no
      // question comes. Asking for one event more than were answered keeps it from answering the
      // same question twice.
      while (!turn_over) {
        auto question = m_host.wait_for("tool-confirm", 50ms, answered + 1);
        if (!question) continue;
        ++answered;
        const auto id = Json::parse(question->payload)["id"];
        auto reply = testing::run_command(tool_commands(), m_state, "tool_confirm",
                                          {{"id", id}, {"approved", approve}});
        EXPECT_EQ(reply, "null");
      }
    });
    auto opts = chat::read_chat_opts({{"model", model}, {"tools", true}});
    EXPECT_TRUE(opts) << opts.error();
    // Blocks until the turn is over, including the time spent waiting for consent, which is why
    // the answers have to come from another thread.
    auto sent = chat::chat_send(m_state, *chat, "Сделай", {}, *opts);
    turn_over = true;
    // The thread uses locals of this function by reference, and destroying a joinable std::thread
    // ends the program, so it is joined before anything else happens.
    user.join();
    EXPECT_TRUE(sent) << sent.error();

    ToolTurn turn;
    const auto events = m_host.events();
    for (std::size_t i = events_before; i < events.size(); ++i) {
      if (events[i].name == "tool-confirm") turn.questions.push_back(events[i].json());
      if (events[i].name == "admin-auto") turn.auto_approved.push_back(events[i].json());
      if (events[i].name == "chat-tool") turn.statuses.push_back(events[i].json()["status"]);
    }
    const auto stored = db::load_messages(*m_state.db, *chat);
    // The user's message and one answer. The tool call adds no row of its own; it is kept in the
    // answer's meta.
    EXPECT_TRUE(stored && stored->size() == 2u);
    // On any other shape `run` stays null, and the table test stops at its `is_object` check
    // instead of reading a missing entry.
    if (stored && stored->size() == 2u && stored->back().meta["tools"].size() == 1u) {
      turn.run = stored->back().meta["tools"][0];
    }
    const auto bodies = m_server.bodies("POST", "/api/chat");
    EXPECT_EQ(bodies.size() - bodies_before, 2u);
    if (bodies.size() == bodies_before + 2) {
      // The system prompt and the user's message, then the assistant's call.
      const auto& messages = bodies.back()["messages"];
      // Indexes 0 to 2 are those three messages, so a request of four messages gives one follow-up
      // and a request of five gives two.
      for (std::size_t i = 3; i < messages.size(); ++i) turn.follow_up.push_back(messages[i]);
    }
    return turn;
  }

  // Members are built in this order and destroyed in reverse. The desktop must exist before
  // DISPLAY can name it, and `m_dir` before the paths made from it. `m_state` comes last so that
  // it goes first, while the recorder it points to and the servers are still alive.
  testing::X11Desktop m_desktop{2560, 1440};
  testing::ScopedEnvironment m_display{"DISPLAY", m_desktop.display()};
  testing::TempDir m_dir;
  fs::path m_home = m_dir.path() / "home";
  fs::path m_applications = m_dir.path() / "share" / "applications";
  // HOME and the XDG folders lead into the temporary directory, so the tools' "~", Documents and
  // Pictures are not those of the person running the tests.
  testing::ScopedEnvironment m_home_env{"HOME", m_home.string()};
  testing::ScopedEnvironment m_config_env{"XDG_CONFIG_HOME", (m_home / ".config").string()};
  testing::ScopedEnvironment m_data_env{"XDG_DATA_HOME", (m_home / ".local" / "share").string()};
  // `m_applications` lies below this folder, where the desktop entry standard has programs look
  // for menu entries.
  testing::ScopedEnvironment m_data_dirs_env{"XDG_DATA_DIRS", (m_dir.path() / "share").string()};
  testing::PulseServer m_pulse{m_dir.path()};
  testing::FakeModelServer m_server;
  testing::EventRecorder m_host;
  state::AppState m_state;
};

// The cases share one fixture and run in order, and some depend on what earlier ones left: the
// volume, the mute switch and `план.md`. Reordering them or running one alone can change the
// expected results.
TEST_F(ToolChatTurnTest, EachToolThroughATurn) {
  const auto documents = m_home / "Documents";
  const auto outside = m_dir.path() / "outside";
  std::ofstream(documents / "заметка.txt") << "купить молоко";
  std::ofstream(documents / "old.txt") << "старое";
  struct Case {
    std::string tool;
    Json args;
    // Has an effect only where a question is expected; elsewhere nobody is asked.
    bool approve = true;
    std::string model = "text";
    // The question's details; none: the tool must not ask.
    std::optional<std::string> details;
    // The result the turn stored and fed back; a trailing "*" matches any rest.
    std::string result;
    // Compared with the stored `ok` flag, and decides whether the last status is "done" or
    // "error".
    bool ok = true;
  };
  // Volume 150 is cut to 100%. After 30, muting and an empty call both still report 30%, so mute
  // does not touch the level. `план.md` is created without a question, and the same path asks the
  // second time because the file now exists. A folder outside home asks, one inside does not.
  // Deleting "~" is refused before any question. `Remember` fails because tool names are
  // case-sensitive.
  const std::vector<Case> cases = {
      {"remember", {{"fact", "кот"}}, true, "text", std::nullopt, "Запомнено: кот"},
      {"Remember", {{"fact", "кот"}}, true, "text", std::nullopt, "Ошибка: Неизвестный инструмент Remember", false},
      {"set_volume", {{"level", 150}}, true, "text", std::nullopt, "Громкость: 100%"},
      {"set_volume", {{"level", 30}}, true, "text", std::nullopt, "Громкость: 30%"},
      {"set_volume", {{"mute", true}}, true, "text", std::nullopt, "Громкость: 30%"},
      {"set_volume", Json::object(), true, "text", std::nullopt, "Громкость: 30%"},
      {"get_volume", Json::object(), true, "text", std::nullopt, "Громкость: 30%"},
      {"media_control", {{"action", "next"}}, true, "text", std::nullopt, "Готово"},
      {"media_control", {{"action", "pause"}}, true, "text", std::nullopt, "Ошибка: Неизвестное действие", false},
      {"launch_app", {{"name", "текстовый редактор"}}, true, "text", std::nullopt,
       fmt::format("Запущено: {}", (m_applications / "org.example.Editor.desktop").string())},
      {"launch_app", {{"name", "нет такой программы"}}, true, "text", std::nullopt,
       "Ошибка: Не удалось найти или запустить «нет такой программы»", false},
      {"system_info", Json::object(), true, "text", std::nullopt, "{\n  \"cpu\": *"},
      {"run_command", {{"command", "echo привет"}, {"reason", "проверка"}}, true, "text",
       "Причина: проверка\n\nКоманда bash:\necho привет", "привет"},
      {"run_command", {{"command", "true"}}, true, "text", "Причина: \n\nКоманда bash:\ntrue", "(пустой вывод)"},
      {"run_command", {{"command", "echo нет"}}, false, "text", "Причина: \n\nКоманда bash:\necho нет",
       "Ошибка: Пользователь отклонил выполнение команды", false},
      {"run_scenario", {{"name", "backup"}}, true, "text", "Сценарий «Backup»\n\necho копия", "копия"},
      {"run_scenario", {{"name", "backup"}}, false, "text", "Сценарий «Backup»\n\necho копия",
       "Ошибка: Пользователь отклонил запуск сценария", false},
      {"search_files", {{"query", "ЗАМЕТКА"}}, true, "text", std::nullopt, (documents / "заметка.txt").string()},
      {"read_file", {{"path", "заметка.txt"}}, true, "text", std::nullopt, "купить молоко"},
      {"create_folder", {{"path", "~/проекты"}}, true, "text", std::nullopt,
       fmt::format("Папка создана: {}", (m_home / "проекты").string())},
      {"create_folder", {{"path", outside.string()}}, false, "text",
       fmt::format("Создать папку вне домашней папки:\n{}", outside.string()), "Ошибка: Отклонено пользователем",
       false},
      {"create_document", {{"path", "план.md"}, {"content", "# План"}}, true, "text", std::nullopt,
       fmt::format("Документ создан: {}", (documents / "план.md").string())},
      {"create_document", {{"path", "план.md"}, {"content", "новый"}}, true, "text",
       fmt::format("Перезаписать существующий файл:\n{}", (documents / "план.md").string()),
       fmt::format("Документ создан: {}", (documents / "план.md").string())},
      {"delete_path", {{"path", "old.txt"}}, false, "text",
       fmt::format("Удалить в корзину:\n{}", (documents / "old.txt").string()),
       "Ошибка: Пользователь отклонил удаление", false},
      {"delete_path", {{"path", "~"}}, true, "text", std::nullopt, "Ошибка: Укажите путь для удаления", false},
      {"take_screenshot", Json::object(), false, "llava", "ИИ хочет сделать снимок экрана и проанализировать его",
       "Ошибка: Пользователь не разрешил скриншот", false},
      {"take_screenshot", Json::object(), true, "text", "ИИ хочет сделать снимок экрана и проанализировать его",
       "Скриншот сохранён: *"},
      {"screen_ocr", Json::object(), true, "text", "ИИ хочет прочитать текст на экране", "Текст на экране не найден"},
      {"screen_ocr", Json::object(), false, "text", "ИИ хочет прочитать текст на экране",
       "Ошибка: Пользователь не разрешил чтение экрана", false},
  };
  // An approved deletion is left to the executor's own tests: GIO keeps the first data folder a
  // process uses for its trash, and that belongs to whichever test of this program ran first.
  for (const auto& c : cases) {
    // Names the failing case, since the checks below are shared by the whole table.
    SCOPED_TRACE(fmt::format("{} {} approve={}", c.tool, c.args.dump(), c.approve));
    const auto turn = run_turn(c.model, c.tool, c.args, c.approve);

    if (c.details) {
      // ASSERT here leaves the whole test, not just this case; the next lines index the first
      // question and need it to exist.
      ASSERT_EQ(turn.questions.size(), 1u);
      EXPECT_EQ(turn.questions[0]["tool"], c.tool);
      EXPECT_EQ(turn.questions[0]["details"], *c.details);
    } else {
      EXPECT_TRUE(turn.questions.empty());
    }
    EXPECT_TRUE(turn.auto_approved.empty());

    ASSERT_TRUE(turn.run.is_object());
    EXPECT_EQ(turn.run["name"], c.tool);
    // The arguments are stored as the model sent them: the level stays 150 although the result
    // says 100%.
    EXPECT_EQ(turn.run["args"], c.args);
    EXPECT_EQ(turn.run["ok"], c.ok);
    const std::string result = turn.run["result"];
    // For results that hold a file name or machine data. "Скриншот сохранён: *" loses its star and
    // the rest must be the beginning of the result.
    if (c.result.ends_with('*')) {
      EXPECT_TRUE(result.starts_with(c.result.substr(0, c.result.size() - 1))) << result;
    } else {
      EXPECT_EQ(result, c.result);
    }
    EXPECT_EQ(turn.statuses, (std::vector<std::string>{"running", c.ok ? "done" : "error"}));
    // Only the tool's answer goes back: a text model gets no picture.
    ASSERT_EQ(turn.follow_up.size(), 1u);
    EXPECT_EQ(turn.follow_up[0]["role"], "tool");
    // The model reads the same text that is stored, so a refusal reaches it as an "Ошибка: …"
    // message.
    EXPECT_EQ(turn.follow_up[0]["content"], result);
  }
  // Effects that outlast the turns. The mute comes from the third `set_volume` case, and no later
  // case lifts it.
  EXPECT_TRUE(m_pulse.muted());
  EXPECT_TRUE(fs::is_directory(m_home / "проекты"));
  // The two refused actions must have left the disk alone: no folder outside home, and `old.txt`
  // still in place.
  EXPECT_FALSE(fs::exists(outside));
  EXPECT_TRUE(fs::exists(documents / "old.txt"));
  // `launch_app` reports success without waiting for the program, so the marker may come later
  // than the result.
  EXPECT_TRUE(marker_appears(m_dir.path() / "editor-ran"));
}

TEST_F(ToolChatTurnTest, AVisionModelSeesTheScreenshotInAFollowUpMessage) {
  const auto turn = run_turn("llava", "take_screenshot", Json::object(), true);
  ASSERT_EQ(turn.questions.size(), 1u);
  const std::string result = turn.run["result"];
  ASSERT_TRUE(result.starts_with("Скриншот сохранён: ")) << result;
  // With a model that takes pictures, the result holds the path and no OCR text. The path is cut
  // out of it below, so extra text would break that step too.
  EXPECT_EQ(result.find("OCR"), std::string::npos);
  // The order matters: the tool's answer comes directly after the call, and the picture follows in
  // a separate message with the user role.
  ASSERT_EQ(turn.follow_up.size(), 2u);
  EXPECT_EQ(turn.follow_up[0]["role"], "tool");
  EXPECT_EQ(turn.follow_up[0]["content"], result);
  EXPECT_EQ(turn.follow_up[1]["role"], "user");
  EXPECT_EQ(turn.follow_up[1]["content"], kScreenshotNote);
  ASSERT_EQ(turn.follow_up[1]["images"].size(), 1u);
  // The picture is the saved file, scaled from 2560 × 1440 to 1920 × 1080 PNG.
  const fs::path file = result.substr(std::string_view("Скриншот сохранён: ").size());
  EXPECT_EQ(file.parent_path(), m_home / "Pictures" / "Norvala Screenshots");
  std::ifstream png(file, std::ios::binary);
  // A PNG starts with an 8-byte signature, then the IHDR chunk's length and type, 4 bytes each.
  // Width follows at byte 16 and height at byte 20, so 24 bytes are enough.
  std::string header(24, '\0');
  png.read(header.data(), 24);
  const auto big_endian = [&](std::size_t at) {
    // The casts matter where char is signed. The width 1920 is stored as 00 00 07 80, that is 7 ×
    // 256 + 128, and an uncast 0x80 would be negative and spoil the sum.
    return (static_cast<unsigned char>(header[at]) << 24) | (static_cast<unsigned char>(header[at + 1]) << 16) |
           (static_cast<unsigned char>(header[at + 2]) << 8) | static_cast<unsigned char>(header[at + 3]);
  };
  EXPECT_EQ(big_endian(16), 1920u);
  EXPECT_EQ(big_endian(20), 1080u);
}

// Control is switched off and the simulated user would refuse, so the result "ok" can only come
// from a call that passed the gate and asked nobody.
TEST_F(ToolChatTurnTest, AnUnrestrictedAdministratorIsToldInsteadOfAsked) {
  m_state.settings.admin_unrestricted = true;
  m_state.admin_key_present = true;
  m_state.settings.allow_control = false;
  const auto turn = run_turn("text", "run_command", {{"command", "echo ok"}, {"reason", "r"}}, false);
  EXPECT_TRUE(turn.questions.empty());
  ASSERT_EQ(turn.auto_approved.size(), 1u);
  // The notice carries the same details text a question would have shown. The chat id is 1 because
  // this is the first chat in a new database.
  EXPECT_EQ(turn.auto_approved[0],
            (Json{{"chat_id", 1}, {"tool", "run_command"}, {"details", "Причина: r\n\nКоманда bash:\necho ok"}}));
  EXPECT_EQ(turn.run["result"], "ok");
  EXPECT_EQ(turn.statuses, (std::vector<std::string>{"running", "done"}));
}

}  // namespace
}  // namespace norvala::tools
