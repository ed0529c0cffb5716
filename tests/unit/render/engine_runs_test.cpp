/*
 * Checks how the image engine and the upscaler are run for a picture. Shell scripts stand in for
 * both programs: each logs its arguments, folder, pid and input digest beside itself and then does
 * what the test asks for. Commands go through the command table with JSON arguments, and the tests
 * compare the reply, the script's logs, the recorded events and the files left behind. Two groups
 * without a process cover reading progress figures and shortening output for error texts. The last
 * test repeats a run and a cancel through the whole headless program.
 */
#include "render/engine_runs.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <thread>

#include "build_paths.hpp"
#include "render/engine_install.hpp"
#include "render/render_commands.hpp"
#include "render/render_progress.hpp"
#include "support/command_runner.hpp"
#include "support/event_recorder.hpp"
#include "support/file_bytes.hpp"
#include "support/headless_session.hpp"
#include "support/process_state.hpp"
#include "support/scoped_environment.hpp"
#include "support/temp_dir.hpp"
#include "util/base64.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

// The members of a JSON object in the order they were written.
std::vector<std::string> member_names(const std::string& text) {
  // The plain json type sorts its keys and would hide the order; ordered_json keeps it as written.
  const auto parsed = nlohmann::ordered_json::parse(text);
  std::vector<std::string> names;
  for (const auto& member : parsed.items()) names.push_back(member.key());
  return names;
}
using norvala::Result;

// Logs its arguments (NUL-separated), its working folder, its pid and the digest of the file
// after "--init-img" or "-i" beside itself, then does what the test wrote after that.
constexpr std::string_view kFakePrologue = R"sh(#!/bin/sh
log="$(dirname "$0")"
: > "$log/argv.log"
for a in "$@"; do printf '%s\0' "$a" >> "$log/argv.log"; done
pwd > "$log/cwd.log"
echo $$ > "$log/pid.log"
prev=""
for a in "$@"; do
  case "$prev" in
    --init-img|-i) sha256sum "$a" | cut -c1-64 > "$log/input.log" ;;
    -o) out="$a" ;;
  esac
  prev="$a"
done
)sh";

// Gives each test its own home, config and data folders with two model files in place but no
// program. A test therefore starts with nothing installed and adds the script it needs.
class EngineRuns : public ::testing::Test {
 protected:
  EngineRuns()
      : home("HOME", (temp.path() / "home").string()),
        config("XDG_CONFIG_HOME", (temp.path() / "config").string()) {
    state.app_handle = &events;
    state.data_dir = temp.path() / "data";
    fs::create_directories(models());
    std::ofstream(models() / "v1-5-pruned-emaonly.safetensors") << "weights";
    // The contents do not matter, since the scripts do not read the models; only the name and the
    // existence of the file count.
    std::ofstream(models() / "sd_turbo.safetensors") << "weights";
  }

  fs::path models() const { return state.data_dir / "render" / "models"; }
  // Lies below the HOME that the fixture sets, so pictures do not end up in the real user's
  // folder.
  fs::path pictures() const { return temp.path() / "home" / "Pictures" / "Norvala Render"; }

  // A fake program at `relative` below the data folder, doing `body` after logging.
  fs::path fake_program(const fs::path& relative, std::string_view body) {
    const fs::path program = state.data_dir / relative;
    fs::create_directories(program.parent_path());
    // The temporary stream is closed at the end of this statement. That must happen before the
    // script is started, because Linux refuses to execute a file that is still open for writing. A
    // second call for the same path replaces the script.
    std::ofstream(program) << kFakePrologue << body << "\n";
    fs::permissions(program, fs::perms::owner_all);
    return program;
  }
  // One folder below render/sd, so the search for the program has to look into subfolders.
  fs::path fake_engine(std::string_view body) { return fake_program("render/sd/release/sd", body); }
  fs::path fake_upscaler(std::string_view body) {
    return fake_program("render/esrgan/release/realesrgan-ncnn-vulkan", body);
  }

  static std::vector<std::string> logged_argv(const fs::path& program) {
    const std::string text = norvala::testing::read_bytes(program.parent_path() / "argv.log");
    std::vector<std::string> args;
    std::size_t start = 0;
    // Each argument ends with a NUL, which cannot occur inside one. Blanks, quotes and empty
    // arguments therefore come back unchanged: "-p\0a cat\0" gives "-p" and "a cat".
    for (std::size_t end; (end = text.find('\0', start)) != std::string::npos; start = end + 1)
      args.push_back(text.substr(start, end - start));
    return args;
  }

