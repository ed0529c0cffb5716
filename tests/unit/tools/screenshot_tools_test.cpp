/*
 * Runs take_screenshot and screen_ocr against an X11 desktop belonging to the fixture, and checks
 * the saved file, the reply and the window history. run_answered plays the user: it starts
 * execute_tool on another thread, waits for the question and answers it. The model named in the
 * call decides whether take_screenshot returns a picture or recognised text, and its capabilities
 * come from the fake model server. save_screenshot is also called directly, where no consent is
 * involved.
 */
#include "tools/screenshots.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <string>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "support/event_recorder.hpp"
#include "support/fake_model_server.hpp"
#include "support/scoped_environment.hpp"
#include "support/state_parts.hpp"
#include "support/temp_dir.hpp"
#include "support/x11_desktop.hpp"
#include "tools/confirmations.hpp"
#include "util/base64.hpp"

using namespace std::chrono_literals;

namespace norvala::tools {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// Reads the size from the image file without loading the picture. An unreadable file fails the
// test here and gives 0 × 0.
std::pair<int, int> picture_size(const fs::path& path) {
  int width = 0, height = 0;
  EXPECT_NE(gdk_pixbuf_get_file_info(path.c_str(), &width, &height), nullptr) << path;
  return {width, height};
}

// A 2560 × 1440 desktop, a home folder of its own and a model server that answers capabilities.
class ScreenshotToolsTest : public ::testing::Test {
 protected:
  ScreenshotToolsTest() {
    // ASSERT_TRUE can't be used in a constructor because it returns from the function, so a
    // failure is recorded and setup goes on.
    EXPECT_TRUE(testing::open_state_parts(m_state, {.http = true}));
    m_state.settings.ollama_url = m_server.url();
    m_state.settings.allow_control = true;
    m_state.app_handle = &m_host;
    m_state.pending_confirmations = std::make_shared<PendingConfirmations>(300s);
    // The two models differ only in "vision", which is what separates the picture reply from the
    // text reply.
    m_server.set_models({testing::FakeModel{.name = "llava", .capabilities = {"completion", "vision"}},
                         testing::FakeModel{.name = "text", .capabilities = {"completion"}}});
    fs::create_directories(m_home / "Pictures");
    // Both windows start out visible, so that the capture has something to hide and bring back.
    m_host.set_visible("main", true);
    m_host.set_visible("overlay", true);
  }

  // Runs the tool and lets the user answer its question.
  std::pair<Json, Result<ToolOutput>> run_answered(std::string name, std::string model, bool approve) {
    const auto before = m_host.events_named("tool-confirm").size();
    // Capturing by reference holds here because both ways out of the function call get() first,
    // while name and model are still alive.
    auto call = std::async(std::launch::async, [&] { return execute_tool(m_state, 3, model, name, Json::object()); });
    auto event = m_host.wait_for("tool-confirm", 10s, before + 1);
    if (!event) return {Json(), call.get()};
    Json question = Json::parse(event->payload);
    m_state.pending_confirmations->answer(question["id"].get<std::string>(), approve);
    return {question, call.get()};
  }

  fs::path shots() const { return m_home / "Pictures" / "Norvala Screenshots"; }

