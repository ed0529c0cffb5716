/*
 * Checks the line protocol of the headless host, first the reading of one input line and then the
 * writing of replies and events. The reading tests flatten the parsed call into a short string, so
 * one table covers good and refused lines alike. The writing tests give a HeadlessHost a temporary
 * file and a small command table, feed it lines, wait for the replies still owed and compare the
 * file line by line.
 */
#include "app/headless_host.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <sstream>

#include "util/runtime.hpp"

using namespace std::chrono_literals;

namespace {

using norvala::Result;
using norvala::app::CommandTable;
using norvala::app::HeadlessHost;
using norvala::app::read_invocation_line;
using norvala::command::Call;
using norvala::command::Runs;

struct LineCase {
  const char* line;
  // "id cmd window args raw" as read, or "err <reason>".
  std::string expected;
};

// Puts every parsed field, or the refusal, into one string. The id stays JSON text, so the string
// id a shows with its quotes and the number 1 without.
std::string shown(const Result<norvala::app::HeadlessCall>& call) {
  if (!call) return "err " + call.error();
  const auto& invocation = call->invocation;
  // A dash marks a missing raw, so a raw that was given but is empty still shows as raw: and the
  // two stay distinct.
  return call->id_json + " " + invocation.command + " " + invocation.window + " " + invocation.args.dump() +
         " " + (invocation.raw ? "raw:" + *invocation.raw : "-");
}

class InvocationLines : public ::testing::TestWithParam<LineCase> {};

TEST_P(InvocationLines, Read) {
  EXPECT_EQ(shown(read_invocation_line(GetParam().line)), GetParam().expected);
}

// A line nesting 70,000 deep once ended the host when its arguments were copied.
TEST(InvocationLine, NestingDeeperThan512LevelsIsRefused) {
  const auto line = [](std::size_t depth) {
    // The line's own object and args add two levels to the brackets, so depth 510 makes exactly
    // 512 and depth 511 makes 513.
    return R"({"id":1,"cmd":"save_settings","args":{"value":)" + std::string(depth, '[') + std::string(depth, ']') +
           "}}";
  };
  // The first 20 characters cover the id, command and window, enough to show that the line was
  // accepted without spelling out 510 brackets.
  EXPECT_EQ(shown(read_invocation_line(line(510))).substr(0, 20), "1 save_settings main");
  for (const std::size_t depth : {511u, 70'000u})
    EXPECT_EQ(shown(read_invocation_line(line(depth))), "err the line nests deeper than 512 levels");
}

// Beyond the refusals the table fixes the defaults, window main and args {}, and shows that raw
// arrives decoded: aGkK is base64 for hi and a newline. Only the pair args and raw is refused; raw
// alone leaves args at {}.
INSTANTIATE_TEST_SUITE_P(
    Protocol, InvocationLines,
    ::testing::Values(LineCase{R"({"id":1,"cmd":"list_chats","args":{"q":1},"window":"island"})",
                               R"(1 list_chats island {"q":1} -)"},
                      LineCase{R"({"id":"a","cmd":"x"})", R"("a" x main {} -)"},
                      LineCase{R"({"cmd":"x","id":7,"raw":"aGkK"})", "7 x main {} raw:hi\n"},
                      LineCase{R"({"id":2,"cmd":"x","raw":""})", "2 x main {} raw:"},
                      LineCase{R"({"id":1,"cmd":"x","args":[1]})", "1 x main [1] -"},
                      LineCase{"", "err the line is not JSON"},
                      LineCase{"{\"id\":1,", "err the line is not JSON"},
                      LineCase{R"([1,2])", "err the line is not a JSON object"},
                      LineCase{R"({"cmd":"x"})", "err id must be an integer or a string"},
                      LineCase{R"({"id":null,"cmd":"x"})", "err id must be an integer or a string"},
                      LineCase{R"({"id":1.5,"cmd":"x"})", "err id must be an integer or a string"},
                      LineCase{R"({"id":1})", "err cmd must be a string"},
                      LineCase{R"({"id":1,"cmd":5})", "err cmd must be a string"},
                      LineCase{R"({"id":1,"cmd":"x","window":1})", "err window must be a string"},
                      LineCase{R"({"id":1,"cmd":"x","args":{},"raw":"aGkK"})",
                               "err args and raw cannot both be given"},
                      LineCase{R"({"id":1,"cmd":"x","raw":"a!b="})", "err raw is not base64 text"},
                      LineCase{R"({"id":1,"cmd":"x","raw":5})", "err raw is not base64 text"}));

struct HeadlessHostTest : ::testing::Test {
  HeadlessHostTest() { state.runtime = std::make_shared<norvala::util::Runtime>(); }
  // Runs before the members are destroyed, so a test must have all its replies written by the time
  // it ends.
  ~HeadlessHostTest() override { std::fclose(out); }

  // Reads everything written so far from the start of the file. The flush and rewind are also what
  // C requires between writing and reading the same stream.
  std::vector<std::string> lines() {
    std::fflush(out);
    std::rewind(out);
    std::vector<std::string> all;
    // A line of 4096 bytes or more would come back as several entries; the lines in these tests
    // are far shorter.
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, out)) all.emplace_back(buffer);
    return all;
  }

  std::FILE* out = std::tmpfile();
  norvala::state::AppState state;
};

TEST_F(HeadlessHostTest, RepliesAndEventsAreWholeLinesWithTheTextsInsertedAsTheyAre) {
  CommandTable table(
      {{"get_settings", Runs::main,
        [](Call& c) -> Result<std::string> {
          // Events leave through the same host as the replies, so these two lines must stand
          // before the reply with id 1.
          c.state().app_handle.load()->emit("chat-token", "all", R"({"z":1,"a":"б"})");
          c.state().app_handle.load()->emit("overlay-draw", "overlay", "null");
          // Parsing and dumping this would sort b after a and shorten 1.50 to 1.5; the expected
          // line keeps both, so the text is passed on untouched.
          return R"({"b":1,"a":[1.50]})";
        }},
       {"save_settings", Runs::main, [](Call&) -> Result<std::string> { return norvala::fail("{\"x\"}\n"); }}});
  HeadlessHost host(out, table);
  // Without this the commands above would have no host to emit through.
  state.app_handle = &host;
  host.handle_line(state, R"({"id":1,"cmd":"get_settings"})");
  host.handle_line(state, R"({"id":"two","cmd":"save_settings"})");
  host.handle_line(state, R"({"id":3,"cmd":"missing"})");
  // No id can be read from this line, so its error is written with id null.
  host.handle_line(state, "not json");
  host.wait_for_replies();
  EXPECT_EQ(lines(), (std::vector<std::string>{
                         "{\"event\":\"chat-token\",\"target\":\"all\",\"payload\":{\"z\":1,\"a\":\"б\"}}\n",
                         "{\"event\":\"overlay-draw\",\"target\":\"overlay\",\"payload\":null}\n",
                         "{\"id\":1,\"ok\":{\"b\":1,\"a\":[1.50]}}\n",
                         "{\"id\":\"two\",\"err\":\"{\\\"x\\\"}\\n\"}\n",
                         "{\"id\":3,\"err\":\"Command missing not found\"}\n",
                         "{\"id\":null,\"err\":\"the line is not JSON\"}\n",
                     }));
}

TEST_F(HeadlessHostTest, WaitsForTheRepliesStillOwed) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  CommandTable table({{"ollama_status", Runs::task, [&](Call&) -> Result<std::string> {
                         // Keeps both replies owed until the test sets the promise.
                         released.wait();
                         return "true";
                       }}});
  HeadlessHost host(out, table);
  host.handle_line(state, R"({"id":1,"cmd":"ollama_status"})");
  host.handle_line(state, R"({"id":2,"cmd":"ollama_status"})");
  auto waited = std::async(std::launch::async, [&] { host.wait_for_replies(); });
  // The wait must still be blocked after 50 ms, because neither command can finish before the
  // release.
  EXPECT_EQ(waited.wait_for(50ms), std::future_status::timeout);
  release.set_value();
  waited.get();
  // The two tasks may finish in either order, so the lines are sorted before comparing.
  auto written = lines();
  std::sort(written.begin(), written.end());
  EXPECT_EQ(written, (std::vector<std::string>{"{\"id\":1,\"ok\":true}\n", "{\"id\":2,\"ok\":true}\n"}));
}

}  // namespace
