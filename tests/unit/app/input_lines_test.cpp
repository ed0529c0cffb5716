#include "app/input_lines.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace norvala::app {
namespace {

std::vector<std::string> getline_lines(const std::string& input) {
  std::istringstream in(input);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The input written into a pipe `piece` bytes at a time while the lines are read at the other end.
std::vector<std::string> piped_lines(const std::string& input, std::size_t piece) {
  int ends[2];
  if (::pipe(ends) != 0) return {};
  std::thread writer([&] {
    for (std::size_t at = 0; at < input.size(); at += piece) {
      const std::size_t size = std::min(piece, input.size() - at);
      for (std::size_t done = 0; done < size;) {
        const ssize_t wrote = ::write(ends[1], input.data() + at + done, size - done);
        if (wrote <= 0) break;
        done += static_cast<std::size_t>(wrote);
      }
    }
    ::close(ends[1]);
  });
  std::vector<std::string> lines;
  {
    InputLines reader(ends[0]);
    while (const auto line = reader.next()) lines.emplace_back(*line);
    EXPECT_FALSE(reader.next());
  }
  writer.join();
  ::close(ends[0]);
  return lines;
}

// Lines far longer than the first buffer, empty lines, a CR kept in its line and a last line
// without a break, in pieces that split lines anywhere: the lines std::getline would give.
TEST(InputLines, SplitsAsGetlineWhateverThePieces) {
  const std::string long_line(300'000, 'x');
  const std::string inputs[] = {
      "",
      "\n",
      "one",
      "a\n\nb\r\n\n",
      "{\"id\":1}\n" + long_line + "\nafter\n" + long_line + "y\n" + std::string(70'000, 'z') + "\nlast",
      long_line,
  };
  for (const auto& input : inputs) {
    for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{65'539}, input.size() + 1}) {
      if (piece == 1 && input.size() > 1'000) continue;
      EXPECT_EQ(piped_lines(input, piece), getline_lines(input))
          << input.size() << " bytes in pieces of " << piece;
    }
  }
}

}  // namespace
}  // namespace norvala::app
