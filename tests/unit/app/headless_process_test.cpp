// Runs the real norvala-headless with a fresh HOME and XDG folders and a script on its input.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fcntl.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "build_paths.hpp"
#include "support/fake_model_server.hpp"
#include "support/temp_dir.hpp"

namespace fs = std::filesystem;

namespace {

struct Outcome {
  // Stays -1 if the program could not be started or was ended by a signal, so neither case passes
  // for a real exit code.
  int exit_code = -1;
  std::vector<std::string> out;
  std::string err;
};

// Gives an empty string if the file cannot be opened.
std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Every test gets its own temp folder, so the program always starts with no data but what the test
// put there.
struct HeadlessProcess : ::testing::Test {
  fs::path home() const { return temp.path() / "home"; }
  fs::path data_home() const { return temp.path() / "data"; }
  // The folder the program makes for itself under XDG_DATA_HOME; tests fill or block it before the
  // start.
  fs::path data_dir() const { return data_home() / "app.norvala.desktop"; }

  // Writes the script to a file, starts the program with its three standard streams on files and
  // waits for it to end. The end of the input file is what makes the program finish. Because the
  // output goes to files and not pipes, a long answer cannot fill a buffer and block the program
  // while this waits for it.
  Outcome run(const std::vector<std::string>& script) {
    fs::create_directories(home());
    const fs::path in = temp.path() / "in", out = temp.path() / "out", err = temp.path() / "err";
    {
      // The inner scope closes the file, so the whole script is on disk before the program opens
      // it.
      std::ofstream file(in);
      for (const auto& line : script) file << line << '\n';
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const std::string program = NORVALA_BINARY_DIR "/src/norvala-headless";
    // This is the complete environment, with nothing inherited, so settings of the user who runs
    // the tests cannot leak in.
    std::vector<std::string> env = {"HOME=" + home().string(), "XDG_DATA_HOME=" + data_home().string(),
                                    "XDG_CONFIG_HOME=" + (home() / ".config").string(), "PATH=/usr/bin:/bin"};
    // Points into the strings of env, which must stay alive and unchanged until the spawn; the
    // list ends with a null pointer as exec requires.
    std::vector<char*> envp;
    for (auto& entry : env) envp.push_back(entry.data());
    envp.push_back(nullptr);
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    pid_t pid = 0;
    Outcome result;
    EXPECT_EQ(posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status))
      result.exit_code = WEXITSTATUS(status);
    // getline drops the newline, so the expected lines are written without one.
    std::istringstream lines(read_all(out));
    for (std::string line; std::getline(lines, line);) result.out.push_back(line);
    result.err = read_all(err);
    return result;
  }

  norvala::testing::TempDir temp;
};

TEST_F(HeadlessProcess, AnswersAScriptOneLinePerReply) {
  fs::create_directories(data_dir() / "images");
  // These three bytes are aGkK in base64, the answer expected for id 6.
  std::ofstream(data_dir() / "images" / "1_0.png") << "hi\n";
  // Mixes good calls, a wrong name, wrong or missing arguments, a raw payload, a broken line and a
  // window without the right, to show that no failure stops the lines after it.
  auto result = run({
      R"({"id":1,"cmd":"cancel_task","args":{"key":"pull:x"}})",
      R"({"id":2,"cmd":"Cancel_task","args":{"key":"pull:x"}})",
      R"({"id":3,"cmd":"chat_stop","args":{"chatId":5.5}})",
      R"({"id":4,"cmd":"tool_confirm","args":{"id":"c1"},"window":"main"})",
      R"({"id":5,"cmd":"cancel_task","raw":"AQID"})",
      R"({"id":6,"cmd":"read_image_b64","args":{"path":")" + (data_dir() / "images" / "1_0.png").string() +
          R"("}})",
      R"({"id":7,"cmd":"read_image_b64","args":{"path":")" + (data_dir() / "norvala.db").string() + R"("}})",
      "this is no invocation",
      R"({"id":8,"cmd":"operator_stop","args":{"extra":1}})",
      R"({"id":9,"cmd":"get_settings"})",
      R"({"id":10,"cmd":"delete_prompt","args":{"id":"5"}})",
      R"({"id":11,"cmd":"tool_confirm","args":{"id":"c1","approved":true},"window":"island"})",
  });
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(result.err, "");
  // Reading a file the caller named is a task: its answers come whenever it is done.
  std::set<std::string> task_answers;
  // Takes the replies with id 6 and 7 out of the output, whose remaining lines have a fixed order
  // and can be compared as a list.
  std::erase_if(result.out, [&](const std::string& line) {
    const bool task = line.starts_with(R"({"id":6,)") || line.starts_with(R"({"id":7,)");
    if (task) task_answers.insert(line);
    return task;
  });
  // The database lies in the data folder too, yet its path is refused while the picture under
  // images is read.
  EXPECT_EQ(task_answers, (std::set<std::string>{R"({"id":6,"ok":"aGkK"})", R"({"id":7,"err":"Недопустимый путь"})"}));
  // Events and replies share one stream: operator_stop writes its two events before its own reply,
  // and its extra argument is ignored. get_settings answers null since nothing has been saved yet.
  EXPECT_EQ(
      result.out,
      (std::vector<std::string>{
          R"({"id":1,"ok":null})",
          R"({"id":2,"err":"Command Cancel_task not found"})",
          R"({"id":3,"err":"invalid args `chatId` for command `chat_stop`: invalid type: floating point `5.5`, expected i64"})",
          R"({"id":4,"err":"invalid args `approved` for command `tool_confirm`: command tool_confirm missing required key approved"})",
          R"({"id":5,"err":"invalid args `key` for command `cancel_task`: command cancel_task expected a value for key key but the IPC call used a bytes payload"})",
          R"({"id":null,"err":"the line is not JSON"})",
          R"({"event":"notify","target":"all","payload":{"text":"Экстренная остановка"}})",
          R"({"event":"operator-event","target":"all","payload":{"data":null,"kind":"stop","run_id":0}})",
          R"({"id":8,"ok":null})",
          R"({"id":9,"ok":null})",
          R"({"id":10,"err":"invalid args `id` for command `delete_prompt`: invalid type: string \"5\", expected i64"})",
          R"({"id":11,"err":"Команда tool_confirm недоступна в этом окне"})",
      }));
  // The first start made the data folder, its images folder and the database.
  EXPECT_TRUE(fs::is_regular_file(data_dir() / "norvala.db"));
}

