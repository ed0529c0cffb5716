#include "platform/audio.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <fmt/format.h>

#include "support/scoped_environment.hpp"
#include "support/temp_dir.hpp"

namespace norvala::platform {
namespace {

namespace fs = std::filesystem;

std::string command_output(const std::string& command) {
  std::string text;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe)) text += buffer;
    ::pclose(pipe);
  }
  return text;
}

// A PulseAudio server of its own with one null sink, under a private runtime folder.
class AudioTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(m_runtime);
    fs::permissions(m_runtime, fs::perms::owner_all);
    const int started = std::system(
        "pulseaudio --daemonize=yes -n --exit-idle-time=-1 --load=module-native-protocol-unix "
        "--load=\"module-null-sink sink_name=norvala_test\" >/dev/null 2>&1");
    ASSERT_EQ(started, 0);
    ASSERT_EQ(std::system("pactl set-default-sink norvala_test >/dev/null 2>&1"), 0);
  }

  void TearDown() override { std::system("pulseaudio --kill >/dev/null 2>&1"); }

  std::string sink_state() { return command_output("pactl list sinks"); }
  bool muted() { return sink_state().find("Mute: yes") != std::string::npos; }

  testing::TempDir m_dir;
  fs::path m_runtime = m_dir.path() / "runtime";
  testing::ScopedEnvironment m_runtime_env{"XDG_RUNTIME_DIR", m_runtime.string()};
  testing::ScopedEnvironment m_home_env{"HOME", m_dir.path().string()};
  testing::ScopedEnvironment m_server_env{"PULSE_SERVER", "unix:" + (m_runtime / "pulse" / "native").string()};
};

TEST_F(AudioTest, LevelsClampAndTheMuteRules) {
  ASSERT_TRUE(set_volume_level(150.0F, std::nullopt));
  EXPECT_FLOAT_EQ(*get_volume_level(), 1.0F);
  ASSERT_TRUE(set_volume_level(-5.0F, std::nullopt));
  EXPECT_FLOAT_EQ(*get_volume_level(), 0.0F);

  ASSERT_TRUE(set_volume_level(std::nullopt, true));
  EXPECT_TRUE(muted());
  // Zero or less leaves the mute state alone; raising the volume unmutes.
  ASSERT_TRUE(set_volume_level(0.0F, std::nullopt));
  EXPECT_TRUE(muted());
  ASSERT_TRUE(set_volume_level(30.0F, std::nullopt));
  EXPECT_FALSE(muted());
  EXPECT_NEAR(*get_volume_level(), 0.30F, 0.001F);
  ASSERT_TRUE(set_volume_level(30.0F, true));
  EXPECT_TRUE(muted());
  ASSERT_TRUE(set_volume_level(std::nullopt, std::nullopt));
  EXPECT_TRUE(muted());
  EXPECT_NEAR(*get_volume_level(), 0.30F, 0.001F);

  // Above 100 % set by another program reads as the whole.
  ASSERT_EQ(std::system("pactl set-sink-volume norvala_test 150% >/dev/null 2>&1"), 0);
  EXPECT_FLOAT_EQ(*get_volume_level(), 1.0F);
}

TEST_F(AudioTest, NoServerIsPulseAudiosOwnText) {
  std::system("pulseaudio --kill >/dev/null 2>&1");
  testing::ScopedEnvironment nowhere{"PULSE_SERVER", "unix:" + (m_dir.path() / "no-socket").string()};
  auto level = get_volume_level();
  ASSERT_FALSE(level);
  EXPECT_EQ(level.error(), "Connection refused");
}

}  // namespace
}  // namespace norvala::platform
