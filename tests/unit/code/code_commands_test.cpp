// The code view's commands through the real norvala-headless, on a project in a temporary folder.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "build_paths.hpp"
#include "code/project_files.hpp"
#include "code/project_paths.hpp"
#include "command/argument_errors.hpp"
#include "support/headless_session.hpp"
#include "support/temp_dir.hpp"

namespace norvala::code {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using testing::HeadlessSession;

// The macro has to be a string literal, since the compiler joins it with the one that follows.
const fs::path kHost = NORVALA_BINARY_DIR "/src/norvala-headless";

// A file that cannot be opened reads as an empty string, not as an error, so a test that compares
// two reads has to check first that the earlier one is not empty.
std::string read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Each test gets its own temporary folder with siblings in it: "project", which the commands work
// on, "host", the home of the headless process, and, where a test creates it, "outside". m_dir is
// declared before m_host, so the process object is destroyed before the folder it runs in.
class CodeCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(project());
    // The host's home lies beside the project, so its own files never show up in listings and
    // searches of root().
    m_host = std::make_unique<HeadlessSession>(kHost, m_dir.path() / "host");
  }

  fs::path project() const { return m_dir.path() / "project"; }
  std::string root() const { return project().string(); }
  fs::path outside() const { return m_dir.path() / "outside"; }

  // Writes straight to disk, past the host, so the file appears without a version. The stream is a
  // temporary and closes at the end of its statement: the bytes are there before the next command
  // is sent.
  void put(const fs::path& rel, const std::string& bytes) {
    const fs::path path = project() / rel;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
  }

  // The reply's value, or its error as {"err": text}.
  Json call(std::string_view cmd, Json args) {
    // Ids are counted up before use, starting at 1. Tests that send lines themselves take ids from
    // 101 on, or strings, so their replies cannot be mistaken for these.
    auto reply = m_host->call(++m_id, cmd, args);
    EXPECT_TRUE(reply) << cmd;
    // Null is also the answer of a write that succeeded, so only the expectation above makes a
    // missing reply a failure.
    if (!reply) return nullptr;
    if (reply->contains("err")) return Json{{"err", (*reply)["err"]}};
    return (*reply)["ok"];
  }

  Json read(std::string_view rel) { return call("code_read", {{"root", root()}, {"rel", rel}}); }
  Json write(std::string_view rel, std::string_view content) {
    return call("code_write", {{"root", root()}, {"rel", rel}, {"content", content}});
  }
  Json history(std::string_view rel) { return call("code_history", {{"root", root()}, {"rel", rel}}); }

  // Has the shape that call() gives to an error, so an expected error compares with a plain ==.
  static Json err(std::string text) { return Json{{"err", std::move(text)}}; }

  testing::TempDir m_dir;
  std::unique_ptr<HeadlessSession> m_host;
  int m_id = 0;
};

TEST_F(CodeCommands, ListingSortsHidesAndNamesPathsRelatively) {
  // Each ignored name becomes a folder with a file in it; none of them may appear in the listing
  // below.
  for (auto name : IGNORED_NAMES) put(fs::path(name) / "x", "");
  fs::create_directories(project() / "Docs");
  fs::create_directories(project() / "src" / "sub");
  // Differs from the ignored name only in case and is listed: names are compared exactly.
  fs::create_directories(project() / ".Git");
  for (auto name : {"_config.yml", "main.py", "README.md", "Ärger.txt", "абв.txt", "abc", "abc.txt"}) put(name, "");
  fs::create_directory_symlink("src", project() / "linked");

  const Json listing = call("code_list", {{"root", root() + "/"}, {"rel", ""}});
  std::vector<std::string> names;
  for (const auto& entry : listing) names.push_back(entry["name"]);
  // Folders come first, then files, each group ordered without regard to case. In byte order
  // README.md would precede both _config.yml and main.py, as "R" is 0x52, "_" 0x5F and "m" 0x6D;
  // lower-cased, "r" is 0x72 and it follows them.
  EXPECT_EQ(names, (std::vector<std::string>{".Git", "Docs", "linked", "src", "_config.yml", "abc", "abc.txt",
                                             "main.py", "README.md", "Ärger.txt", "абв.txt"}));
  // A link to a folder counts as a folder, and the slash that ends the root leaves no trace in the
  // path.
  EXPECT_EQ(listing[2], (Json{{"name", "linked"}, {"path", "linked"}, {"dir", true}}));
  // Compared as text because parsed objects are equal whatever the order of their keys; here the
  // order name, path, dir counts too.
  EXPECT_EQ(project_entry_json({"a", "b/a", false}), R"({"name":"a","path":"b/a","dir":false})");

  // Spaces, slashes and backslashes around the path are dropped before it is used, so the entry's
  // path is "src/sub". The error for " /src/../.. " below quotes the path already trimmed.
  const Json sub = call("code_list", {{"root", root() + "/"}, {"rel", "  \\/src/ "}});
  EXPECT_EQ(sub, Json::parse(R"([{"name":"sub","path":"src/sub","dir":true}])"));
  EXPECT_EQ(call("code_list", {{"root", root()}, {"rel", "nope"}}), err("Нет такого файла или папки (os error 2)"));
  EXPECT_EQ(call("code_list", {{"root", root()}, {"rel", " /src/../.. "}}), err("Путь вне проекта: src/../.."));
}