  // Held by pointer so a test's child process can stop its own server before it exits.
  std::unique_ptr<testing::X11Desktop> m_desktop = std::make_unique<testing::X11Desktop>(2560, 1440);
  // DISPLAY comes from the running desktop, so m_desktop has to be declared above this member.
  testing::ScopedEnvironment m_display{"DISPLAY", m_desktop->display()};
  testing::TempDir m_dir;
  fs::path m_home = m_dir.path() / "home";
  testing::ScopedEnvironment m_home_env{"HOME", m_home.string()};
  testing::ScopedEnvironment m_config_env{"XDG_CONFIG_HOME", ""};
  testing::FakeModelServer m_server;
  testing::EventRecorder m_host;
  state::AppState m_state;
};

TEST_F(ScreenshotToolsTest, AVisionModelGetsTheScaledPictureAndTheWindowsComeBack) {
  auto [question, result] = run_answered("take_screenshot", "llava", true);
  EXPECT_EQ(question["tool"], "take_screenshot");
  EXPECT_EQ(question["details"], "ИИ хочет сделать снимок экрана и проанализировать его");
  ASSERT_TRUE(result) << result.error();
  ASSERT_TRUE(result->image);
  const std::string prefix = "Скриншот сохранён: ";
  ASSERT_TRUE(result->text.starts_with(prefix)) << result->text;
  // The saved path is known only from the reply, so it is whatever follows the prefix.
  const fs::path file = result->text.substr(prefix.size());
  EXPECT_EQ(file.parent_path(), shots());
  EXPECT_TRUE(file.filename().string().starts_with("screenshot_"));
  // The width drops from 2560 to 1920, a factor of 0.75, and 1440 × 0.75 gives 1080, so the
  // proportions hold.
  EXPECT_EQ(picture_size(file), (std::pair{1920, 1080}));
  // The attached image decodes to as many bytes as the saved file has.
  EXPECT_EQ(util::base64_decode(*result->image)->size(), fs::file_size(file));
  // Hidden for the capture, the overlay too, and shown again; the consent showed main first.
  const auto history = m_host.history();
  EXPECT_NE(std::find(history.begin(), history.end(), "hide overlay"), history.end());
  EXPECT_EQ(history.back().starts_with("show"), true);

  // Within the same second the next file gets a name of its own.
  auto second = save_screenshot(m_state, false, true);
  auto third = save_screenshot(m_state, false, false);
  ASSERT_TRUE(second && third);
  EXPECT_NE(second->path, third->path);
  // With false as its last argument the picture keeps the full size of the desktop.
  EXPECT_EQ(picture_size(third->path), (std::pair{2560, 1440}));
}

TEST_F(ScreenshotToolsTest, ATextModelGetsTheScreenTextInstead) {
  auto [question, result] = run_answered("take_screenshot", "text", true);
  ASSERT_TRUE(result) << result.error();
  EXPECT_FALSE(result->image);
  EXPECT_NE(result->text.find(". Текущая модель не умеет видеть изображения, поэтому распознан текст экрана (OCR):\n"),
            std::string::npos);
  // A failed lookup sends the picture.
  m_state.settings.ollama_url = "http://127.0.0.1:1";
  // The same model that got text above now gets the picture, because its capabilities can't be
  // looked up at an address where no server is expected.
  EXPECT_TRUE(run_answered("take_screenshot", "text", true).second->image);
}

TEST_F(ScreenshotToolsTest, ScreenTextDeletesItsFileAndRefusalsSayWhich) {
  auto [question, result] = run_answered("screen_ocr", "text", true);
  EXPECT_EQ(question["details"], "ИИ хочет прочитать текст на экране");
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->text, "Текст на экране не найден");
  // is_empty throws if the folder is missing, so this also shows that the folder was created and
  // the picture in it then removed.
  EXPECT_TRUE(fs::is_empty(shots()));
  EXPECT_EQ(run_answered("screen_ocr", "text", false).second.error(), "Пользователь не разрешил чтение экрана");
  EXPECT_EQ(run_answered("take_screenshot", "text", false).second.error(), "Пользователь не разрешил скриншот");
}

TEST_F(ScreenshotToolsTest, ScreenTextDeletesItsFileAlsoWhenRecognitionFails) {
  // A fresh process: recognition engines made earlier in this one would be reused.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child process runs the fixture again from the start, with its own desktop and home folder.
  // TESSDATA_PREFIX points Tesseract at an empty folder, so recognition can't load a language. The
  // child reports through standard error, and the pattern requires both the OCR error and "no
  // file"; the escaped bar is a literal character there.
  EXPECT_EXIT(
      {
        testing::TempDir no_language_data;
        ::setenv("TESSDATA_PREFIX", no_language_data.path().c_str(), 1);
        auto result = run_answered("screen_ocr", "text", true).second;
        const bool gone = fs::is_empty(shots());
        std::fputs(result ? "recognised" : (result.error() + (gone ? " | no file" : " | file left")).c_str(), stderr);
        // The X server would keep the captured error output open, and the wait for it going.
        m_desktop.reset();
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "OCR недоступен: .* \\| no file");
}

}  // namespace
}  // namespace norvala::tools
