#pragma once

#include <gtest/gtest.h>

#include "state/app_state.hpp"
#include "support/event_recorder.hpp"
#include "support/fake_model_server.hpp"
#include "support/state_parts.hpp"

namespace norvala::ollama::test {

// A state whose settings point at a fresh fake model server and whose events are recorded.
class ServerTest : public ::testing::Test {
 protected:
  ServerTest() {
    EXPECT_TRUE(testing::open_state_parts(state, {.http = true}));
    state.settings.ollama_url = server.url();
    state.app_handle = &events;
  }

  // An address where nothing listens: a server's port once it has stopped.
  static std::string closed_address() {
    testing::LoopbackServer gone;
    return gone.url();
  }

  testing::FakeModelServer server;
  testing::EventRecorder events;
  state::AppState state;
};

}  // namespace norvala::ollama::test
