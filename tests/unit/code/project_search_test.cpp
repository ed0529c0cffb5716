/*
 * Builds small project trees on disk, searches them and compares the hits, which are strings of
 * the form "path:line: text". Most tests fix one rule with a hand-made tree: limits on size and
 * count, names left out, links, letter case. A last large test generates a tree from a fixed seed
 * and compares the search with a plain second implementation, in order as well as in content. When
 * a rule of the search changes, the plain one has to change with it.
 */
#include "code/project_search.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>

#include <sys/stat.h>
#include <string>
#include <vector>

#include "code/project_paths.hpp"
#include "support/temp_dir.hpp"
#include "util/text.hpp"

namespace norvala::code {
namespace {

namespace fs = std::filesystem;
using Hits = std::vector<std::string>;

// Spreads the files over 21 folders, as 7 and 3 share no factor: file 10 becomes d3/s1/f10.
fs::path file_path(int file) {
  return fs::path("d" + std::to_string(file % 7)) / ("s" + std::to_string(file % 3)) / ("f" + std::to_string(file));
}

class ProjectSearch : public ::testing::Test {
 protected:
  void put(const fs::path& rel, const std::string& bytes) {
    const fs::path path = m_dir.path() / rel;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
  }

  // The empty last argument means that no data folder is left out.
  Hits search(std::string_view query) { return project_search(m_dir.path().string(), query, {}); }

