/*
 * Runs the PC commands for volume, media keys, screenshots, screen text and the current selection
 * against real servers started for each test. One fixture starts a private sound server and the
 * other a private X desktop; both redirect environment variables, which the commands and the shell
 * tools used for checking inherit alike. A test sends a command through the command runner and
 * then looks at the effect from outside, with pactl, xclip, the input probe or the file system.
 * The order of the fixture members matters, since folders and servers must exist before the
 * variables that point to them.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "build_paths.hpp"
#include "pc/pc_commands.hpp"
#include "state/app_state.hpp"
#include "support/command_runner.hpp"
#include "support/event_recorder.hpp"
#include "support/headless_session.hpp"
#include "support/scoped_environment.hpp"
#include "support/temp_dir.hpp"
#include "support/x11_desktop.hpp"
#include "support/x11_input_probe.hpp"
#include "util/base64.hpp"

using namespace std::chrono_literals;

namespace norvala::pc {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// The two string literals are joined by the preprocessor's output rules, so NORVALA_BINARY_DIR
// must be a literal and not a variable.
const fs::path kHeadlessHost = NORVALA_BINARY_DIR "/src/norvala-headless";

// What a shell command printed; the command runs with this process's environment (DISPLAY).
std::string output_of(const std::string& command) {
  // The exit status is dropped and standard error is not captured, so a command that fails looks
  // like one that printed nothing. Callers compare the text and notice a failure that way.
  std::string text;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, got);
    ::pclose(pipe);
  }
  return text;
}

// A file that cannot be opened gives an empty string. Binary mode and the stream buffer keep each
// byte as it is, which the comparisons of pictures rely on.
std::string whole_file(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

// Polls until `done` holds; false after the limit.
template <typename Done>
bool eventually(Done done, std::chrono::seconds limit = 60s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

// A PulseAudio server of its own with one null sink, under a private runtime folder.
class PcVolumeTest : public ::testing::Test {
 protected:
  // The members are built by now, so XDG_RUNTIME_DIR already names this folder. It has to exist
  // before the server starts, because the socket is created below it, and it is limited to its
  // owner.
  void SetUp() override {
    fs::create_directories(m_runtime);
    fs::permissions(m_runtime, fs::perms::owner_all);
    // With -n the server loads no default script, so the two modules named here are all it starts
    // with. The idle time of -1 keeps it running while no client is connected, which is the case
    // between two commands.
    ASSERT_EQ(std::system("pulseaudio --daemonize=yes -n --exit-idle-time=-1 --load=module-native-protocol-unix "
                          "--load=\"module-null-sink sink_name=norvala_pc\" >/dev/null 2>&1"),
              0);
    ASSERT_EQ(std::system("pactl set-default-sink norvala_pc >/dev/null 2>&1"), 0);
  }
  // TearDown runs before the members are destroyed, so the private variables still apply and the
  // kill reaches this server and not the user's own.
  void TearDown() override { std::system("pulseaudio --kill >/dev/null 2>&1"); }

  Result<std::string> volume(Json args) { return testing::run_command(m_commands, m_state, "cmd_volume", args); }
  // The text is searched across all sinks, which gives a clear answer because the server has just
  // the one null sink.
  bool muted() { return output_of("pactl list sinks").find("Mute: yes") != std::string::npos; }
  // The sink's mute and volume lines.
  std::string sink_settings() { return output_of("pactl list sinks | grep -E '^\\s*(Mute|Volume):'"); }

  testing::TempDir m_dir;
  fs::path m_runtime = m_dir.path() / "runtime";
  testing::ScopedEnvironment m_runtime_env{"XDG_RUNTIME_DIR", m_runtime.string()};
  testing::ScopedEnvironment m_home_env{"HOME", m_dir.path().string()};
  // The address is built from the runtime folder, so the commands under test and pactl both reach
  // the private server and cannot fall back to another one.
  testing::ScopedEnvironment m_server_env{"PULSE_SERVER", "unix:" + (m_runtime / "pulse" / "native").string()};
  std::vector<command::CommandSpec> m_commands = pc_commands();
  state::AppState m_state;
};

TEST_F(PcVolumeTest, SetsOnlyWhatIsGivenAndAnswersThePercent) {
  // A known level with the sink muted is the starting point, so that a read which changed either
  // would show up in the settings compared below.
  ASSERT_EQ(std::system("pactl set-sink-volume norvala_pc 40% >/dev/null 2>&1"), 0);
  ASSERT_EQ(std::system("pactl set-sink-mute norvala_pc 1 >/dev/null 2>&1"), 0);
  const auto before = sink_settings();
  ASSERT_NE(before.find("40%"), std::string::npos) << before;
  auto read = volume(Json::object());
  ASSERT_TRUE(read) << read.error();
  // PulseAudio keeps volume in whole steps with 65,536 as 100%. 40% is 26,214.4 steps, stored as
  // 26,214, which reads back as about 39.9994, so an exact comparison would fail.
  EXPECT_NEAR(std::stod(*read), 40.0, 0.01);
  EXPECT_EQ(sink_settings(), before);
  // Null counts the same as leaving the argument out: nothing is set, and the answer is the
  // current level.
  EXPECT_EQ(volume({{"level", nullptr}, {"mute", nullptr}}), read);

  // Clamped, and a level above zero unmutes.
  EXPECT_EQ(*volume({{"level", 150}}), "100");
  EXPECT_FALSE(muted());
  ASSERT_TRUE(volume({{"level", 25.5}}));
  // Muting alone leaves the level as it was, so both calls answer the same percent. The sink was
  // unmuted by the 25.5 above, which makes the change to muted visible.
  EXPECT_EQ(*volume({{"mute", true}}), *volume(Json::object()));
  EXPECT_NEAR(std::stod(*volume(Json::object())), 25.5, 0.01);
  EXPECT_TRUE(muted());

  EXPECT_EQ(volume({{"level", "50"}}).error(),
            "invalid args `level` for command `cmd_volume`: invalid type: string \"50\", expected f32");
  EXPECT_EQ(volume({{"mute", 1}}).error(),
            "invalid args `mute` for command `cmd_volume`: invalid type: integer `1`, expected a boolean");
  // The sink must still be muted after the refused calls. Had "50" been taken as a level, it would
  // have unmuted the sink as 150 did.
  EXPECT_TRUE(muted());

  std::system("pulseaudio --kill >/dev/null 2>&1");
  testing::ScopedEnvironment nowhere{"PULSE_SERVER", "unix:" + (m_dir.path() / "no-socket").string()};
  EXPECT_EQ(volume({{"level", 10}}).error(), "Звуковой сервер (PulseAudio или PipeWire) не запущен");
}

// A private X desktop and a home folder of its own with a Pictures folder.
class PcDesktopTest : public ::testing::Test {
 protected:
  PcDesktopTest() {
    fs::create_directories(m_home / "Pictures");
    // The state keeps a pointer to the recorder, so the recorder is declared before the state and
    // is destroyed after it.
    m_state.app_handle = &m_host;
    // The window is marked visible so that taking a screenshot has something to hide, which the
    // recorded history then shows.
    m_host.set_visible("main", true);
  }

  Result<std::string> run(std::string_view name, Json args = Json::object()) {
    return testing::run_command(m_commands, m_state, name, std::move(args));
  }
  fs::path shots() const { return m_home / "Pictures" / "Norvala Screenshots"; }

  // Makes the text what the selection `which` holds, through xclip, and waits until it does.
  void select(const std::string& which, const fs::path& file, const std::string& type = "UTF8_STRING") {
    // xclip stays in the background to serve the selection, because in X the owner hands out the
    // text on request. Its return does not prove that it owns the selection yet, so the content is
    // read back until it matches the file.
    ASSERT_EQ(std::system(("xclip -selection " + which + " -t " + type + " -i '" + file.string() + "' 2>/dev/null").c_str()), 0);
    const auto expected = whole_file(file);
    ASSERT_TRUE(eventually([&] { return selection(which, type) == expected; })) << which;
  }
  static std::string selection(const std::string& which, const std::string& type = "UTF8_STRING") {
    return output_of("xclip -selection " + which + " -t " + type + " -o 2>/dev/null");
  }

  testing::X11Desktop m_desktop{1280, 800};
  testing::ScopedEnvironment m_display{"DISPLAY", m_desktop.display()};
  testing::TempDir m_dir;
  fs::path m_home = m_dir.path() / "home";
  testing::ScopedEnvironment m_home_env{"HOME", m_home.string()};
  testing::ScopedEnvironment m_config_env{"XDG_CONFIG_HOME", (m_home / ".config").string()};
  testing::EventRecorder m_host;
  std::vector<command::CommandSpec> m_commands = pc_commands();
  state::AppState m_state;
};

TEST_F(PcDesktopTest, MediaActionsArriveAsMediaKeys) {
  testing::X11InputProbe probe(m_desktop);
  // Keys go to the window with the focus, so the probe must hold it before the first action is
  // sent.
  ASSERT_TRUE(probe.focus_main());
  for (const auto* action : {"play_pause", "previous", "next"}) ASSERT_EQ(*run("cmd_media", {{"action", action}}), "null");
  const auto events = probe.sync();
  std::vector<std::string> pressed;
  for (const auto& key : testing::events_of_kind(events, "key"))
    if (key["type"] == "press") pressed.push_back(key["key"]);
  EXPECT_EQ(pressed, (std::vector<std::string>{"XF86AudioPlay", "XF86AudioPrev", "XF86AudioNext"}));
  for (const auto* action : {"Play_pause", "pause", ""})
    EXPECT_EQ(run("cmd_media", {{"action", action}}).error(), "Неизвестное действие") << action;
}

TEST_F(PcDesktopTest, ScreenshotAnswersItsFileAndScreenTextLeavesNone) {
  auto shot = run("cmd_screenshot");
  ASSERT_TRUE(shot) << shot.error();
  // The keys in this order, as written.
  ASSERT_TRUE(shot->starts_with("{\"path\":")) << shot->substr(0, 40);
  // Parsing sorts the keys, so their written order had to be checked on the raw text before this
  // point.
  const Json reply = Json::parse(*shot);
  ASSERT_EQ(reply.size(), 2u);
  const fs::path file = reply["path"].get<std::string>();
  EXPECT_EQ(file.parent_path(), shots());
  // The picture in the answer must be the same bytes as the file, not a second capture or another
  // encoding of it.
  EXPECT_EQ(*util::base64_decode(reply["b64"].get<std::string>()), whole_file(file));
  const auto history = m_host.history();
  EXPECT_NE(std::ranges::find(history, "hide main"), history.end());
  // The folder must be empty again, so that a file found after the text recognition can only come
  // from that command.
  fs::remove(file);

  // An empty desktop has no text.
  EXPECT_EQ(run("cmd_screen_ocr"), "\"\"");
  EXPECT_TRUE(fs::is_empty(shots()));

  // Without its language data the recognition fails, and the picture still goes.
  testing::TempDir root;
  fs::create_directories(root.path() / "home" / "Pictures");
  fs::create_directories(root.path() / "no-tessdata");
  // The recognition that must fail runs in a process of its own, with its own home and a language
  // data folder that is empty. The variables are passed to that process, so this one keeps its
  // working setup.
  testing::HeadlessSession host(kHeadlessHost, root.path(),
                                {"DISPLAY=" + m_desktop.display(),
                                 "TESSDATA_PREFIX=" + (root.path() / "no-tessdata").string()});
  const auto failed = host.call(1, "cmd_screen_ocr");
  ASSERT_TRUE(failed) << host.error_output();
  ASSERT_TRUE(failed->contains("err")) << failed->dump();
  EXPECT_TRUE(fs::is_empty(root.path() / "home" / "Pictures" / "Norvala Screenshots"));
  EXPECT_EQ(host.finish(), 0);
}

TEST_F(PcDesktopTest, GrabSelectionReadsPrimaryAndLeavesTheClipboard) {
  // With no owner of the primary selection the answer is an empty JSON string and not an error.
  EXPECT_EQ(run("cmd_grab_selection"), "\"\"");

  // The temporary stream is destroyed at the end of the statement, which writes the text out
  // before xclip opens the file.
  std::ofstream(m_dir.path() / "copied.txt") << "в буфере";
  select("clipboard", m_dir.path() / "copied.txt");
  std::ofstream(m_dir.path() / "selected.txt") << "  выделенный текст\n";
  select("primary", m_dir.path() / "selected.txt");
  // Not trimmed.
  EXPECT_EQ(Json::parse(*run("cmd_grab_selection")), "  выделенный текст\n");
  EXPECT_EQ(selection("clipboard"), "в буфере");

  // A text larger than one request comes in pieces.
  std::string large;
  while (large.size() < 3'000'000) large += "строка выделения " + std::to_string(large.size()) + "\n";
  // Each line contains the length reached so far, so the text does not repeat, and a piece that is
  // missing, doubled or out of order would show in the comparison.
  std::ofstream(m_dir.path() / "large.txt") << large;
  select("primary", m_dir.path() / "large.txt");
  EXPECT_EQ(Json::parse(*run("cmd_grab_selection")), large);

  // A picture on the clipboard stays there.
  const std::string png = *util::base64_decode(
      "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==");
  std::ofstream(m_dir.path() / "dot.png", std::ios::binary) << png;
  select("clipboard", m_dir.path() / "dot.png", "image/png");
  // The clipboard now offers just a picture while the primary selection still holds the large
  // text, so the result shows that the command reads the second and leaves the first alone.
  EXPECT_EQ(Json::parse(*run("cmd_grab_selection")), large);
  EXPECT_EQ(selection("clipboard", "image/png"), png);

  // A selection owned by a program that offers no text.
  select("primary", m_dir.path() / "dot.png", "image/png");
  EXPECT_EQ(run("cmd_grab_selection"), "\"\"");

  // The variable in this scope hides the fixture's display, so the command finds no server and
  // answers just as it does for an empty selection.
  testing::ScopedEnvironment no_display{"DISPLAY", ":999"};
  EXPECT_EQ(run("cmd_grab_selection"), "\"\"");
}

}  // namespace
}  // namespace norvala::pc
