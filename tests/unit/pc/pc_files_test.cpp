/*
 * Runs commands by name through the command table against a throwaway home folder, then checks
 * both the returned text and what is left on disk. The fixture points the environment at that home
 * and SetUp opens a real database inside the data folder, so the refusal tests have real content
 * to protect. A success comes back as serialized JSON, so tests compare it with "null" or parse it
 * first, while a failure carries the message shown to the user. The volume test stands apart from
 * the fixture and needs no state.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "db/connection.hpp"
#include "docs/extract_text.hpp"
#include "pc/pc_commands.hpp"
#include "state/app_state.hpp"
#include "support/command_runner.hpp"
#include "support/scoped_environment.hpp"
#include "support/state_parts.hpp"
#include "support/temp_dir.hpp"
#include "util/base64.hpp"
#include "util/os_error.hpp"

namespace norvala::pc {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// Copies the stream buffer whole, so null bytes and line ends come back unchanged. A file that
// cannot be opened gives an empty string, the same as an empty file.
std::string file_bytes(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

// A home folder of its own (Documents by its English name) and the program's data folder in it,
// with a real database file.
class PcFilesTest : public ::testing::Test {
 protected:
  // The folder comes first because the database file is opened inside it. A failed ASSERT here
  // keeps the test body from running on a half-built state.
  void SetUp() override {
    fs::create_directories(m_data);
    ASSERT_TRUE(testing::open_state_parts(m_state, {.database = m_data / "norvala.db"}));
    m_state.data_dir = m_data;
  }

  Result<std::string> run(std::string_view name, Json args) {
    return testing::run_command(m_commands, m_state, name, std::move(args));
  }

  // Declaration order matters: each path is built from the one above, and both environment
  // overrides are in place before the commands and the state are constructed. Destruction runs in
  // reverse, so the state goes before the environment is restored and before the temporary folder
  // object.
  testing::TempDir m_dir;
  fs::path m_home = m_dir.path() / "home";
  fs::path m_data = m_home / ".local" / "share" / "app.norvala.desktop";
  testing::ScopedEnvironment m_home_env{"HOME", m_home.string()};
  // Keeps the real user's user-dirs.dirs out of the tests; the output folder test writes its own
  // under this path.
  testing::ScopedEnvironment m_config_env{"XDG_CONFIG_HOME", (m_home / ".config").string()};
  std::vector<command::CommandSpec> m_commands = pc_commands();
  state::AppState m_state;
};

TEST_F(PcFilesTest, SaveB64WritesStrictBase64Only) {
  const fs::path target = m_home / "out" / "deeper" / "a.bin";
  // A wrong character, a bad length, missing padding, padding in the middle, white space.
  for (const std::string bad : {"aGVs*G8=", "aGVsbG8=a", "aGVsb", "aGVsbG8", "aG=VsbG8", "aGVs bG8=", "aGVsbG9="}) {
    // The last value is wrong only in its spare bits. One padding sign leaves 16 data bits in 18,
    // so the last two must be zero: "8" is 60 (111100) and passes, "9" is 61 (111101) and is
    // refused.
    auto refused = run("cmd_save_b64", {{"path", target.string()}, {"b64", bad}});
    ASSERT_FALSE(refused) << bad;
    EXPECT_EQ(refused.error(), "Неверные данные base64") << bad;
  }
  // Decoding has to succeed before folders are made, so a refused call leaves no trace.
  EXPECT_FALSE(fs::exists(m_home / "out"));

  // Missing folders are made; a file that is there is replaced whole.
  ASSERT_EQ(*run("cmd_save_b64", {{"path", target.string()}, {"b64", util::base64_encode("длинное содержимое")}}),
            "null");
  EXPECT_EQ(file_bytes(target), "длинное содержимое");
  // The explicit length is needed: the first byte is null, and without it the string would be
  // empty.
  const std::string binary("\x00\xff\x10", 3);
  ASSERT_TRUE(run("cmd_save_b64", {{"path", target.string()}, {"b64", util::base64_encode(binary)}}));
  EXPECT_EQ(file_bytes(target), binary);
  // Empty text is valid base64 for zero bytes, so the old file is cut to nothing and not refused.
  ASSERT_TRUE(run("cmd_save_b64", {{"path", target.string()}, {"b64", ""}}));
  EXPECT_EQ(fs::file_size(target), 0u);

  // A missing key is an argument error, unlike the empty value just accepted.
  auto missing = run("cmd_save_b64", {{"path", target.string()}});
  EXPECT_EQ(missing.error(), "invalid args `b64` for command `cmd_save_b64`: command cmd_save_b64 missing required key b64");
}

TEST_F(PcFilesTest, BothSaveCommandsRefuseTheDataFolderBeforeWriting) {
  const std::string database = file_bytes(m_data / "norvala.db");
  // file_bytes also gives an empty string for a missing file, so without this check the comparison
  // at the end could pass with no database at all.
  ASSERT_FALSE(database.empty());
  fs::create_directories(m_home / "docs");
  fs::create_symlink(m_data, m_home / "docs" / "link");
  // Links whose targets do not exist yet: opening them to create would make the target.
  fs::create_symlink(m_data / "planted.bin", m_home / "docs" / "planted.bin");
  fs::create_symlink(m_data / "norvala.db-journal", m_home / "docs" / "journal");
  // A relative target is resolved from the folder holding the link, so ".." leads from docs to the
  // home folder and on into the data folder.
  fs::create_symlink("../.local/share/app.norvala.desktop/planted.txt", m_home / "docs" / "relative");
  // Comparing path text alone would miss the entries that go through links or "..". The folder sub
  // does not exist, so that entry also shows whether folders are made before the refusal.
  const fs::path targets[] = {m_data / "norvala.db", m_data / "new.txt", m_data / "sub" / "new.docx",
                              m_home / "docs" / "link" / "norvala.db", m_data / ".." / "app.norvala.desktop" / "x",
                              m_home / "docs" / "planted.bin", m_home / "docs" / "journal",
                              m_home / "docs" / "relative"};
  for (const auto& target : targets) {
    auto b64 = run("cmd_save_b64", {{"path", target.string()}, {"b64", "aGVsbG8="}});
    auto text = run("cmd_save_text", {{"path", target.string()}, {"content", "hello"}});
    ASSERT_FALSE(b64) << target;
    ASSERT_FALSE(text) << target;
    EXPECT_EQ(b64.error(), "Нельзя сохранить в папку данных программы");
    EXPECT_EQ(text.error(), "Нельзя сохранить в папку данных программы");
  }
  EXPECT_EQ(file_bytes(m_data / "norvala.db"), database);
  EXPECT_FALSE(fs::exists(m_data / "new.txt"));
  EXPECT_FALSE(fs::exists(m_data / "sub"));
  EXPECT_FALSE(fs::exists(m_data / "x"));
  for (const auto* name : {"planted.bin", "norvala.db-journal", "planted.txt"}) EXPECT_FALSE(fs::exists(m_data / name));
  // A link whose target lies elsewhere is still followed.
  fs::create_symlink(m_home / "docs" / "target.txt", m_home / "docs" / "fine");
  ASSERT_TRUE(run("cmd_save_text", {{"path", (m_home / "docs" / "fine").string()}, {"content", "hello"}}));
  EXPECT_EQ(file_bytes(m_home / "docs" / "target.txt"), "hello");
  // Still a link means the text was written through it; renaming a finished file over the path
  // would have left a plain file here.
  EXPECT_TRUE(fs::is_symlink(m_home / "docs" / "fine"));
}

TEST_F(PcFilesTest, SaveTextIsTheDocumentWriter) {
  // Upper case on purpose: the extension must select the Word format whatever its case.
  const fs::path word = m_home / "new" / "folders" / "Report.DOCX";
  const std::string content = "# Заголовок\n## Раздел\nтекст & <знаки>\n\nконец";
  ASSERT_EQ(*run("cmd_save_text", {{"path", word.string()}, {"content", content}}), "null");
  // The heading marks are gone after the round trip, while "&", "<" and the empty line survive. A
  // newline follows each paragraph, so the result ends in one that the input lacks.
  auto read_back = docs::extract_text(word);
  ASSERT_TRUE(read_back) << read_back.error();
  EXPECT_EQ(*read_back, "Заголовок\nРаздел\nтекст & <знаки>\n\nконец\n");

  const fs::path plain = m_home / "notes.txt";
  ASSERT_TRUE(run("cmd_save_text", {{"path", plain.string()}, {"content", "первая\r\nвторая\n"}}));
  EXPECT_EQ(file_bytes(plain), "первая\r\nвторая\n");
  // Shorter than before, 12 bytes over 27, so any tail left from the old text would show.
  ASSERT_TRUE(run("cmd_save_text", {{"path", plain.string()}, {"content", "короче"}}));
  EXPECT_EQ(file_bytes(plain), "короче");

  // A file where a folder must go.
  std::ofstream(m_home / "blocker") << "x";
  auto blocked = run("cmd_save_text", {{"path", (m_home / "blocker" / "sub" / "a.txt").string()}, {"content", "x"}});
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error(), util::os_error_text(ENOTDIR));
  // The empty payload decodes, so the failure can come only from the path.
  auto blocked_b64 = run("cmd_save_b64", {{"path", (m_home / "blocker" / "sub" / "a.bin").string()}, {"b64", ""}});
  ASSERT_FALSE(blocked_b64);
  EXPECT_EQ(blocked_b64.error(), util::os_error_text(ENOTDIR));
}

TEST_F(PcFilesTest, OutputDirMakesFoldersUnderDocumentsNorvalaOnly) {
  const fs::path norvala = m_home / "Documents" / "Norvala";
  // The second round finds the folder already there, which must not be an error.
  for (int again = 0; again < 2; ++again) {
    auto audio = run("output_dir", {{"kind", "Audio"}});
    ASSERT_TRUE(audio) << audio.error();
    EXPECT_EQ(Json::parse(*audio), (norvala / "Audio").string());
    EXPECT_TRUE(fs::is_directory(norvala / "Audio"));
  }
  EXPECT_EQ(Json::parse(*run("output_dir", {{"kind", ""}})), norvala.string());
  EXPECT_EQ(Json::parse(*run("output_dir", {{"kind", "3D/модели"}})), (norvala / "3D" / "модели").string());

  // Joined unchecked, "../x" and "a/../../b" would land in Documents itself, and an absolute path
  // would replace the whole left side of the join.
  for (const std::string kind : {"../x", "/tmp/elsewhere", "a/../../b", ".."}) {
    auto refused = run("output_dir", {{"kind", kind}});
    ASSERT_FALSE(refused) << kind;
    EXPECT_EQ(refused.error(), "Недопустимое имя папки: " + kind);
  }
  EXPECT_FALSE(fs::exists(m_home / "Documents" / "x"));
  EXPECT_FALSE(fs::exists(m_home / "Documents" / "b"));

  // A moved Documents folder is followed; a file in the way is the file system's text.
  fs::create_directories(m_home / ".config");
  // The temporary stream closes at the end of the statement, so the text is on disk before the
  // command reads it. Earlier calls in this test ran without the file, so the location must be
  // looked up anew.
  std::ofstream(m_home / ".config" / "user-dirs.dirs") << "XDG_DOCUMENTS_DIR=\"$HOME/Документы\"\n";
  EXPECT_EQ(Json::parse(*run("output_dir", {{"kind", "Animations"}})),
            (m_home / "Документы" / "Norvala" / "Animations").string());
  // The call for Animations above already made the parent folder, so this file can be created
  // where the Audio folder would go.
  std::ofstream(m_home / "Документы" / "Norvala" / "Audio") << "x";
  EXPECT_EQ(run("output_dir", {{"kind", "Audio"}}).error(), util::os_error_text(ENOTDIR));
}

TEST_F(PcFilesTest, LauncherAndErrorLogTextsPassThrough) {
  EXPECT_EQ(Json::parse(*run("cmd_system_errors", {{"hours", 0}})), "За последние 0 ч ошибок в журналах нет.");
  EXPECT_EQ(run("cmd_system_errors", {{"hours", "24"}}).error(),
            "invalid args `hours` for command `cmd_system_errors`: invalid type: string \"24\", expected i64");
  // The blanks around the name are trimmed, as the message below shows.
  auto missing = run("cmd_launch", {{"name", "  нет-такой-программы-norvala "}});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "Не удалось найти или запустить «нет-такой-программы-norvala»");
}

TEST(VolumePercent, ShortestTextOfTheFloat) {
  struct Case {
    float scalar;
    const char* json;
  };
  // 0.3F is about 0.300000012; times 100 the nearest float is about 30.0000019, whose shortest
  // text is 30.000002. JSON has no NaN or infinity, so those give null, and so does the largest
  // float, which overflows when multiplied.
  const Case cases[] = {
      {1.0F, "100"}, {0.3F, "30.000002"}, {0.0F, "0"}, {0.5F, "50"},
      {std::numeric_limits<float>::quiet_NaN(), "null"}, {std::numeric_limits<float>::infinity(), "null"},
      {std::numeric_limits<float>::max(), "null"},
  };
  for (const auto& c : cases) EXPECT_EQ(volume_percent_json(c.scalar), c.json) << c.scalar;
}

}  // namespace
}  // namespace norvala::pc
