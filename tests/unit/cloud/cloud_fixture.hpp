/*
 * Lets tests call cloud_chat in process, without a host program. The constructor joins an AppState
 * to a fake server and an event recorder; a test scripts the server, calls chat, then looks at the
 * reply, the recorded events and the requests.
 */
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cloud/cloud_chat.hpp"
#include "state/app_state.hpp"
#include "support/event_recorder.hpp"
#include "support/fake_openai_server.hpp"
#include "support/state_parts.hpp"

namespace norvala::cloud::test {

// A state whose settings let the cloud in and point at a fresh fake OpenAI-compatible server,
// with every event recorded.
class CloudTest : public ::testing::Test {
 protected:
  CloudTest() {
    EXPECT_TRUE(testing::open_state_parts(state, {.http = true}));
    state.settings.allow_internet = true;
    state.settings.cloud_url = server.url();
    state.settings.cloud_key = "sk-test";
    state.app_handle = &events;
  }

  static nlohmann::json user_says(std::string text) {
    return nlohmann::json::array({{{"role", "user"}, {"content", std::move(text)}}});
  }

  Result<ollama::StreamReply> chat(const ollama::TokenSink& sink,
                                   const std::optional<nlohmann::json>& tools = std::nullopt,
                                   std::string model = "cloud:gpt") {
    return cloud_chat(state, sink, tools, model, user_says("Привет"), "medium", cancel);
  }

  std::vector<std::string> event_names() const {
    std::vector<std::string> names;
    for (const auto& event : events.events()) names.push_back(event.name);
    return names;
  }

  testing::FakeOpenAiServer server;
  // Declared before state, which keeps a pointer to it: members are destroyed in reverse order, so
  // the recorder outlives the state.
  testing::EventRecorder events;
  state::AppState state;
  // Atomic because a test may set it from a second thread while chat is running. It stays set
  // until cleared.
  std::atomic<bool> cancel{false};
};

}  // namespace norvala::cloud::test
