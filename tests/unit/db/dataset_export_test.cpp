/*
 * Checks the export of rated question and answer pairs as JSON Lines, one chat example on each
 * line. Pairs are inserted straight into the feedback table, exported to a file in the test's
 * temporary folder, and the file is compared byte by byte or by its size. The remaining tests
 * cover what must not happen: writing into the program's data folder, or touching the target when
 * the query fails.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "build_paths.hpp"
#include "db/dataset_export.hpp"
#include "db_fixture.hpp"
#include "util/files.hpp"

namespace norvala::db {
namespace {

// Binary mode keeps the bytes as they are, so line ends and control characters count in the
// comparison.
std::string read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class DatasetExportTest : public testing::DbTest {
 protected:
  // Values are bound rather than written into the SQL, so quotes, zero bytes and broken UTF-8
  // reach the table unchanged.
  void pair(std::int64_t rating, std::string_view question, std::string_view answer, std::int64_t used = 0) {
    auto insert =
        db().prepare("INSERT INTO feedback(rating,question,answer,used,created_at) VALUES(?,?,?,?,1)");
    ASSERT_TRUE(insert) << insert.error();
    ASSERT_TRUE(insert->bind_all(rating, question, answer, used));
    ASSERT_TRUE(insert->run());
  }

  std::filesystem::path out() const { return m_dir.path() / "norvala-dataset.jsonl"; }
  // Another folder than the one the export writes to, unless a test says otherwise.
  std::filesystem::path data_dir() const { return m_dir.path() / "data"; }
};

TEST_F(DatasetExportTest, WritesEveryWellRatedPairAsTheGoldenFile) {
  using namespace std::string_view_literals;
  // The sv suffix keeps the length of the literal, so the text goes on past its zero byte.
  pair(1, "Say \"hi\" \\ now\nПривет, мир",
       "tab\there\r\nbell\b form\f ctl\x01\x1f del\x7f nul\0end slash/ emoji 😀"sv);
  pair(0, "rated zero", "never exported");
  pair(-1, "rated bad", "never exported");
  // A pair with an empty side is left out even when it is rated well. Only the first and the last
  // pair remain, which makes two lines; the last also shows that a used pair is exported again.
  pair(1, "", "no question");
  pair(1, "no answer", "");
  // Stored bytes that are not UTF-8 come out as U+FFFD, so the line stays valid JSON.
  pair(5, "Второй вопрос", "ok\xff\xfe end\xe2\x82"sv, 1);

  // The temporary stream closes at the end of this statement, so all 4096 bytes are in the file
  // before the export opens it.
  std::ofstream(out()) << std::string(4096, 'x');  // a longer file is emptied first
  auto lines = export_dataset(db(), out(), data_dir());
  ASSERT_TRUE(lines) << lines.error();
  EXPECT_EQ(*lines, 2u);
  EXPECT_EQ(read_bytes(out()), read_bytes(std::filesystem::path(NORVALA_SOURCE_DIR) /
                                          "tests/unit/db/golden/dataset_export.jsonl"));
}

TEST_F(DatasetExportTest, NoPairsMakeAnEmptyFile) {
  pair(0, "q", "a");
  auto lines = export_dataset(db(), out(), data_dir());
  ASSERT_TRUE(lines) << lines.error();
  EXPECT_EQ(*lines, 0u);
  EXPECT_TRUE(std::filesystem::exists(out()));
  EXPECT_EQ(std::filesystem::file_size(out()), 0u);
}

TEST_F(DatasetExportTest, RowsWhoseTextsCannotBeReadAreLeftOut) {
  pair(1, "q", "a");
  // These are the bytes of "q" and "a" stored as blobs. They are skipped without an error because
  // they are not of the text type.
  exec("INSERT INTO feedback(rating,question,answer,created_at) VALUES(1,X'71',X'61',1)");
  auto dataset = build_dataset(db());
  ASSERT_TRUE(dataset) << dataset.error();
  EXPECT_EQ(dataset->lines, 1u);
  EXPECT_EQ(dataset->text,
            R"({"messages":[{"content":"q","role":"user"},{"content":"a","role":"assistant"}]})"
            "\n");
}

// The first target lies in a folder that does not exist and the second is a folder itself. The
// system's error number stays in the message.
TEST_F(DatasetExportTest, AWriteFailureIsTheSystemsMessage) {
  pair(1, "q", "a");
  EXPECT_EQ(export_dataset(db(), m_dir.path() / "missing" / "out.jsonl", data_dir()).error(),
            "Нет такого файла или папки (os error 2)");
  EXPECT_EQ(export_dataset(db(), m_dir.path(), data_dir()).error(), "Это папка (os error 21)");
}

// Once, the path of the database itself emptied it.
TEST_F(DatasetExportTest, NothingIsWrittenIntoTheProgramsOwnFolder) {
  pair(1, "q", "a");
  std::filesystem::create_directory(m_dir.path() / "elsewhere");
  std::filesystem::create_symlink(file(), m_dir.path() / "elsewhere" / "link.jsonl");
  // Here the temporary folder itself is the data folder. The targets reach it directly, through a
  // symbolic link, as a file yet to be created and through "..", so comparing the paths as written
  // would not be enough.
  for (const auto& target : {file(), m_dir.path() / "elsewhere" / "link.jsonl", m_dir.path() / "new.jsonl",
                             m_dir.path() / "elsewhere" / ".." / "norvala.db"}) {
    EXPECT_EQ(export_dataset(db(), target, m_dir.path()).error(), util::kInsideDataFolder) << target;
  }
  EXPECT_FALSE(std::filesystem::exists(m_dir.path() / "new.jsonl"));
  EXPECT_EQ(count("SELECT COUNT(*) FROM feedback"), 1);
  // The same kind of target is accepted once the data folder is a different one, even one that
  // does not exist.
  EXPECT_TRUE(export_dataset(db(), m_dir.path() / "elsewhere" / "out.jsonl", m_dir.path() / "elsewhere2"));
}

// The query has to run before the file is opened, or a failure would leave an empty file behind or
// wipe an old one.
TEST_F(DatasetExportTest, AQueryThatCannotRunTouchesNoFile) {
  exec("DROP TABLE feedback");
  EXPECT_EQ(export_dataset(db(), out(), data_dir()).error(), "no such table: feedback");
  EXPECT_FALSE(std::filesystem::exists(out()));
}

}  // namespace
}  // namespace norvala::db
