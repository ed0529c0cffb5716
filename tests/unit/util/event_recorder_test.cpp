/*
 * Tests the recorder that stands in for the application host. Events emitted from several threads
 * must be countable and awaitable by name, and window calls must be kept in the order they were
 * made.
 */
#include "support/event_recorder.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using norvala::testing::EventRecorder;
using norvala::testing::WindowOperation;

TEST(EventRecorder, WaitsForEventsEmittedOnOtherThreads) {
  EventRecorder recorder;
  // Declared after the recorder, so these threads are joined before the recorder they write to is
  // destroyed.
  std::vector<std::jthread> emitters;
  for (int thread = 0; thread < 4; ++thread) {
    emitters.emplace_back([&recorder, thread] {
      for (int i = 0; i < 25; ++i) {
        recorder.emit("chat-token", "all", nlohmann::json{{"thread", thread}, {"i", i}}.dump());
        recorder.emit("gen-status", "main", R"({"active":true})");
      }
    });
  }
  // Four threads emit 25 of these each, so the hundredth is the last one and the 101st below has
  // to time out.
  auto hundredth = recorder.wait_for("chat-token", 10s, 100);
  ASSERT_TRUE(hundredth.has_value());
  EXPECT_EQ(hundredth->target, "all");
  EXPECT_TRUE(hundredth->json().contains("thread"));
  // The hundredth chat-token can arrive before the final gen-status, so the full 200 are awaited
  // before the other name is counted.
  EXPECT_TRUE(recorder.wait_until([](const auto& events) { return events.size() == 200; }, 10s));
  EXPECT_EQ(recorder.events_named("gen-status").size(), 100u);
  EXPECT_FALSE(recorder.wait_for("chat-token", 10ms, 101).has_value());
  EXPECT_FALSE(recorder.wait_for("chat-done", 10ms).has_value());
}

TEST(EventRecorder, KeepsWindowOperationsInOrder) {
  EventRecorder recorder;
  norvala::state::AppHost& host = recorder;
  host.show_window("main");
  host.hide_window("island");
  host.show_window("overlay");
  EXPECT_EQ(recorder.window_operations(),
            (std::vector<WindowOperation>{{"show", "main"}, {"hide", "island"}, {"show", "overlay"}}));
}

}  // namespace
