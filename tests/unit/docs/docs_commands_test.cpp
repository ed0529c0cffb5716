/*
 * Runs the extract_document command on a real file, an old Word name and missing arguments,
 * comparing whole replies, so the key order counts too.
 */
#include "docs/docs_commands.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "docs/extract_text.hpp"
#include "state/app_state.hpp"
#include "support/command_runner.hpp"
#include "support/temp_dir.hpp"

namespace norvala::docs {
namespace {

TEST(ExtractDocument, NameTextAndCharactersInOrder) {
  testing::TempDir dir;
  state::AppState state;
  const auto path = dir.path() / "заметка.txt";
  // The temporary stream closes at the end of the statement, so the text is on disk before the
  // command reads it. Its 6 characters take 12 bytes in UTF-8, so chars counts characters.
  std::ofstream(path) << "привет";
  EXPECT_EQ(testing::run_command(docs_commands(), state, "extract_document", {{"path", path.string()}}),
            R"({"name":"заметка.txt","text":"привет","chars":6})");
  // No such file is created, so the refusal rests on the name's ending.
  EXPECT_EQ(testing::run_command(docs_commands(), state, "extract_document", {{"path", (dir.path() / "a.doc").string()}}),
            fail(std::string(kOldWordFormat)));
  EXPECT_EQ(testing::run_command(docs_commands(), state, "extract_document"),
            fail("invalid args `path` for command `extract_document`: command extract_document missing required key path"));
}

}  // namespace
}  // namespace norvala::docs