TEST_F(HeadlessProcess, AnswersAChatTurnFromTheModelServer) {
  norvala::testing::FakeModelServer server;
  server.set_models({{.name = "m1"}});
  // Two tokens in 1,000,000,000 ns, which is one second, give the tps of 2.0 expected below.
  server.script_chat({{.content = {"Hel", "lo"}, .eval_count = 2, .eval_duration = 1'000'000'000}});
  // Sent as the first line, so the address and the default model are saved before the chat needs
  // them.
  const nlohmann::json settings = {{"value", {{"ollama_url", server.url()}, {"default_model", "m1"}}}};
  // The chat is the first in a fresh database, so create_chat answers 1 and the next line can name
  // chatId 1 in advance.
  auto result = run({
      R"({"id":1,"cmd":"save_settings","args":)" + settings.dump() + "}",
      R"({"id":2,"cmd":"create_chat","args":{"title":"New chat"}})",
      R"({"id":3,"cmd":"chat_send","args":{"chatId":1,"content":"Привет","images":[],"opts":{}}})",
  });
  EXPECT_EQ(result.exit_code, 0) << result.err;
  const std::string meta =
      R"({"model":"m1","pipeline":null,"prompt_tokens":0,"stopped":false,"tokens":2,"tools":[],"tps":2.0})";
  // The chat is the last command, so no other reply can fall between its events. Its own reply
  // comes after chat-done, and each piece the model streams becomes one chat-token.
  EXPECT_EQ(
      result.out,
      (std::vector<std::string>{
          R"({"id":1,"ok":null})",
          R"({"id":2,"ok":1})",
          R"({"event":"gen-status","target":"all","payload":{"active":true,"chat_id":1,"model":"m1"}})",
          R"({"event":"chat-token","target":"all","payload":{"chat_id":1,"content":"Hel","thinking":""}})",
          R"({"event":"chat-token","target":"all","payload":{"chat_id":1,"content":"lo","thinking":""}})",
          R"({"event":"gen-status","target":"all","payload":{"active":false,"chat_id":1,"model":"m1","tps":2.0}})",
          R"({"event":"chat-done","target":"all","payload":{"chat_id":1,"error":null,"meta":)" + meta + "}}",
          R"({"id":3,"ok":null})",
      }));
}

TEST_F(HeadlessProcess, EmptyInputEndsAtOnce) {
  auto result = run({});
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_TRUE(result.out.empty());
  // The folders are made at start, before any command asks for them.
  EXPECT_TRUE(fs::is_directory(data_dir() / "images"));
}

TEST_F(HeadlessProcess, StartUpFailureIsFatal) {
  // A file where the data folder should be.
  fs::create_directories(data_home());
  // Only the parent folder was made above, so this file can take the data folder's name and the
  // program cannot create the folder.
  std::ofstream(data_dir()) << "in the way";
  auto result = run({R"({"id":1,"cmd":"cancel_task","args":{"key":"k"}})"});
  EXPECT_EQ(result.exit_code, 1);
  // The command in the script gets no reply, because the program gives up before it reads its
  // input.
  EXPECT_TRUE(result.out.empty());
  // rfind from position 0 matches only at the very start, so nothing may be printed before this
  // text.
  EXPECT_EQ(result.err.rfind("Failed to setup app: error encountered during setup hook: ", 0), 0u)
      << result.err;
  // Only the start of the system's part is checked, which leaves the error number open.
  EXPECT_NE(result.err.find("(os error "), std::string::npos) << result.err;
}

}  // namespace
