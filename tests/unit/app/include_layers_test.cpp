#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "build_paths.hpp"

namespace {

namespace fs = std::filesystem;

// Includes point down only: util <- platform <- state <- command <- subsystems <- app <- shell.
// Every folder of src/ that is none of the others is a subsystem.
int layer_of(const std::string& folder) {
  static const std::map<std::string, int> layers = {
      {"util", 0}, {"platform", 1}, {"state", 2}, {"command", 3}, {"app", 5}, {"shell", 6},
  };
  auto found = layers.find(folder);
  return found == layers.end() ? 4 : found->second;
}

constexpr int subsystem_layer = 4;

// The calls one subsystem makes into another; a new edge is a change to this list.
const std::set<std::pair<std::string, std::string>> subsystem_edges = {
    {"chat", "cloud"},    // model rounds of "cloud:" models
    {"chat", "code"},     // the project tools of a turn with a code root
    {"chat", "db"},       // stores and reads the conversation
    {"chat", "kb"},       // knowledge fragments of a turn
    {"chat", "ollama"},   // model rounds
    {"chat", "tools"},    // the tool table and the executor
    {"cloud", "ollama"},  // the token sink, the round's reply and the reading of refusals
    {"oneshot", "cloud"},   // one-shot answers of "cloud:" models
    {"oneshot", "ollama"},  // one-shot answers of the local server
    {"oneshot", "vision"},  // JSON answers of "cloud:" models go through the vision chat
    {"pc", "docs"},       // texts the pages save as documents
    {"pc", "tools"},      // the screenshots of the tools
    {"kb", "db"},         // the stored chunks
    {"kb", "docs"},       // the text of an indexed file
    {"kb", "ollama"},     // embeddings
    {"operator", "db"},      // the run rows and the step log
    {"operator", "ollama"},  // the model's rounds and capabilities
    {"operator", "tools"},   // copied tool entries, the assistant's executor, confirmations
    {"operator", "vision"},  // captures, screen text, the overlay and the vision model
    {"policy", "db"},     // the stored policy
    {"render", "setup"},  // downloads, archives and the sources of the engines
    {"script", "db"},     // a scenario's stored script
    {"script", "tools"},  // the code check asks for the user's consent
    {"tools", "db"},      // tools that remember facts
    {"tools", "docs"},    // reading and writing documents
    {"tools", "hw"},      // the machine's load
    {"tools", "ollama"},  // whether the model sees images
    {"vision", "cloud"},  // vision questions to "cloud:" models
    {"vision", "ollama"},  // the model server's options, capabilities and stream lines
    {"voice", "setup"},   // downloads, archives and the sources of the speech engine
};

// The way from `start` back to itself through the edges, or nothing when every way from `start`
// leads down.
std::vector<std::string> way_back(const std::set<std::pair<std::string, std::string>>& edges,
                                  const std::string& start) {
  std::vector<std::vector<std::string>> ways{{start}};
  std::set<std::string> seen;
  while (!ways.empty()) {
    auto way = std::move(ways.back());
    ways.pop_back();
    for (const auto& [from, to] : edges) {
      if (from != way.back()) continue;
      auto longer = way;
      longer.push_back(to);
      if (to == start) return longer;
      if (seen.insert(to).second) ways.push_back(std::move(longer));
    }
  }
  return {};
}

std::string joined(const std::vector<std::string>& way) {
  std::string text;
  for (const auto& step : way) text += (text.empty() ? "" : " -> ") + step;
  return text;
}

struct Include {
  fs::path file;
  std::string from;
  std::string to;
};

std::vector<Include> project_includes(const fs::path& src) {
  std::vector<Include> includes;
  const std::regex include(R"(^\s*#\s*include\s*"([a-z_0-9]+)/[^"]+")");
  for (const auto& entry : fs::recursive_directory_iterator(src)) {
    const auto ext = entry.path().extension();
    if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".hpp" && ext != ".in")) continue;
    const std::string from = entry.path().lexically_relative(src).begin()->string();
    std::ifstream in(entry.path());
    for (std::string line; std::getline(in, line);) {
      std::smatch match;
      if (std::regex_search(line, match, include)) includes.push_back({entry.path(), from, match[1]});
    }
  }
  return includes;
}

// Why an include breaks the layers, or nothing when it keeps them.
std::string breach(const Include& include) {
  if (include.from == include.to) return {};
  const int from = layer_of(include.from);
  const int to = layer_of(include.to);
  if (to > from) return "reaches up from " + include.from + " to " + include.to;
  if (from == subsystem_layer && to == subsystem_layer &&
      !subsystem_edges.contains({include.from, include.to})) {
    return "is an edge between subsystems that is not listed: " + include.from + " -> " + include.to;
  }
  return {};
}

TEST(IncludeLayers, IncludesPointDownOnly) {
  const fs::path src = fs::path(NORVALA_SOURCE_DIR) / "src";
  const auto includes = project_includes(src);
  ASSERT_GT(includes.size(), 100u);
  for (const auto& include : includes) {
    const auto reason = breach(include);
    EXPECT_TRUE(reason.empty()) << include.file.lexically_relative(src).string() << " " << reason;
  }
}

// Subsystems stand in layers too: one that another includes never includes it back, however
// many steps round. An include that closes a circle points up.
TEST(IncludeLayers, SubsystemsIncludeEachOtherOneWayOnly) {
  for (const auto& edge : subsystem_edges) {
    EXPECT_EQ(joined(way_back(subsystem_edges, edge.first)), "") << "a circle through " << edge.first;
  }
}

TEST(IncludeLayers, ACircleIsFound) {
  const std::set<std::pair<std::string, std::string>> circle = {{"a", "b"}, {"b", "c"}, {"c", "a"}, {"c", "d"}};
  EXPECT_EQ(joined(way_back(circle, "a")), "a -> b -> c -> a");
  EXPECT_EQ(joined(way_back(circle, "d")), "");
  EXPECT_EQ(joined(way_back(subsystem_edges, "tools")), "");
}

TEST(IncludeLayers, TheRuleItself) {
  struct Case {
    const char* from;
    const char* to;
    bool allowed;
  };
  const Case cases[] = {
      {"util", "util", true},      {"util", "platform", false},   {"platform", "state", false},
      {"state", "command", false}, {"command", "state", true},    {"db", "command", true},
      {"db", "app", false},        {"chat", "ollama", true},      {"ollama", "chat", false},
      {"app", "chat", true},       {"shell", "app", true},        {"app", "shell", false},
      {"vision", "util", true},    {"vision", "operator", false}, {"ollama", "cloud", false},
      {"tools", "script", false},  {"oneshot", "vision", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(breach({"x.cpp", c.from, c.to}).empty(), c.allowed) << c.from << " -> " << c.to;
  }
}

}  // namespace