  testing::TempDir m_dir;
};

TEST_F(ProjectSearch, HitsNameThePathTheLineAndTheTrimmedLine) {
  std::string main_rs;
  for (int i = 1; i < 12; ++i) main_rs += "fn other() {}\n";
  main_rs += "    let Needle = 1;  \r\n";
  main_rs += "// " + std::string(500, 'n') + "\n";
  put("src/main.rs", main_rs);
  EXPECT_EQ(search("NEEDLE"), (Hits{"src/main.rs:12: let Needle = 1;"}));
  // The query occurs many times in the line, but a line gives one hit. Its text is cut to 160
  // characters: "// " and 157 letters.
  const auto long_line = search("nnnn");
  ASSERT_EQ(long_line.size(), 1u);
  EXPECT_EQ(long_line[0], "src/main.rs:13: // " + std::string(157, 'n'));
  EXPECT_TRUE(search("zzz").empty());
  // A query with a carriage return matches no line: it is no part of the line.
  EXPECT_TRUE(search("1;  \r").empty());
}

// A project at home holds the program's data folder: nothing in it is found, neither by the walk
// nor through a link from elsewhere in the project.
TEST_F(ProjectSearch, TheDataFolderInsideTheProjectIsNeverRead) {
  const fs::path data = m_dir.path() / ".local/share/app.norvala.desktop";
  put(".local/share/app.norvala.desktop/norvala.db", "secret needle\n");
  put("notes.txt", "public needle\n");
  fs::create_symlink(data / "norvala.db", m_dir.path() / "db-link.txt");
  EXPECT_EQ(project_search(m_dir.path().string(), "needle", data), (Hits{"notes.txt:1: public needle"}));
  // The same tree without a data folder to leave out gives all three hits, so it is the argument
  // above that removes the database and the link to it.
  EXPECT_EQ(project_search(m_dir.path().string(), "needle", {}).size(), 3u);
}

TEST_F(ProjectSearch, UnicodeLinesAreLowerCasedToo) {
  put("doc.txt", "Первая СТРОКА\nвторая\n");
  // Only the comparison ignores case; the hit shows the line as it is written.
  EXPECT_EQ(search("строка"), (Hits{"doc.txt:1: Первая СТРОКА"}));
  EXPECT_EQ(search("ВТОРАЯ"), (Hits{"doc.txt:2: вторая"}));
}

TEST_F(ProjectSearch, LargeInvalidIgnoredAndStoredFilesAreLeftOut) {
  // The limit counts the whole file, the 4 bytes of "hit" and its line feed included: 1,000,000
  // bytes are searched, one more is not.
  put("exact.txt", "hit\n" + std::string(1'000'000 - 4, 'a'));
  put("over.txt", "hit\n" + std::string(1'000'001 - 4, 'a'));
  // The first line is valid, but one invalid byte anywhere leaves out the whole file.
  put("invalid.txt", "hit\n\xFF\n");
  for (auto name : IGNORED_NAMES) put(fs::path(name) / "f.txt", "hit\n");
  put("build", "hit\n");
  put(".norvala/history/a.txt/2026-01-01_00-00-00.000", "hit\n");
  put(".Git/f.txt", "hit\n");
  // The order follows the folder's listing, which is not fixed, so the hits are sorted before they
  // are compared.
  auto hits = search("hit");
  std::ranges::sort(hits);
  EXPECT_EQ(hits, (Hits{".Git/f.txt:1: hit", "exact.txt:1: hit"}));
}

TEST_F(ProjectSearch, EightyHitsEndTheSearchMidFile) {
  std::string lines;
  for (int i = 1; i <= 100; ++i) lines += "line " + std::to_string(i) + "\n";
  put("a.txt", lines);
  const auto hits = search("line");
  ASSERT_EQ(hits.size(), 80u);
  EXPECT_EQ(hits.back(), "a.txt:80: line 80");
  // An empty query matches every line, so the limit of 80 applies to it too.
  const auto all = search("");
  ASSERT_EQ(all.size(), 80u);
  EXPECT_EQ(all.front(), "a.txt:1: line 1");
  EXPECT_TRUE(project_search((m_dir.path() / "missing").string(), "", {}).empty());
}

TEST_F(ProjectSearch, TheWalkEndsPastFiveThousandFiles) {
  // 5,001 files are all read, whatever order the folder lists them in.
  for (int i = 0; i < 5'000; ++i) put("many/f" + std::to_string(i), "");
  put("many/hit", "y\n");
  EXPECT_EQ(search("y"), (Hits{"many/hit:1: y"}));
  // Of 6,000 files with one hit in every hundredth, the 999 left unread hold some of them.
  fs::remove_all(m_dir.path() / "many");
  for (int i = 0; i < 6'000; ++i) put("many/f" + std::to_string(i), i % 100 == 0 ? "y\n" : "");
  // All 6,000 files hold only 60 hits, fewer than the 80 that end a search, so a smaller number
  // can only come from the limit on files.
  const auto hits = search("y").size();
  EXPECT_GT(hits, 0u);
  EXPECT_LT(hits, 60u);
}

TEST_F(ProjectSearch, LinksAreFollowedOnlyToFilesInsideTheProject) {
  testing::TempDir outside;
  std::ofstream(outside.path() / "secret.txt") << "hit outside\n";
  fs::create_directories(outside.path() / "folder");
  std::ofstream(outside.path() / "folder" / "f.txt") << "hit in folder\n";
  put("real.txt", "hit real\n");
  fs::create_symlink(outside.path() / "secret.txt", m_dir.path() / "out_file");
  fs::create_symlink(outside.path() / "folder", m_dir.path() / "out_folder");
  fs::create_symlink("real.txt", m_dir.path() / "in_file");
  // Points back at the project folder. Following links to folders would find real.txt again under
  // self/, and so on without end.
  fs::create_symlink(".", m_dir.path() / "self");
  fs::create_symlink("..", m_dir.path() / "up");
  fs::create_symlink("loop_b", m_dir.path() / "loop_a");
  fs::create_symlink("loop_a", m_dir.path() / "loop_b");
  auto hits = search("hit");
  std::ranges::sort(hits);
  // A link to a file inside the project is searched under its own name, so the same line is found
  // twice.
  EXPECT_EQ(hits, (Hits{"in_file:1: hit real", "real.txt:1: hit real"}));
}

// The search as plainly as it can be written: one reader, each line lower-cased whole.
Hits reference_search(const fs::path& root, std::string_view query) {
  const std::string q = util::to_lower(query);
  Hits hits;
  // A lambda cannot name itself, so it is handed to itself as an argument; the recursive call
  // needs the return type written out.
  auto walk = [&](auto& self, const fs::path& folder) -> void {
    for (const auto& entry : fs::directory_iterator(folder)) {
      if (hits.size() >= kMostSearchHits) return;
      if (is_ignored_name(entry.path().filename().native())) continue;
      if (entry.is_symlink()) continue;  // the generated trees' links all lead out of the project
      if (entry.is_directory()) {
        self(self, entry.path());
        continue;
      }
      if (!entry.is_regular_file() || entry.file_size() > kLargestSearchedFile) continue;
      std::ifstream in(entry.path(), std::ios::binary);
      const std::string text{std::istreambuf_iterator<char>(in), {}};
      if (!util::is_utf8(text)) continue;
      std::size_t start = 0;
      // A feed at the end of the text does not open another, empty line: the loop ends once start
      // reaches the size.
      for (std::size_t number = 1; start < text.size() && hits.size() < kMostSearchHits; ++number) {
        // Without a further feed, find() gives npos, and the minimum turns that into the end of
        // the text.
        const std::size_t feed = std::min(text.find('\n', start), text.size());
        std::string_view line = std::string_view(text).substr(start, feed - start);
        // A carriage return is dropped only in front of a feed. At the end of a last line without
        // a feed it stays part of the line and can be matched.
        if (feed < text.size() && line.ends_with('\r')) line.remove_suffix(1);
        if (util::to_lower(line).find(q) != std::string::npos) {
          hits.push_back(project_rel_path(root.string(), entry.path()) + ":" + std::to_string(number) + ": " +
                         util::truncate_chars(util::trim_whitespace(line), kHitTextChars));
        }
        start = feed + 1;
      }
    }
  };
  walk(walk, root);
  return hits;
}

TEST_F(ProjectSearch, HitsAreThoseOfAPlainSearchOnAGeneratedTree) {
  // The fixed seed gives the same tree on every run, so a failure can be repeated.
  std::uint64_t seed = 42;
  auto random = [&] {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<std::size_t>(seed >> 33);
  };
  const std::vector<std::string> pieces = {
      "needle", "NeEdLe", "NEEDLE", "Нить", "иголка", "ИГОЛКА", "\xE2\x84\xAA" "ey", "\xC4\xB0nk", "kI", "ki",
      "x",      " ",      "\t",     "\r",   "\r\n",   "\n",     "\n",            "\n",          "é",  "ÉTÉ",
      "ß",      "Σ",      "σ",      "_",    "nee",    "dle",    "need\nle",      "😀"};
  auto piece = [&] { return pieces[random() % pieces.size()]; };
  for (int file = 0; file < 400; ++file) {
    std::string text;
    const int kind = file % 10;
    const std::size_t pieces_in_file = kind == 0 ? 3 : 20 + random() % 200;
    for (std::size_t i = 0; i < pieces_in_file; ++i) text += piece();
    // The match lies more than 5,000 characters into its line, so the hit's text is cut off long
    // before it.
    if (kind == 1) text.append(5'000, 'a').append("Needle").append(300, 'b').append("\n");  // long line
    // The length is given because a zero byte would end the literal at once. The invalid bytes
    // after it keep the whole file out of the results.
    if (kind == 2) text.append("\0\xFF\xFE", 3).append("needle\n");                          // binary
    if (kind == 3) text += "needle";                                                      // no final feed
    put(file_path(file), text);
  }
  // The folder d0 exists only once the files have been written. Opening the pipe to read it would
  // wait for a writer that never comes.
  ASSERT_EQ(::mkfifo((m_dir.path() / "d0" / "fifo").c_str(), 0600), 0);
  fs::create_symlink("/proc", m_dir.path() / "d1" / "proc");
  fs::create_symlink("/proc/self/status", m_dir.path() / "d2" / "status");
  for (const std::string_view query :
       {"needle", "NEEDLE", "иголка", "ИГОЛКА", "k", "ki", "key", "i", "é", "ss", "σ", "😀", "e\r", "need\nle", "dle\r",
        "", "zzz", " ", "kI"}) {
    // The hits are not sorted here: the search has to return them in the order of the plain walk,
    // and where there are more than 80, the same first 80.
    EXPECT_EQ(search(query), reference_search(m_dir.path(), query)) << query;
  }
}

TEST_F(ProjectSearch, TheKernelsFileSystemsAreNotRead) {
  // The empty query would match any line, so an empty result means that no text was read there at
  // all.
  EXPECT_TRUE(project_search("/proc", "", {}).empty());
  EXPECT_TRUE(project_search("/sys", "", {}).empty());
  EXPECT_TRUE(project_search("/proc/self", "name", {}).empty());
}

}  // namespace
}  // namespace norvala::code
