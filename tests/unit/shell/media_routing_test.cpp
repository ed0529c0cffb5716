#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "build_paths.hpp"
#include "shell/byte_range.hpp"
#include "shell/media_types.hpp"

namespace {

using norvala::shell::RangeAsk;

// The page script sends the files it names by extension to the loopback server; each of them must
// be one the server hands out, or the page would ask for a file that is never served.
TEST(MediaRouting, EveryExtensionThePagesStreamIsServedAsMedia) {
  std::ifstream in(NORVALA_SOURCE_DIR "/src/shell/bridge.js");
  std::stringstream source;
  source << in.rdbuf();
  const std::string text = source.str();
  std::smatch list;
  ASSERT_TRUE(std::regex_search(text, list, std::regex(R"(const streamed = /\\\.\(([a-z0-9|]+)\)\$/i)")));
  std::vector<std::string> extensions;
  std::stringstream names(list[1].str());
  for (std::string name; std::getline(names, name, '|');) extensions.push_back(name);
  EXPECT_GE(extensions.size(), 5u);
  for (const auto& extension : extensions) {
    SCOPED_TRACE(extension);
    EXPECT_TRUE(norvala::shell::is_streamed_media("/a/clip." + extension));
  }
  for (const char* other : {"/a/b.png", "/a/b.jpg", "/a/index.html", "/a/webm", "/a/b.webm.txt"}) {
    SCOPED_TRACE(other);
    EXPECT_FALSE(norvala::shell::is_streamed_media(other));
  }
}

TEST(MediaRouting, RangeHeadersReadAgainstTheSize) {
  struct Case {
    const char* header;
    std::uint64_t size;
    RangeAsk::Kind kind;
    std::uint64_t first;
    std::uint64_t last;
  };
  using enum RangeAsk::Kind;
  const std::vector<Case> cases{
      {"", 100, whole, 0, 0},
      {"bytes=0-", 100, part, 0, 99},
      {"bytes=10-20", 100, part, 10, 20},
      {"bytes=99-99", 100, part, 99, 99},
      {"bytes=90-1000", 100, part, 90, 99},
      {"bytes=-10", 100, part, 90, 99},
      {"bytes=-1000", 100, part, 0, 99},
      {"bytes=100-", 100, unsatisfiable, 0, 0},
      {"bytes=-0", 100, unsatisfiable, 0, 0},
      {"bytes=0-", 0, unsatisfiable, 0, 0},
      {"bytes=20-10", 100, whole, 0, 0},
      {"bytes=0-1,5-6", 100, whole, 0, 0},
      {"bytes=x-5", 100, whole, 0, 0},
      {"bytes=5", 100, whole, 0, 0},
      {"bytes=-", 100, whole, 0, 0},
      {"lines=0-5", 100, whole, 0, 0},
      {"bytes=18446744073709551616-", 100, whole, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.header);
    const auto ask = norvala::shell::read_range(c.header, c.size);
    EXPECT_EQ(ask.kind, c.kind);
    if (c.kind == part) {
      EXPECT_EQ(ask.range.first, c.first);
      EXPECT_EQ(ask.range.last, c.last);
    }
  }
}

}  // namespace
