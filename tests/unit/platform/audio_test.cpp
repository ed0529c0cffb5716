#include "platform/audio.hpp"

#include <gtest/gtest.h>

#include "support/pulse_server.hpp"
#include "support/scoped_environment.hpp"
#include "support/stalled_socket.hpp"
#include "support/temp_dir.hpp"

namespace norvala::platform {
namespace {

// A PulseAudio server of its own with one null sink, under a private runtime folder.
class AudioTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(m_pulse.started()); }

  bool muted() const { return m_pulse.muted(); }

  testing::TempDir m_dir;
  testing::ScopedEnvironment m_home_env{"HOME", m_dir.path().string()};
  testing::PulseServer m_pulse{m_dir.path()};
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
  ASSERT_TRUE(m_pulse.pactl("set-sink-volume norvala_test 150%"));
  EXPECT_FLOAT_EQ(*get_volume_level(), 1.0F);
}

TEST_F(AudioTest, NoServerSaysSoInRussian) {
  m_pulse.stop();
  const std::string absent = "Звуковой сервер (PulseAudio или PipeWire) не запущен";
  // Named but missing, and not named at all with nothing at the usual place.
  for (const auto& server : {"unix:" + (m_dir.path() / "no-socket").string(), std::string()}) {
    testing::ScopedEnvironment named{"PULSE_SERVER", server};
    auto level = get_volume_level();
    ASSERT_FALSE(level) << server;
    EXPECT_EQ(level.error(), absent) << server;
    auto set = set_volume_level(40.0F, std::nullopt);
    ASSERT_FALSE(set) << server;
    EXPECT_EQ(set.error(), absent) << server;
  }
}

// A server that takes the connection and never answers gives up after its time limit.
TEST(AudioStalled, ServerThatNeverAnswersGivesUp) {
  testing::TempDir dir;
  testing::ScopedEnvironment runtime{"XDG_RUNTIME_DIR", dir.path().string()};
  testing::ScopedEnvironment home{"HOME", dir.path().string()};
  testing::StalledSocket stalled{dir.path() / "native"};
  ASSERT_TRUE(stalled.listening());
  testing::ScopedEnvironment server{"PULSE_SERVER", "unix:" + stalled.path().string()};

  auto level = get_volume_level();
  ASSERT_FALSE(level);
  EXPECT_EQ(level.error(), "Звуковой сервер не отвечает");
  EXPECT_GE(stalled.accepted(), 1U);
  auto set = set_volume_level(std::nullopt, true);
  ASSERT_FALSE(set);
  EXPECT_EQ(set.error(), "Звуковой сервер не отвечает");
}

}  // namespace
}  // namespace norvala::platform
