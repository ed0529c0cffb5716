// Media keys on a private X desktop, read back as the keys the test client logged.
#include "platform/media_keys.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/scoped_environment.hpp"
#include "support/x11_desktop.hpp"
#include "support/x11_input_probe.hpp"

namespace norvala::platform {
namespace {

using Json = nlohmann::json;

class MediaKeysTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_probe.focus_main()) << "the client's window never kept the focus";
  }

  // The next key the client logged as pressed, then released: its name, or "" when none came.
  std::string next_key_press() {
    auto press = m_probe.wait_for([](const Json& event) { return event["kind"] == "key"; });
    if (!press || (*press)["type"] != "press") return "";
    const std::string key = (*press)["key"];
    auto release = m_probe.wait_for([](const Json& event) { return event["kind"] == "key"; });
    if (!release || (*release)["type"] != "release" || (*release)["key"] != key) return "";
    return key;
  }

  testing::X11Desktop m_desktop{800, 600};
  testing::X11InputProbe m_probe{m_desktop};
  testing::ScopedEnvironment m_display{"DISPLAY", m_desktop.display()};
};

TEST_F(MediaKeysTest, EachActionPressesItsAudioKey) {
  struct Case {
    std::string action;
    std::string key;
  };
  const std::vector<Case> cases = {{"play_pause", "XF86AudioPlay"},
                                   {"next", "XF86AudioNext"},
                                   {"previous", "XF86AudioPrev"},
                                   {"stop", "XF86AudioStop"}};
  for (const auto& c : cases) {
    ASSERT_TRUE(media_key(c.action)) << c.action;
    EXPECT_EQ(next_key_press(), c.key) << c.action;
  }
}

TEST_F(MediaKeysTest, OtherActionsFailAndSendNothing) {
  for (const std::string action : {"Play_pause", "NEXT", "pause", "", " stop"}) {
    auto sent = media_key(action);
    ASSERT_FALSE(sent) << action;
    EXPECT_EQ(sent.error(), "Неизвестное действие");
  }
  // The first key the client sees is the one sent after them.
  ASSERT_TRUE(media_key("stop"));
  EXPECT_EQ(next_key_press(), "XF86AudioStop");
}

TEST(MediaKeysWithoutDisplay, SendNothingAndSucceed) {
  testing::ScopedEnvironment nowhere{"DISPLAY", ":9999"};
  EXPECT_TRUE(media_key("next"));
  EXPECT_EQ(media_key("louder").error(), "Неизвестное действие");
}

}  // namespace
}  // namespace norvala::platform
