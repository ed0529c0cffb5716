#include "util/files.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fcntl.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "support/temp_dir.hpp"

namespace norvala::util {
namespace {

namespace fs = std::filesystem;

std::string contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

class FilesTest : public ::testing::Test {
 protected:
  FilesTest() {
    fifo = dir.path() / "fifo";
    EXPECT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", dir.path() / "zero");
    std::ofstream(dir.path() / "plain") << "hello";
  }

  testing::TempDir dir;
  fs::path fifo;
};

// A FIFO or a device once held the caller forever or was read until memory ran out.
TEST_F(FilesTest, OnlyRegularFilesAreReadOrWritten) {
  for (const auto& path : {fifo, dir.path() / "zero", fs::path("/dev/null"), fs::path("/dev/zero")}) {
    EXPECT_EQ(read_file(path, no_size_limit).error(), kNotRegularFile) << path;
    EXPECT_EQ(write_file(path, "x").error(), kNotRegularFile) << path;
  }
  EXPECT_EQ(read_file(dir.path(), no_size_limit).error(), "Это папка (os error 21)");
  EXPECT_EQ(write_file(dir.path(), "x").error(), "Это папка (os error 21)");
  EXPECT_EQ(read_file(dir.path() / "missing", no_size_limit).error(), "Нет такого файла или папки (os error 2)");
  EXPECT_EQ(read_file(dir.path() / "plain", no_size_limit), "hello");
}

TEST_F(FilesTest, ANameWithANulIsRefused) {
  const fs::path named = dir.path().string() + "/out" + std::string(1, '\0') + ".jsonl";
  EXPECT_EQ(write_file(named, "x").error(), kNulInName);
  EXPECT_EQ(write_file_outside(named, "x", dir.path() / "data").error(), kNulInName);
  EXPECT_EQ(write_new_file(named, "x", 0600).error(), kNulInName);
  EXPECT_EQ(read_file(named, no_size_limit).error(), kNulInName);
  EXPECT_EQ(open_regular_file(named, O_RDONLY).error(), kNulInName);
  EXPECT_FALSE(fs::exists(dir.path() / "out"));
}

TEST_F(FilesTest, ReadingStopsAtTheLimit) {
  EXPECT_EQ(read_file(dir.path() / "plain", 5, "too large"), "hello");
  EXPECT_EQ(read_file(dir.path() / "plain", 4, "too large").error(), "too large");
  {
    std::ofstream sparse(dir.path() / "sparse");
  }
  fs::resize_file(dir.path() / "sparse", 2'000'000'000);
  EXPECT_EQ(read_file(dir.path() / "sparse", 25 * 1024 * 1024, "too large").error(), "too large");
}

TEST_F(FilesTest, WritingReplacesTheContentOfARegularFile) {
  ASSERT_TRUE(write_file(dir.path() / "plain", "hi"));
  EXPECT_EQ(contents(dir.path() / "plain"), "hi");
}

// Once, the path of the database itself emptied it.
TEST_F(FilesTest, NothingIsWrittenIntoTheDataFolderByACallersName) {
  const fs::path data = dir.path() / "data";
  fs::create_directories(data / "images");
  std::ofstream(data / "norvala.db") << "database";
  fs::create_symlink(data / "norvala.db", dir.path() / "link");
  fs::create_symlink(data, dir.path() / "folder link");
  for (const auto& path : {data / "norvala.db", data / "new", data / "images" / "x.png", dir.path() / "link",
                           dir.path() / "folder link" / "new", data / ".." / "data" / "norvala.db", data}) {
    EXPECT_EQ(write_file_outside(path, "x", data).error(), kInsideDataFolder) << path;
  }
  EXPECT_EQ(contents(data / "norvala.db"), "database");
  EXPECT_FALSE(fs::exists(data / "new"));
  ASSERT_TRUE(write_file_outside(dir.path() / "data2", "x", data));
  EXPECT_EQ(contents(dir.path() / "data2"), "x");
}

}  // namespace
}  // namespace norvala::util