TEST_F(CodeCommands, ReadingFollowsTheTable) {
  put("main.py", "print(1)\n");
  // The literal is split because "b" is a hex digit and would otherwise be read as part of the
  // escape.
  put("bad.txt", "a\xFF" "b");
  // A zero byte marks a file as binary only within the first 8,000 bytes: index 7,999 is the last
  // one looked at, and a zero at index 8,000 comes back as text.
  std::string nul_7999(8'000, 'a');
  nul_7999[7'999] = '\0';
  put("nul7999.txt", nul_7999);
  std::string nul_8000(8'001, 'a');
  nul_8000[8'000] = '\0';
  put("nul8000.txt", nul_8000);
  // The limit is inclusive: 3,000,000 bytes are read, one more is refused.
  put("exact.txt", std::string(3'000'000, 'a'));
  put("over.txt", std::string(3'000'001, 'a'));
  // Stands in the project so that "/etc/passwd" has something to find: the leading slash is
  // dropped and the project's file is read, not the system's.
  put("etc/passwd", "inside\n");
  // Opening a pipe for reading waits for a writer, and there is none here. The reader must
  // therefore turn it down by its type, or the test would hang.
  ASSERT_EQ(::mkfifo((project() / "pipe").c_str(), 0600), 0);

  struct Case {
    std::string rel;
    Json answer;
  };
  // Any ".." is refused, even in "etc/../main.py", which would end up inside. A drive prefix is
  // refused with or without a slash after it. The server path only loses its leading backslashes
  // and is then looked up in the project, where it is missing. An empty path is the project folder
  // itself.
  const std::vector<Case> cases = {
      {"main.py", "print(1)\n"},
      {"  \\/\\main.py\t", "print(1)\n"},
      {"./main.py", "print(1)\n"},
      {"bad.txt", "a\xEF\xBF\xBD" "b"},
      {"nul7999.txt", err("Двоичный файл")},
      {"nul8000.txt", std::string(8'000, 'a') + std::string(1, '\0')},
      {"over.txt", err("Файл больше 3 МБ")},
      {"../outside.txt", err("Путь вне проекта: ../outside.txt")},
      {"etc/../main.py", err("Путь вне проекта: etc/../main.py")},
      {"C:\\main.py", err("Путь вне проекта: C:\\main.py")},
      {"C:main.py", err("Путь вне проекта: C:main.py")},
      {"/etc/passwd", "inside\n"},
      {"\\\\server\\share\\x", err("Нет такого файла или папки (os error 2)")},
      {"", err("Это папка (os error 21)")},
      {"pipe", err("Это не обычный файл")},
  };
  for (const auto& c : cases) EXPECT_EQ(read(c.rel), c.answer) << c.rel;
  // An error would be an object here, and get<std::string>() throws on it, so this also checks
  // that the read succeeded.
  EXPECT_EQ(read("exact.txt").get<std::string>().size(), 3'000'000u);
}

TEST_F(CodeCommands, LinksNeverLeadOutOfTheProject) {
  fs::create_directories(outside() / "folder");
  std::ofstream(outside() / "secret.txt") << "secret";
  std::ofstream(outside() / "folder" / "f.txt") << "outside";
  put("real/inner.txt", "inner");
  fs::create_directory_symlink(outside() / "folder", project() / "out_folder");
  fs::create_symlink(outside() / "secret.txt", project() / "out_file");
  // The target does not exist, yet the answer must be that the path is outside, not that a file is
  // missing. A write that followed the link would create the file out there.
  fs::create_symlink(outside() / "missing.txt", project() / "dangling");
  fs::create_directory_symlink("real", project() / "in_folder");
  // Leads to the parent folder without any ".." in the path that is asked for, so checking the
  // text of the path is not enough; the links have to be resolved.
  fs::create_directory_symlink("..", project() / "up");
  // The two links point at each other, so resolving them never ends by itself and the system's own
  // error comes back.
  fs::create_symlink("loop_b", project() / "loop_a");
  fs::create_symlink("loop_a", project() / "loop_b");

  for (const char* rel : {"out_folder/f.txt", "out_file", "up/outside/secret.txt", "dangling"})
    EXPECT_EQ(read(rel), err(outside_project_text(rel))) << rel;
  EXPECT_EQ(call("code_list", {{"root", root()}, {"rel", "out_folder"}}), err("Путь вне проекта: out_folder"));
  EXPECT_EQ(read("loop_a"), err("Слишком много уровней символических ссылок (os error 40)"));

  // Two of these name files that do not exist yet, one of them in a folder that does not exist
  // either. The check has to resolve the part that does exist, and do so before it creates any
  // folder.
  for (const char* rel : {"out_folder/f.txt", "out_folder/new.txt", "out_folder/newdir/x.txt", "out_file", "dangling"})
    EXPECT_EQ(write(rel, "changed"), err(outside_project_text(rel))) << rel;
  // An error reply alone does not prove that nothing was written, so the disk is checked as well.
  // No ".norvala" means that no outside content was copied into a version either.
  EXPECT_EQ(read_bytes(outside() / "folder" / "f.txt"), "outside");
  EXPECT_EQ(read_bytes(outside() / "secret.txt"), "secret");
  EXPECT_FALSE(fs::exists(outside() / "folder" / "new.txt"));
  EXPECT_FALSE(fs::exists(outside() / "folder" / "newdir"));
  EXPECT_FALSE(fs::exists(outside() / "missing.txt"));
  EXPECT_FALSE(fs::exists(project() / ".norvala"));
  // The link's target exists, so the missing file reported here is the version.
  EXPECT_EQ(call("code_restore", {{"root", root()}, {"rel", "out_file"}, {"version", "x"}}),
            err("Нет такого файла или папки (os error 2)"));

  // Links that stay inside work.
  EXPECT_EQ(read("in_folder/inner.txt"), "inner");
  // The write goes through the link into its target instead of putting a plain file in the link's
  // place.
  EXPECT_EQ(write("in_folder/inner.txt", "changed"), nullptr);
  EXPECT_EQ(read_bytes(project() / "real" / "inner.txt"), "changed");
  EXPECT_EQ(history("in_folder/inner.txt").size(), 1u);
}

TEST_F(CodeCommands, EveryOverwriteKeepsAVersion) {
  EXPECT_EQ(write("src/a.txt", "one"), nullptr);
  // The first write replaced nothing, so there is no version, and not even the folder for versions
  // is created.
  EXPECT_EQ(history("src/a.txt"), Json::array());
  EXPECT_FALSE(fs::exists(project() / ".norvala"));
  EXPECT_EQ(write("src/a.txt", "two"), nullptr);
  // Writing the same content again still counts as an overwrite. The versions are thus "one" and
  // "two", replaced by the second and the third write.
  EXPECT_EQ(write("src/a.txt", "two"), nullptr);
  const Json versions = history("src/a.txt");
  ASSERT_EQ(versions.size(), 2u);
  // The last group is optional: a name may carry three more digits after the milliseconds.
  const std::regex stamp(R"(\d{4}-\d\d-\d\d_\d\d-\d\d-\d\d\.\d{3}(-\d{3})?)");
  for (const auto& name : versions) EXPECT_TRUE(std::regex_match(name.get<std::string>(), stamp)) << name;
  // The newest version comes first. All parts of the stamp have a fixed width, so comparing names
  // as text compares their times.
  EXPECT_GT(versions[0].get<std::string>(), versions[1].get<std::string>());

  const auto version = [&](const Json& name) {
    return call("code_history_read", {{"root", root()}, {"rel", "src/a.txt"}, {"version", name}});
  };
  EXPECT_EQ(version(versions[1]), "one");
  EXPECT_EQ(version(versions[0]), "two");
  // Formatted, not a C string before the name: g++ 12 at -O3 warns of an overflow that cannot
  // happen in that insertion (-Wstringop-overflow).
  EXPECT_EQ(version(fmt::format("/{}\\", versions[1].get<std::string>())), "one");
  // A version name cannot climb out: ".." comes back as a folder, not as the content of some other
  // file.
  EXPECT_EQ(version(".."), err("Это папка (os error 21)"));
  EXPECT_EQ(version("missing"), err("Нет такого файла или папки (os error 2)"));

  // The restore keeps what it replaced as the newest version.
  EXPECT_EQ(call("code_restore", {{"root", root()}, {"rel", "src/a.txt"}, {"version", versions[1]}}), nullptr);
  EXPECT_EQ(read("src/a.txt"), "one");
  const Json after = history("src/a.txt");
  ASSERT_EQ(after.size(), 3u);
  EXPECT_EQ(version(after[0]), "two");
  // A restore that fails must not leave a version behind: the content stays "one" and the count
  // stays 3.
  EXPECT_EQ(call("code_restore", {{"root", root()}, {"rel", "src/a.txt"}, {"version", "missing"}}),
            err("Нет такого файла или папки (os error 2)"));
  EXPECT_EQ(read("src/a.txt"), "one");
  EXPECT_EQ(history("src/a.txt").size(), 3u);

  // Keys keep the spelling of the path, and never join two files.
  EXPECT_EQ(write("a__b.txt", "x"), nullptr);
  EXPECT_EQ(write("a__b.txt", "y"), nullptr);
  EXPECT_EQ(write("a/b.txt", "x"), nullptr);
  EXPECT_EQ(write("a/b.txt", "y"), nullptr);
  EXPECT_EQ(history("a__b.txt").size(), 1u);
  EXPECT_EQ(history("a/b.txt").size(), 1u);
  // 5F is the code of the underscore. A slash in the path becomes "__", so a/b.txt takes the name
  // a__b.txt, and the underscores of the real a__b.txt are escaped to keep the two apart.
  EXPECT_TRUE(fs::is_directory(project() / ".norvala" / "history" / "a__b.txt"));
  EXPECT_TRUE(fs::is_directory(project() / ".norvala" / "history" / "a%5F%5Fb.txt"));
}

TEST_F(CodeCommands, ABurstOfWritesKeepsEveryVersionAndSendsNoEvent) {
  // There has to be content before the burst, or the first write would replace nothing and leave 7
  // versions, not 8.
  put("f.txt", "0");
  for (int i = 1; i <= 8; ++i) m_host->send(Json{{"id", 100 + i}, {"cmd", "code_write"},
                                                {"args", {{"root", root()}, {"rel", "f.txt"}, {"content", std::to_string(i)}}}}
                                               .dump());
  // Every reply is awaited before the history is read, since a write still under way could add its
  // version later.
  for (int i = 1; i <= 8; ++i) ASSERT_TRUE(m_host->reply(100 + i));
  // The writes run side by side in any order, one after the other: every content one of them
  // replaced is a version, and together with the last one they are all there once.
  const Json versions = history("f.txt");
  ASSERT_EQ(versions.size(), 8u);
  // A multiset, so that a content kept twice shows up as well as one that is lost. The file's
  // present text and the 8 versions make 9 texts, "0" to "8".
  std::multiset<std::string> texts{read("f.txt").get<std::string>()};
  for (const auto& name : versions)
    texts.insert(call("code_history_read", {{"root", root()}, {"rel", "f.txt"}, {"version", name}}).get<std::string>());
  EXPECT_EQ(texts, (std::multiset<std::string>{"0", "1", "2", "3", "4", "5", "6", "7", "8"}));
  EXPECT_EQ(call("code_restore", {{"root", root()}, {"rel", "f.txt"}, {"version", versions[7]}}), nullptr);
  // The wait below lasts no time and sees only lines that have already arrived, so the host is
  // finished first.
  m_host->finish();
  EXPECT_FALSE(m_host->wait_for([](const Json& line) { return line.contains("event"); }, std::chrono::milliseconds(0)));
}

// code_read puts a replacement character where a byte is invalid, but code_history_read refuses
// the whole version. The version itself is still stored and listed.
TEST_F(CodeCommands, AVersionThatIsNotUtf8CannotBeReadBack) {
  put("bin.txt", "a\xFF");
  EXPECT_EQ(write("bin.txt", "text"), nullptr);
  const Json versions = history("bin.txt");
  ASSERT_EQ(versions.size(), 1u);
  EXPECT_EQ(call("code_history_read", {{"root", root()}, {"rel", "bin.txt"}, {"version", versions[0]}}),
            err("stream did not contain valid UTF-8"));
}

TEST_F(CodeCommands, DiffSearchAndRun) {
  EXPECT_EQ(call("code_diff", {{"old", "a\n"}, {"new", "a\n"}, {"name", "f"}}), "");
  // An empty side is written as "-0,0", and a count of one is left out, hence "+1" and not "+1,1".
  EXPECT_EQ(call("code_diff", {{"old", ""}, {"new", "a\n"}, {"name", "f"}}), "--- a/f\n+++ b/f\n@@ -0,0 +1 @@\n+a\n");
  put("src/main.rs", "  fn Main() {}\n");
  EXPECT_EQ(call("code_search", {{"root", root()}, {"query", "main"}}), Json::array({"src/main.rs:1: fn Main() {}"}));
  // A missing root is no error for a search, only an empty result; code_run below does answer with
  // an error for it.
  EXPECT_EQ(call("code_search", {{"root", root() + "/missing"}, {"query", ""}}), Json::array());

  // A command that runs on does not hold the others.
  m_host->send(Json{{"id", "slow"}, {"cmd", "code_run"}, {"args", {{"root", root()}, {"cmd", "sleep 5"}}}}
                   .dump());
  EXPECT_EQ(read("src/main.rs"), "  fn Main() {}\n");
  // A command that ends with a code other than 0 is still an "ok" reply: the code is part of the
  // result.
  const Json run = call("code_run", {{"root", root()}, {"cmd", "ls src; echo bad >&2; exit 2"}});
  EXPECT_EQ(run, (Json{{"code", 2}, {"stdout", "main.rs\n"}, {"stderr", "bad\n"}}));
  EXPECT_EQ(call("code_run", {{"root", root()}}),
            err(command::invalid_args("cmd", "code_run", command::missing_key("code_run", "cmd"))));
  EXPECT_EQ(call("code_run", {{"root", root() + "/missing"}, {"cmd", "true"}}),
            err("Нет такого файла или папки (os error 2)"));
}

// The project folder is a home folder that holds the program's data folder (or "/"): once,
// code_write of the database answered ok and the next start found it malformed, and code_read
// handed out the data folder's files.
TEST_F(CodeCommands, TheDataFolderStaysOutOfAProjectThatHoldsIt) {
  // The running host's own home serves as the project, so its live database lies inside the root.
  const fs::path home = m_dir.path() / "host";
  const fs::path data = HeadlessSession::data_dir(home);
  // The reply shows that the host is up and has dealt with a command before its database is read
  // from disk.
  ASSERT_TRUE(m_host->call(++m_id, "list_chats"));
  const fs::path database = data / "norvala.db";
  const std::string stored = read_bytes(database);
  ASSERT_FALSE(stored.empty());
  fs::create_symlink(database, home / "db-link");
  // Nothing exists at the target: a write that followed the link would create a new file in the
  // data folder.
  fs::create_symlink(data / "planted.bin", home / "dangling");
  const std::string inside_write = "Нельзя сохранить в папку данных программы";
  const std::string inside_read = "Нельзя открыть файл из папки данных программы";
  struct Case {
    std::string root;
    std::string rel;
    Json write;
    Json read;
  };
  // Writes are refused by place, whether or not the file exists; a read of a missing file gets the
  // usual error. The folder is reached directly, through links, from "/" and as the root itself.
  const std::vector<Case> cases = {
      {home.string(), "data/app.norvala.desktop/norvala.db", err(inside_write), err(inside_read)},
      {home.string(), "data/app.norvala.desktop/norvala.db-journal", err(inside_write),
       err("Нет такого файла или папки (os error 2)")},
      {home.string(), "data/app.norvala.desktop/sub/new.txt", err(inside_write),
       err("Нет такого файла или папки (os error 2)")},
      {home.string(), "db-link", err(inside_write), err(inside_read)},
      {home.string(), "dangling", err(inside_write), err("Нет такого файла или папки (os error 2)")},
      {"/", database.string(), err(inside_write), err(inside_read)},
      {data.string(), "norvala.db", err(inside_write), err(inside_read)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(call("code_write", {{"root", c.root}, {"rel", c.rel}, {"content", "overwritten"}}), c.write) << c.rel;
    EXPECT_EQ(call("code_read", {{"root", c.root}, {"rel", c.rel}}), c.read) << c.rel;
  }
  // Compared with the bytes from before the writes, while the host is still running.
  EXPECT_EQ(read_bytes(database), stored);
  for (const auto* name : {"norvala.db-journal", "sub", "planted.bin"}) EXPECT_FALSE(fs::exists(data / name)) << name;

  // Everything else in that project keeps working, and the host still answers.
  const auto at_home = [&](std::string_view cmd, Json args) {
    args["root"] = home.string();
    return call(cmd, std::move(args));
  };
  EXPECT_EQ(at_home("code_write", {{"rel", "notes/today.txt"}, {"content", "one"}}), nullptr);
  EXPECT_EQ(at_home("code_write", {{"rel", "notes/today.txt"}, {"content", "two"}}), nullptr);
  EXPECT_EQ(at_home("code_read", {{"rel", "notes/today.txt"}}), "two");
  EXPECT_EQ(at_home("code_history", {{"rel", "notes/today.txt"}}).size(), 1u);
  // An error would be an object, so an array shows that the folder around the data folder can
  // still be listed.
  EXPECT_TRUE(at_home("code_list", {{"rel", "data"}}).is_array());
  EXPECT_TRUE(m_host->call(++m_id, "list_chats"));
  // The first host ends before a second one starts on the same home. An "ok" from the new one
  // shows that the database still opens.
  m_host->finish();
  HeadlessSession again(kHost, home);
  const auto chats = again.call(1, "list_chats");
  ASSERT_TRUE(chats);
  EXPECT_TRUE(chats->contains("ok")) << chats->dump();
}

// Once, the old content was read whole on the main thread for its version: 6 GiB ended in
// bad_alloc. Now it is replaced without a version, and the user is told.
TEST_F(CodeCommands, AHugeFileIsReplacedWithoutAVersionAndANote) {
  put("huge.bin", "start");
  // Growing a file this way fills it with zeros, which common Linux file systems keep as a hole,
  // so the 6 GiB take up hardly any disk space.
  fs::resize_file(project() / "huge.bin", 6ULL << 30);
  EXPECT_EQ(write("huge.bin", "small"), nullptr);
  EXPECT_EQ(read("huge.bin"), "small");
  EXPECT_EQ(history("huge.bin"), Json::array());
  // Lines without an "event" key, such as replies, count as "" and are passed over.
  const auto note = m_host->wait_for([](const Json& line) { return line.value("event", "") == "notify"; });
  ASSERT_TRUE(note);
  EXPECT_EQ((*note)["payload"]["text"], "Прежнее содержимое больше 3 МБ: оно не сохранено в истории версий");
}

// Once, only the five-minute limit ended a command.
TEST_F(CodeCommands, TheEmergencyStopAndACancelEndARunningCommand) {
  for (const auto& [stop, args] : {std::pair{"operator_stop", Json::object()},
                                   std::pair{"cancel_task", Json{{"key", "code_run"}}}}) {
    // The marker of the round before would end the wait below before this round's command has
    // started.
    fs::remove(project() / "started");
    m_host->send(Json{{"id", "run"}, {"cmd", "code_run"}, {"args", {{"root", root()}, {"cmd", "touch started; sleep 300"}}}}
                     .dump());
    // The stop is sent only once the marker shows that the shell is running; sent earlier, it
    // could find nothing to stop.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!fs::exists(project() / "started") && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(fs::exists(project() / "started")) << stop;
    EXPECT_EQ(call(stop, args), nullptr) << stop;
    const auto reply = m_host->reply("run");
    ASSERT_TRUE(reply) << stop;
    EXPECT_EQ((*reply)["err"], "Команда остановлена") << stop;
  }
}

}  // namespace
}  // namespace norvala::code
