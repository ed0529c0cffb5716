#include "platform/speech.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "support/pulse_server.hpp"
#include "support/scoped_environment.hpp"
#include "support/spawned_child.hpp"
#include "support/temp_dir.hpp"

namespace norvala::platform {
namespace {

using namespace std::chrono_literals;

template <typename Check>
bool eventually(Check check) {
  const auto give_up = std::chrono::steady_clock::now() + 60s;
  while (std::chrono::steady_clock::now() < give_up) {
    if (check()) return true;
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

// A speech-dispatcher of the test's own on a private socket, playing into the test's own
// PulseAudio server with its null sink, so a reading takes as long as it would aloud.
class SpeechTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_pulse.started());
    m_service.emplace(testing::SpawnedChild::Options{
        .argv = {"speech-dispatcher", "-s", "-t", "0", "-c", "unix_socket", "-S", m_socket.string(), "-L",
                 m_dir.path().string(), "-P", (m_dir.path() / "speechd.pid").string()}});
    ASSERT_TRUE(eventually([&] { return std::filesystem::exists(m_socket); }));
  }

  testing::TempDir m_dir;
  testing::ScopedEnvironment m_home{"HOME", m_dir.path().string()};
  testing::PulseServer m_pulse{m_dir.path()};
  std::filesystem::path m_socket = m_dir.path() / "speechd.sock";
  testing::ScopedEnvironment m_address{"SPEECHD_ADDRESS", "unix_socket:" + m_socket.string()};
  std::optional<testing::SpawnedChild> m_service;
};

TEST_F(SpeechTest, ReadsRussianWithARussianVoiceAndStopsWhenAsked) {
  std::atomic<bool> never{false};
  auto read = speak_aloud({.text = "Привет!", .language = "ru"}, never);
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->language, "ru");
  EXPECT_EQ(read->name, "");

  // A voice named in the settings, as espeak-ng names its plain Russian one.
  auto named = speak_aloud({.text = "Да.", .voice = "Russian", .language = "ru"}, never);
  ASSERT_TRUE(named) << named.error();
  EXPECT_EQ(named->name, "Russian");

  // A long reading stopped while it starts: the call comes back, and the service reads the next
  // text as before.
  std::atomic<bool> stop{false};
  auto reading = std::async(std::launch::async, [&] {
    return speak_aloud({.text = "Это длинный текст, который читается очень долго. Он продолжается, и продолжается, "
                                "и продолжается ещё много предложений подряд, пока его не остановят.",
                        .language = "ru"},
                       stop);
  });
  stop = true;
  ASSERT_EQ(reading.wait_for(60s), std::future_status::ready);
  const auto stopped = reading.get();
  if (!stopped) {
    EXPECT_EQ(stopped.error(), "Чтение остановлено");
  }
  auto after = speak_aloud({.text = "Всё.", .language = "ru"}, never);
  EXPECT_TRUE(after) << after.error();
}

TEST(SpeechAbsent, NoServiceSaysSoInRussian) {
  testing::TempDir dir;
  testing::ScopedEnvironment address{"SPEECHD_ADDRESS", "unix_socket:" + (dir.path() / "none.sock").string()};
  // Nothing to start either: the start the library tries on its own fails at once.
  testing::ScopedEnvironment command{"SPEECHD_CMD", "/bin/false"};
  std::atomic<bool> never{false};
  auto read = speak_aloud({.text = "Привет", .language = "ru"}, never);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error(), "Служба речи (speech-dispatcher) не запущена");
  auto voices = system_voices({"ru"});
  ASSERT_FALSE(voices);
  EXPECT_EQ(voices.error(), "Служба речи (speech-dispatcher) не запущена");
}

}  // namespace
}  // namespace norvala::platform
