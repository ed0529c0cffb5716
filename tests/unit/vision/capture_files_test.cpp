// Naming and pruning the capture files.
#include "vision/capture_files.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "support/scoped_environment.hpp"
#include "support/temp_dir.hpp"
#include "util/clock.hpp"

namespace fs = std::filesystem;
using namespace norvala;
using norvala::testing::ScopedEnvironment;
using norvala::testing::TempDir;

namespace {

// The stream is a temporary, closed by the end of the statement, so the file is on disk before the
// next call looks.
void touch(const fs::path& path) { std::ofstream(path) << "png"; }

// A set makes the comparison independent of the order in which the directory is read.
std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

// Twenty captures numbered 1000, 1001, … as an earlier run left them.
void seed_captures(const fs::path& folder, int first, int count) {
  // Each number makes a full and a scaled file, so a count of 20 gives 40 files.
  for (int n = first; n < first + count; ++n) {
    touch(folder / ("full_" + std::to_string(n) + ".png"));
    touch(folder / ("scaled_" + std::to_string(n) + ".png"));
  }
}

}  // namespace

TEST(CaptureFolder, LiesInTheTemporaryFolder) {
  TempDir temp;
  ScopedEnvironment tmpdir("TMPDIR", temp.path().string());
  auto folder = vision::capture_folder();
  ASSERT_TRUE(folder) << folder.error();
  EXPECT_EQ(*folder, temp.path() / "norvala_vision");
}

TEST(NewCaptureFiles, NeverRepeatsANumberNorTakesOneInUse) {
  TempDir temp;
  const auto now = util::now_ms();
  // Numbers from now on are taken, by a full or by a scaled file alone.
  for (auto n = now; n < now + 30; ++n) touch(temp.path() / ((n % 2 ? "full_" : "scaled_") + std::to_string(n) + ".png"));
  const auto first = vision::new_capture_files(temp.path());
  // Odd numbers are taken by a full file and even ones by a scaled file, so either name alone must
  // rule a number out; the first that can be free is now + 30.
  EXPECT_GE(first.number, now + 30);
  EXPECT_EQ(first.full, temp.path() / ("full_" + std::to_string(first.number) + ".png"));
  EXPECT_EQ(first.scaled, temp.path() / ("scaled_" + std::to_string(first.number) + ".png"));
  // Called again at once, before anything is written: still a number of its own.
  const auto second = vision::new_capture_files(temp.path());
  EXPECT_GT(second.number, first.number);
}

TEST(PruneCaptureFiles, KeepsTheFortyNewestAndEveryForeignFile) {
  TempDir temp;
  seed_captures(temp.path(), 1000, 20);
  // Each name misses the pattern in its own way: no prefix, letters among the digits, no digits,
  // another extension, or a number beyond 64 bits.
  for (const char* foreign : {"notes.txt", "full_12ab.png", "full_.png", "scaled_7.jpg", "full_99999999999999999999.png"})
    touch(temp.path() / foreign);
  const auto latest = vision::new_capture_files(temp.path());
  touch(latest.full);
  touch(latest.scaled);

  vision::prune_capture_files(temp.path(), latest);

  std::set<std::string> expected{"notes.txt", "full_12ab.png", "full_.png", "scaled_7.jpg",
                                 "full_99999999999999999999.png"};
  expected.insert(latest.full.filename().string());
  expected.insert(latest.scaled.filename().string());
  // The 20 seeded pairs and the latest make 42 files; the pair 1000 goes, leaving 19 pairs and the
  // latest, which is 40. The foreign files do not count towards the limit.
  for (int n = 1001; n < 1020; ++n) {
    expected.insert("full_" + std::to_string(n) + ".png");
    expected.insert("scaled_" + std::to_string(n) + ".png");
  }
  EXPECT_EQ(names_in(temp.path()), expected);
}

TEST(PruneCaptureFiles, NeverDeletesTheLatestCaptureEvenWhenItIsNumberedLowest) {
  TempDir temp;
  seed_captures(temp.path(), 1000, 21);
  const vision::CaptureFiles latest{5, temp.path() / "full_5.png", temp.path() / "scaled_5.png"};
  touch(latest.full);
  touch(latest.scaled);

  vision::prune_capture_files(temp.path(), latest);

  const auto names = names_in(temp.path());
  // 21 seeded pairs and the latest are 44 files, so two pairs have to go. By number alone 5 would
  // be the first; it is spared, and 1000 and 1001 go instead.
  EXPECT_EQ(names.size(), 40u);
  EXPECT_TRUE(names.contains("full_5.png") && names.contains("scaled_5.png"));
  for (int n : {1000, 1001}) EXPECT_FALSE(names.contains("full_" + std::to_string(n) + ".png")) << n;
  EXPECT_TRUE(names.contains("full_1002.png") && names.contains("scaled_1020.png"));
}

TEST(PruneCaptureFiles, LeavesAFolderOfFortyAloneAndIgnoresAMissingOne) {
  TempDir temp;
  seed_captures(temp.path(), 1000, 20);
  vision::prune_capture_files(temp.path(), {1019, temp.path() / "full_1019.png", temp.path() / "scaled_1019.png"});
  EXPECT_EQ(names_in(temp.path()).size(), 40u);
  // Nothing is compared here: the call only has to return without throwing.
  vision::prune_capture_files(temp.path() / "missing", {});
}
