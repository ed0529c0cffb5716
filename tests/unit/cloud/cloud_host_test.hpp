/*
 * Runs commands against a separate host process and turns its replies into plain values for tests.
 * SetUp starts the host on a temporary directory and saves the default settings; after that call
 * sends a command, and ok or error_of takes the reply apart, recording a test failure when it has
 * the wrong shape.
 */
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "build_paths.hpp"
#include "support/fake_model_server.hpp"
#include "support/fake_openai_server.hpp"
#include "support/headless_session.hpp"
#include "support/temp_dir.hpp"

namespace norvala::testing {

// The real norvala-headless with its settings pointing at a fake cloud server (internet allowed)
// and a fake local model server. The build paths say where the build put the host.
class CloudHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host = std::make_unique<HeadlessSession>(NORVALA_BINARY_DIR "/src/norvala-headless", temp.path());
    save_settings({});
  }

  // Changes are laid over the defaults, not over the previous save: after saving an empty
  // cloud_key, a save that changes only cloud_url puts sk-test back. Events caused by saving are
  // taken away, so a test sees those of its own commands.
  void save_settings(const nlohmann::json& changes) {
    nlohmann::json value = {{"ollama_url", local.url()},
                            {"allow_internet", true},
                            {"allow_files", true},
                            {"cloud_url", cloud.url()},
                            {"cloud_key", "sk-test"}};
    for (const auto& [key, item] : changes.items()) value[key] = item;
    ok(call("save_settings", {{"value", value}}));
    host->take_events();
  }

  std::optional<nlohmann::json> call(std::string_view cmd, const nlohmann::json& args = nlohmann::json::object()) {
    return host->call(++next_id, cmd, args);
  }

  // Returns null when there is no reply or no ok value, after recording the failure, so the test
  // runs on.
  static nlohmann::json ok(const std::optional<nlohmann::json>& reply) {
    if (!reply) {
      ADD_FAILURE() << "no reply";
      return nullptr;
    }
    EXPECT_TRUE(reply->contains("ok")) << reply->dump().substr(0, 400);
    return reply->value("ok", nlohmann::json());
  }

  static std::string error_of(const std::optional<nlohmann::json>& reply) {
    if (!reply || !reply->contains("err") || !(*reply)["err"].is_string()) {
      ADD_FAILURE() << "no error: " << (reply ? reply->dump().substr(0, 400) : "no reply");
      return {};
    }
    return (*reply)["err"].get<std::string>();
  }

  // The names and payloads of the events so far, in order.
  std::vector<nlohmann::json> events() {
    std::vector<nlohmann::json> taken;
    for (auto& line : host->take_events()) {
      // Same shape as event() builds, so the two compare directly.
      taken.push_back({{"event", line["event"]}, {"payload", line["payload"]}});
    }
    return taken;
  }

  static nlohmann::json event(std::string name, nlohmann::json payload) {
    return {{"event", std::move(name)}, {"payload", std::move(payload)}};
  }

  int next_id = 0;
  TempDir temp;
  FakeOpenAiServer cloud;
  FakeModelServer local;
  // Last member, hence destroyed first, while the directory and both servers still exist.
  std::unique_ptr<HeadlessSession> host;
};

}  // namespace norvala::testing
