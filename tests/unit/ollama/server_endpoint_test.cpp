/*
 * Checks the pure functions that turn settings into parts of a request: the address, the model
 * options and the keep-alive time. They need no server, so each case is a direct call with its
 * expected text.
 */
#include "ollama/server_endpoint.hpp"

#include <gtest/gtest.h>

namespace {

using norvala::ollama::effective_keep_alive;
using norvala::ollama::ollama_endpoint;
using norvala::ollama::ollama_options;
using norvala::state::CoreSettings;

TEST(OllamaEndpoint, RemovesEveryTrailingSlashAndNothingElse) {
  EXPECT_EQ(ollama_endpoint("http://127.0.0.1:11434", "/api/chat"), "http://127.0.0.1:11434/api/chat");
  EXPECT_EQ(ollama_endpoint("http://h:1/", "/api/tags"), "http://h:1/api/tags");
  EXPECT_EQ(ollama_endpoint("http://h:1///", "/api/tags"), "http://h:1/api/tags");
  // Spaces are left alone, both in front and before the removed slash. An address that is empty or
  // all slashes leaves just the path.
  EXPECT_EQ(ollama_endpoint(" h:1 /", "/api/tags"), " h:1 /api/tags");
  EXPECT_EQ(ollama_endpoint("", "/api/tags"), "/api/tags");
  EXPECT_EQ(ollama_endpoint("///", "/api/tags"), "/api/tags");
}

// The processor count is part of the case, so the results do not depend on the machine that runs
// the test. A num_thread of 0 means no explicit choice.
struct OptionsCase {
  std::uint32_t num_ctx;
  std::uint32_t num_thread;
  bool energy_saver;
  bool cpu_only;
  unsigned processors;
  const char* expected;
};

TEST(OllamaOptions, FollowsTheThreadAndGpuSettings) {
  // An explicit thread count wins over energy saving. Without one, energy saving takes half the
  // processors, rounded down but at least one: 16 gives 8, 7 gives 3 and 1 gives 1, while a count
  // of 0 gives 2. With neither, the option is left out. CPU-only mode adds num_gpu 0 independently
  // of the threads, and a context length of 0 is passed on as it is.
  const OptionsCase cases[] = {
      {8192, 0, false, false, 16, R"({"num_ctx":8192})"},
      {4096, 6, false, false, 16, R"({"num_ctx":4096,"num_thread":6})"},
      {8192, 6, true, false, 16, R"({"num_ctx":8192,"num_thread":6})"},
      {8192, 0, true, false, 1, R"({"num_ctx":8192,"num_thread":1})"},
      {8192, 0, true, false, 16, R"({"num_ctx":8192,"num_thread":8})"},
      {8192, 0, true, false, 7, R"({"num_ctx":8192,"num_thread":3})"},
      {8192, 0, true, false, 0, R"({"num_ctx":8192,"num_thread":2})"},
      {8192, 0, false, true, 16, R"({"num_ctx":8192,"num_gpu":0})"},
      {2048, 3, true, true, 16, R"({"num_ctx":2048,"num_gpu":0,"num_thread":3})"},
      {0, 0, true, true, 2, R"({"num_ctx":0,"num_gpu":0,"num_thread":1})"},
  };
  for (const auto& c : cases) {
    CoreSettings settings;
    settings.num_ctx = c.num_ctx;
    settings.num_thread = c.num_thread;
    settings.energy_saver = c.energy_saver;
    settings.cpu_only = c.cpu_only;
    EXPECT_EQ(ollama_options(settings, c.processors).dump(), c.expected)
        << c.num_thread << " " << c.energy_saver << " " << c.cpu_only << " " << c.processors;
  }
}

TEST(OllamaOptions, DefaultsCarryTheContextLengthAlone) {
  // This call gives no processor count, which cannot matter while energy saving is off.
  EXPECT_EQ(ollama_options(CoreSettings{}).dump(), R"({"num_ctx":8192})");
}

TEST(EffectiveKeepAlive, EnergySaverWinsOtherwiseTheSettingUnchanged) {
  CoreSettings settings;
  EXPECT_EQ(effective_keep_alive(settings), "5m");
  // An empty setting is passed on as it is, not replaced by the default of five minutes.
  settings.keep_alive = "";
  EXPECT_EQ(effective_keep_alive(settings), "");
  settings.keep_alive = "-1";
  settings.energy_saver = true;
  EXPECT_EQ(effective_keep_alive(settings), "30s");
}

}  // namespace