  // Calls a command by its name with JSON arguments, so the reading of the arguments and the
  // wording of the errors are tested along with the run.
  Result<std::string> run(std::string_view command, const json& args) {
    return norvala::testing::run_command(norvala::render::render_commands(), state, command, args);
  }
  Result<std::string> generate(json req) { return run("render_generate", json{{"req", std::move(req)}}); }

  std::vector<std::string> event_names() const {
    std::vector<std::string> names;
    for (const auto& event : events.events()) names.push_back(event.name);
    return names;
  }

  // Must stay the first member: home and config build their values from its path, and members are
  // initialised in the order of declaration.
  norvala::testing::TempDir temp;
  norvala::testing::ScopedEnvironment home;
  norvala::testing::ScopedEnvironment config;
  norvala::testing::EventRecorder events;
  norvala::state::AppState state;
};

// Polls a condition the test cannot be told about (a file the fake writes).
bool eventually(const std::function<bool()>& done) {
  // The limit is generous for slow machines, while a condition that holds is noticed within about
  // 10 ms. One last look after the deadline covers a change during the final sleep.
  for (auto deadline = std::chrono::steady_clock::now() + 60s; std::chrono::steady_clock::now() < deadline;) {
    if (done()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return done();
}

// The variable out is set by the prologue from the argument after -o. No line feed is written, so
// the bytes can be compared exactly.
constexpr std::string_view kWritesPicture = R"(printf 'PNG picture' > "$out")";

TEST_F(EngineRuns, TheEngineGetsItsArgumentsAsOneEachAndTheReplyCarriesThePicture) {
  const fs::path program = fake_engine(kWritesPicture);
  const std::string plain = (models() / "v1-5-pruned-emaonly.safetensors").string();
  const std::string turbo = (models() / "sd_turbo.safetensors").string();
  // A full path outside the models folder is accepted as a model. The upper-case TURBO in its name
  // is enough to select the turbo defaults of 4 steps and scale 1.
  const std::string elsewhere = (temp.path() / "My-TURBO.gguf").string();
  std::ofstream(elsewhere) << "weights";
  const std::string init = norvala::util::base64_encode("init picture");
  struct Case {
    json req;
    std::vector<std::string> expected;  // "OUT" and "INIT" stand for the paths of the run
  };
  const json turbo_req{{"prompt", "a cat"}, {"model", "sd_turbo.safetensors"}};
  const json plain_req{{"prompt", "a cat"}, {"model", "v1-5-pruned-emaonly.safetensors"}};
  // Takes the request by value, so the shared base requests stay as they are while members are
  // added or replaced.
  const auto with = [](json req, const json& more) {
    req.update(more);
    return req;
  };
  using Args = std::vector<std::string>;
  // Sizes are rounded down to a multiple of 64 and kept within 256 to 1024: 700 becomes 640, 1023
  // becomes 960, 100 becomes 256 and 5000 becomes 1024. Without given values a turbo model runs 4
  // steps at scale 1 and another model 20 steps at scale 7. The seed 9007199254740993 is 2^53 + 1,
  // which a double cannot hold, so it shows that the seed stays an integer. A negative prompt of
  // one blank is still passed on.
  const std::vector<Case> cases{
      {turbo_req,
       Args{"-m", turbo, "-p", "a cat", "--steps", "4", "--cfg-scale", "1", "-W", "512", "-H", "512", "-s", "0", "-o", "OUT"}},
      {with(plain_req, {{"width", 100}, {"height", 5000}, {"seed", -1}}),
       Args{"-m", plain, "-p", "a cat", "--steps", "20", "--cfg-scale", "7", "-W", "256", "-H", "1024", "-s", "-1", "-o", "OUT"}},
      {with(plain_req, {{"width", 700}, {"height", 1023}, {"cfg", 3.5}, {"steps", 30}, {"seed", 42}}),
       Args{"-m", plain, "-p", "a cat", "--steps", "30", "--cfg-scale", "3.5", "-W", "640", "-H", "960", "-s", "42", "-o", "OUT"}},
      {with(turbo_req, {{"width", 257}, {"height", 1024}, {"cfg", 0.3}, {"seed", 9007199254740993LL}, {"negative", " "}}),
       Args{"-m", turbo, "-p", "a cat", "--steps", "4", "--cfg-scale", "0.3", "-W", "256", "-H", "1024", "-s",
        "9007199254740993", "-o", "OUT", "-n", " "}},
      {with(plain_req, {{"init_image", init}, {"cfg", 7}}),
       Args{"-m", plain, "-p", "a cat", "--steps", "20", "--cfg-scale", "7", "-W", "512", "-H", "512", "-s", "0", "-o", "OUT",
        "-M", "img2img", "--init-img", "INIT", "--strength", "0.6"}},
      {json{{"prompt", R"(say "hi" $(touch pwned) `id`)"}, {"model", elsewhere}, {"init_image", init},
            {"strength", 0.35}},
       Args{"-m", elsewhere, "-p", R"(say "hi" $(touch pwned) `id`)", "--steps", "4", "--cfg-scale", "1", "-W", "512", "-H",
        "512", "-s", "0", "-o", "OUT", "-M", "img2img", "--init-img", "INIT", "--strength", "0.35"}},
  };
  for (const auto& item : cases) {
    SCOPED_TRACE(item.req.dump());
    // Removed so that a digest from an earlier case cannot pass for this one's.
    fs::remove(program.parent_path() / "input.log");
    const auto answer = generate(item.req);
    ASSERT_TRUE(answer) << answer.error();
    const json reply = json::parse(*answer);
    const fs::path output = reply["path"].get<std::string>();
    EXPECT_EQ(output.parent_path(), pictures());
    EXPECT_TRUE(output.filename().string().starts_with("render_"));
    EXPECT_EQ(reply["b64"], norvala::util::base64_encode("PNG picture"));
    EXPECT_EQ(member_names(*answer), (std::vector<std::string>{"path", "b64", "steps", "cfg"}));
    const auto args = logged_argv(program);
    std::vector<std::string> expected = item.expected;
    for (auto& arg : expected) {
      if (arg == "OUT") arg = output.string();
      // The name of the temporary input is not known in advance, so it is taken from the same
      // position of the logged arguments, after which its prefix is checked. With differing
      // lengths that position might not exist; "INIT" then stays and the comparison below fails.
      if (arg == "INIT" && args.size() == expected.size()) {
        arg = args[&arg - expected.data()];
        EXPECT_TRUE(fs::path(arg).filename().string().starts_with("norvala_init_")) << arg;
        EXPECT_FALSE(fs::exists(arg)) << "the starting picture is removed after the run";
        // The input file is gone by now, so its content is judged by the digest the script took
        // while running. The line feed comes from the shell's cut.
        EXPECT_EQ(norvala::testing::read_bytes(program.parent_path() / "input.log"), norvala::testing::sha256_hex("init picture") + "\n");
      }
    }
    EXPECT_EQ(args, expected);
    // Positions 5 and 7 hold the values after --steps and --cfg-scale. The reply reports what the
    // engine was given, defaults included, rather than what was asked for.
    EXPECT_EQ(reply["steps"], std::stoi(expected[5]));
    EXPECT_EQ(reply["cfg"].get<double>(), std::stod(expected[7]));
  }
  // The engine runs in its own program folder, which is also where the next check looks for a
  // stray file.
  EXPECT_EQ(norvala::testing::read_bytes(program.parent_path() / "cwd.log"), program.parent_path().string() + "\n");
  // Had a shell read the prompt, its touch command would have created this file in the working
  // folder.
  EXPECT_FALSE(fs::exists(program.parent_path() / "pwned"));
}

TEST_F(EngineRuns, ProgressEventsFollowTheNewestFigureBetweenTheStatusFrame) {
  // One figure ends with a carriage return, as progress bars do, and the other with a line feed.
  // The text on standard error contains a slash but no figure and must not disturb the progress.
  fake_engine(R"(printf '1/4 - 0.5s/it\r'; printf '2/4 - 0.5s/it\n'; printf 'loading C:/models\n' >&2; )"
              R"(printf 'x' > "$out")");
  ASSERT_TRUE(generate(json{{"prompt", "p"}, {"model", "sd_turbo.safetensors"}}));
  const auto recorded = events.events();
  ASSERT_GE(recorded.size(), 3u);
  EXPECT_EQ(recorded.front().name, "gen-status");
  EXPECT_EQ(recorded.front().json(), (json{{"active", true}, {"model", "Norvala Render"}}));
  EXPECT_EQ(recorded.back().name, "gen-status");
  EXPECT_EQ(recorded.back().json(), (json{{"active", false}, {"model", "Norvala Render"}}));
  // Only the last event is compared: both figures may arrive in one read, in which case the first
  // is skipped, so the number of events is not fixed.
  const auto progress = events.events_named("render-progress");
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back().json(), (json{{"step", 2}, {"total", 4}}));
}

TEST(RenderProgress, TheNewestPieceWithAFittingFigureCounts) {
  using norvala::render::ProgressFigure;
  struct Case {
    std::string_view text;
    std::optional<ProgressFigure> figure;
  };
  // Carriage returns and line feeds separate the pieces, and the search goes back from the newest
  // until one has a figure. Both numbers must fit in 32 unsigned bits: 4294967296 is one too
  // large, so "1/2" before it counts. A slash without digits on both sides, as in "s/it" or
  // "C:/models", is no figure.
  const std::vector<Case> cases{
      {"  |====>     | 12/20 - 1.10s/it", ProgressFigure{12, 20}},
      {"3/20 - 1.52s/it\rloading C:/models\n", ProgressFigure{3, 20}},
      {"4294967295/4294967295", ProgressFigure{4294967295U, 4294967295U}},
      {"1/2\n4294967296/5", ProgressFigure{1, 2}},
      {"7/8\n9/4294967296\r", ProgressFigure{7, 8}},
      {"no figure at all", std::nullopt},
      {"/20 and 20/", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& item : cases) {
    SCOPED_TRACE(item.text);
    EXPECT_EQ(norvala::render::newest_progress(item.text), item.figure);
  }
}

TEST(RenderProgress, TheKeptOutputIsCutAtACharacterAndFailuresShowItsLastSixLines) {
  norvala::render::RenderProgressReader reader;
  std::string output;
  // Ж takes two bytes in UTF-8, so 99,999 of them make 199,998 bytes, which are still kept whole.
  for (int i = 0; i < 99'999; ++i) output += "Ж";
  reader.add(output);
  EXPECT_EQ(reader.text().size(), 199'998u);
  // Three more bytes make 200,001 and set off the cut. The last 20,000 bytes would begin at offset
  // 180,001, in the middle of a Ж, so the cut moves on to 180,002 and 19,999 bytes remain.
  reader.add("xxx");
  EXPECT_EQ(reader.text().size(), 19'999u);
  EXPECT_TRUE(reader.text().starts_with("Ж"));

  struct Case {
    std::string_view output;
    std::string_view shown;
  };
  // The first row has seven lines, so the oldest is dropped. Carriage returns before a line feed
  // are removed, and a final line feed does not count as an empty seventh line.
  const std::vector<Case> cases{
      {"0\n1\r\n2\n3\n4\n5\n6\n", "1\n2\n3\n4\n5\n6"},
      {"a\r\nb", "a\nb"},
      {"only\r\n", "only"},
      {"", ""},
  };
  for (const auto& item : cases) {
    EXPECT_EQ(norvala::render::failure_text(item.output), "Генерация не удалась:\n" + std::string(item.shown));
  }
}

TEST_F(EngineRuns, RequestsThatCannotRunAreRefusedBeforeAnyEvent) {
  // Asked before any script is written: the missing engine is reported although the model exists.
  auto answer = generate(json{{"prompt", "p"}, {"model", "sd_turbo.safetensors"}});
  EXPECT_EQ(answer.error(), "Движок изображений не установлен (RO Zeraze → Установить)");
  const fs::path program = fake_engine(kWritesPicture);
  struct Case {
    json req;
    std::string error;
  };
  // The second path leads back to an existing file, yet a name that climbs out of the models
  // folder is refused as not found. The third row shows that the starting picture must be bare
  // base64, without the prefix of a data URL.
  const std::vector<Case> cases{
      {json{{"prompt", "p"}, {"model", "absent.gguf"}},
       "Модель изображений не найдена: " + (models() / "absent.gguf").string()},
      {json{{"prompt", "p"}, {"model", "../models/sd_turbo.safetensors"}},
       "Модель изображений не найдена: " + (models() / "../models/sd_turbo.safetensors").string()},
      {json{{"prompt", "p"}, {"model", "sd_turbo.safetensors"}, {"init_image", "data:image/png;base64,AAAA"}},
       "Неверные данные base64"},
  };
  for (const auto& item : cases) {
    SCOPED_TRACE(item.req.dump());
    answer = generate(item.req);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), item.error);
  }
  // No event means that the window never shows a run as active, and the missing log proves that
  // the engine was not started.
  EXPECT_TRUE(events.events().empty());
  EXPECT_FALSE(fs::exists(program.parent_path() / "argv.log"));
  EXPECT_TRUE(generate(json{{"prompt", "p"}}).error().find("missing field `model`") != std::string::npos);
}

TEST_F(EngineRuns, OnlyACleanExitWithItsPictureSucceeds) {
  struct Case {
    std::string body;
    std::string error;
  };
  // The first case prints half a megabyte before its lines, more than the reader keeps, and the
  // last six lines still come out. The second leaves a file but exits with 2, so the file does not
  // count. The third and fourth exit with 0 without a picture, which fails as well, even with no
  // output to show.
  const std::vector<Case> cases{
      {"head -c 500000 /dev/zero | tr '\\0' 'x'; printf '\\n1\\n2\\n3\\r\\n4\\n5\\n6\\n7\\n'; exit 1",
       "Генерация не удалась:\n2\n3\n4\n5\n6\n7"},
      {"echo partial > \"$out\"; echo 'out of memory'; exit 2", "Генерация не удалась:\nout of memory"},
      {"echo done; exit 0", "Генерация не удалась:\ndone"},
      {"exit 0", "Генерация не удалась:\n"},
  };
  for (const auto& item : cases) {
    SCOPED_TRACE(item.body);
    fake_engine(item.body);
    const auto answer = generate(json{{"prompt", "p"}, {"model", "sd_turbo.safetensors"}});
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), item.error);
    ASSERT_FALSE(events.events().empty());
    // The closing status has to follow a failed run too; otherwise the run would go on being shown
    // as active.
    EXPECT_FALSE(events.events().back().json()["active"]);
  }
}

TEST_F(EngineRuns, CancelKillsTheEngineRemovesItsInputAndEndsTheFrame) {
  // The script starts a child of its own and waits for it. Stopping only the script would leave
  // the sleep running, so the child's pid is logged and checked later.
  const fs::path program = fake_engine(R"(sleep 60 & echo $! > "$(dirname "$0")/child.log"; wait)");
  std::optional<Result<std::string>> answer;
  std::thread run([&] {
    answer = generate(json{{"prompt", "p"}, {"model", "sd_turbo.safetensors"},
                           {"init_image", norvala::util::base64_encode("start")}});
  });
  const fs::path child_log = program.parent_path() / "child.log";
  // The pid is written after the prologue is through, so once it is there the argument log is
  // complete and may be read.
  ASSERT_TRUE(eventually([&] { return fs::exists(child_log) && !norvala::testing::read_bytes(child_log).empty(); }));
  const auto args = logged_argv(program);
  const auto init_flag = std::ranges::find(args, "--init-img");
  ASSERT_NE(init_flag, args.end());
  const std::string init = *(init_flag + 1);
  // The input must exist while the engine runs; its absence further down then shows a removal and
  // not a file that was never made.
  EXPECT_TRUE(fs::exists(init));
  state.cancel_flags.cancel("render");
  // The other thread writes the answer, so it may be read only after the join.
  run.join();
  ASSERT_TRUE(answer && !*answer);
  EXPECT_EQ(answer->error(), "Отменено");
  EXPECT_FALSE(fs::exists(init));
  // The sleep would last 60 seconds by itself, so an end within 10 shows that the cancel reached
  // the child as well.
  EXPECT_TRUE(norvala::testing::ends_within(std::stoi(norvala::testing::read_bytes(child_log)), 10s));
  EXPECT_EQ(event_names(), (std::vector<std::string>{"gen-status", "gen-status"}));
  EXPECT_FALSE(events.events().back().json()["active"]);
}

TEST_F(EngineRuns, TheTopLevelProgramWinsAndOneThatCannotStartIsNamed) {
  fake_program("render/sd/bin/sd", kWritesPicture);
  // This script fails and the one in bin would succeed, so a failed answer already tells which of
  // the two was run.
  const fs::path top = fake_program("render/sd/SD-CLI", "exit 1");
  const auto answer = generate(json{{"prompt", "p"}, {"model", "sd_turbo.safetensors"}});
  ASSERT_FALSE(answer);
  EXPECT_TRUE(fs::exists(top.parent_path() / "argv.log"));

  EXPECT_FALSE(fs::exists(state.data_dir / "render" / "sd" / "bin" / "argv.log"));

  // The file still exists and keeps its execute bit, but its interpreter does not exist, so the
  // system refuses the start with error 2. The message names the program that could not be
  // started.
  std::ofstream(top) << "#!/nonexistent/interpreter\n";
  const std::size_t before = events.events().size();
  const auto unstartable = generate(json{{"prompt", "p"}, {"model", "sd_turbo.safetensors"}});
  ASSERT_FALSE(unstartable);
  EXPECT_EQ(unstartable.error(), "SD-CLI: Нет такого файла или папки (os error 2)");
  const auto names = event_names();
  // The events of the first run are skipped. Even a start that fails opens and closes the status
  // frame.
  EXPECT_EQ(std::vector<std::string>(names.begin() + static_cast<std::ptrdiff_t>(before), names.end()),
            (std::vector<std::string>{"gen-status", "gen-status"}));
}

TEST_F(EngineRuns, TwoRunsKeepTwoPictures) {
  // The script writes its own pid as the picture, so the two runs differ in content and an
  // overwritten first picture would be noticed.
  fake_engine(R"(printf "$$" > "$out")");
  const auto first = generate(json{{"prompt", "p"}, {"model", "sd_turbo.safetensors"}});
  const auto second = generate(json{{"prompt", "p"}, {"model", "sd_turbo.safetensors"}});
  ASSERT_TRUE(first && second);
  const fs::path one = json::parse(*first)["path"].get<std::string>();
  const fs::path two = json::parse(*second)["path"].get<std::string>();
  EXPECT_NE(one, two);
  EXPECT_NE(norvala::testing::read_bytes(one), norvala::testing::read_bytes(two));
}

TEST_F(EngineRuns, TheUpscalerGetsItsScaleAndModelAndItsPictureCountsWhateverItsExit) {
  // Exits with 3 after writing its picture. Unlike the engine, the upscaler is judged by the
  // picture alone.
  const fs::path program = fake_upscaler(R"(printf 'bigger' > "$out"; exit 3)");
  struct Case {
    std::uint32_t scale;
    bool anime;
    std::string factor;
  };
  // The scale is kept within 2 to 4, so 0 becomes 2 and 9 becomes 4, while anime selects only the
  // model.
  const std::vector<Case> cases{{0, false, "2"}, {2, true, "2"}, {3, false, "3"}, {4, false, "4"}, {9, true, "4"}};
  for (const auto& item : cases) {
    SCOPED_TRACE(item.scale);
    const auto answer = run("upscale", json{{"b64", norvala::util::base64_encode("small")}, {"scale", item.scale},
                                            {"anime", item.anime}});
    ASSERT_TRUE(answer) << answer.error();
    const json reply = json::parse(*answer);
    const fs::path output = reply["path"].get<std::string>();
    EXPECT_EQ(output.parent_path(), pictures());
    EXPECT_TRUE(output.filename().string().starts_with("upscaled_"));
    EXPECT_EQ(reply["b64"], norvala::util::base64_encode("bigger"));
    EXPECT_EQ(member_names(*answer), (std::vector<std::string>{"path", "b64"}));
    const auto args = logged_argv(program);
    // Four options with one value each. The count is checked first because the lines below index
    // into the list.
    ASSERT_EQ(args.size(), 8u);
    EXPECT_EQ(args[0], "-i");
    EXPECT_TRUE(fs::path(args[1]).filename().string().starts_with("norvala_up_"));
    EXPECT_FALSE(fs::exists(args[1]));
    // As with the engine, the temporary input is already removed, so the logged digest stands for
    // its content.
    EXPECT_EQ(norvala::testing::read_bytes(program.parent_path() / "input.log"), norvala::testing::sha256_hex("small") + "\n");
    EXPECT_EQ((std::vector<std::string>(args.begin() + 2, args.end())),
              (std::vector<std::string>{"-o", output.string(), "-n",
                                        item.anime ? "realesrgan-x4plus-anime" : "realesrgan-x4plus", "-s",
                                        item.factor}));
  }
  EXPECT_EQ(norvala::testing::read_bytes(program.parent_path() / "cwd.log"), program.parent_path().string() + "\n");
}

TEST_F(EngineRuns, UpscalerFailuresAreNamed) {
  const json request{{"b64", norvala::util::base64_encode("small")}, {"scale", 2}, {"anime", false}};
  EXPECT_EQ(run("upscale", request).error(), "Улучшение качества не установлено (RO Zeraze → Улучшение)");
  const fs::path program = fake_upscaler("exit 0");
  // The picture is decoded before the program is started, so bad base64 leaves no argument log.
  EXPECT_EQ(run("upscale", json{{"b64", "not base64!"}, {"scale", 2}, {"anime", false}}).error(),
            "Неверные данные base64");
  EXPECT_FALSE(fs::exists(program.parent_path() / "argv.log"));
  // The script exits with 0 but writes neither a picture nor any output, so the general text with
  // the hint about the graphics card is shown.
  EXPECT_EQ(run("upscale", request).error(), "Real-ESRGAN: ошибка (нужна видеокарта с поддержкой Vulkan)");
  // When there is output, only its first line is shown, without the carriage return.
  fake_upscaler(R"(printf 'vkCreateInstance failed -9\r\nsecond line\n' >&2; exit 255)");
  EXPECT_EQ(run("upscale", request).error(), "Real-ESRGAN: vkCreateInstance failed -9");
}

TEST(EngineHost, TheWholeProgramGeneratesAndCancelsUnderTheRenderKey) {
  norvala::testing::TempDir temp;
  // The program and the model are put in place before the host starts, at the path the session
  // will use as its data folder.
  const fs::path data = norvala::testing::HeadlessSession::data_dir(temp.path());
  const fs::path program = data / "render" / "sd" / "sd";
  fs::create_directories(program.parent_path());
  // One script serves both requests: a prompt containing "slow" makes it hang on a child process,
  // any other prompt runs straight through to the picture.
  std::ofstream(program) << kFakePrologue << R"sh(
case "$*" in *slow*) sleep 60 & echo $! > "$log/child.log"; wait ;; esac
printf '5/8 - 1.0s/it\n'
printf 'picture' > "$out"
)sh";
  fs::permissions(program, fs::perms::owner_all);
  fs::create_directories(data / "render" / "models");
  std::ofstream(data / "render" / "models" / "sd_turbo.safetensors") << "weights";
  norvala::testing::HeadlessSession host(NORVALA_BINARY_DIR "/src/norvala-headless", temp.path());

  const auto done = host.call(1, "render_generate", {{"req", {{"prompt", "quick"}, {"model", "sd_turbo.safetensors"}}}});
  ASSERT_TRUE(done);
  ASSERT_TRUE(done->contains("ok")) << done->dump();
  const fs::path picture = (*done)["ok"]["path"].get<std::string>();
  EXPECT_EQ(picture.parent_path(), temp.path() / "home" / "Pictures" / "Norvala Render");
  EXPECT_EQ(norvala::testing::read_bytes(picture), "picture");
  std::vector<json> frame;
  for (const auto& event : host.take_events()) {
    if (event["event"] == "gen-status" || event["event"] == "render-progress") frame.push_back(event["payload"]);
  }
  // The script prints a single figure, so here the whole sequence can be compared: start, one
  // progress event, end.
  EXPECT_EQ(frame, (std::vector<json>{{{"active", true}, {"model", "Norvala Render"}},
                                      {{"step", 5}, {"total", 8}},
                                      {{"active", false}, {"model", "Norvala Render"}}}));

  // Sent without waiting for the reply, since the request has to be still running when the cancel
  // is sent.
  ASSERT_TRUE(host.send(
      R"({"id":2,"cmd":"render_generate","args":{"req":{"prompt":"slow","model":"sd_turbo.safetensors"}}})"));
  const fs::path child_log = program.parent_path() / "child.log";
  ASSERT_TRUE(eventually([&] { return fs::exists(child_log) && !norvala::testing::read_bytes(child_log).empty(); }));
  // The host answers this request while request 2 is still open, which shows that a running
  // picture does not block other commands.
  const auto cancelled = host.call(3, "cancel_task", {{"key", "render"}});
  ASSERT_TRUE(cancelled && cancelled->contains("ok")) << (cancelled ? cancelled->dump() : "no reply");
  // The cancelled request still gets its own reply, under its own id and with the same text as in
  // the fixture test.
  const auto answer = host.reply(2);
  ASSERT_TRUE(answer);
  EXPECT_EQ((*answer)["err"], "Отменено");
  EXPECT_TRUE(norvala::testing::ends_within(std::stoi(norvala::testing::read_bytes(child_log)), 10s));
}

}  // namespace
