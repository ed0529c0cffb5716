/*
 * Drives the speech commands through a real host process over a temporary home folder, with a
 * shell script in place of the speech engine and a loopback server in place of the release list
 * and model store. A test starts the host before its first call; server replies and engine files
 * can be changed between calls, because they are read when used. The script and the tests meet in
 * the record folder: prepared output and exit code go in, and the arguments, working folder and
 * recording the engine saw come out.
 */
#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>

#include "build_paths.hpp"
#include "support/archive_maker.hpp"
#include "support/file_bytes.hpp"
#include "support/headless_session.hpp"
#include "support/loopback_server.hpp"
#include "support/temp_dir.hpp"
#include "util/base64.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using norvala::testing::ArchiveFormat;
using norvala::testing::HeadlessSession;
using norvala::testing::Reply;

const fs::path kVoiceHost = NORVALA_BINARY_DIR "/src/norvala-headless";
constexpr std::string_view kOfflineText =
    "Доступ в интернет выключен. Включите его в Настройки → Конфиденциальность.";

// Has the same shape as what call() returns for a refusal, so a failed command can be checked with
// one comparison.
json err(std::string_view text) { return json{{"err", text}}; }

// A fake engine: it records its arguments, working folder, library path and the recording it was
// given beside itself, then prints the prepared output and exits with the prepared code.
std::string fake_engine_script(const fs::path& record) {
  // printf repeats its format, so each argument gets a line of its own. The loop copies the file
  // after -f because the host deletes the recording once the engine ends. Without prepared files
  // the script prints nothing and exits with 0. The folder is pasted in unquoted, so its path must
  // not contain spaces.
  return "#!/bin/sh\n"
         "r=" +
         record.string() +
         "\n"
         "printf '%s\\n' \"$@\" > \"$r/args\"\n"
         "pwd > \"$r/cwd\"\n"
         "printf '%s' \"$LD_LIBRARY_PATH\" > \"$r/ld\"\n"
         "while [ $# -gt 0 ]; do [ \"$1\" = -f ] && cp \"$2\" \"$r/wav\" && echo \"$2\" > \"$r/wav_path\"; "
         "shift; done\n"
         "[ -f \"$r/stdout\" ] && cat \"$r/stdout\"\n"
         "[ -f \"$r/stderr\" ] && cat \"$r/stderr\" >&2\n"
         "exit $(cat \"$r/code\" 2>/dev/null || echo 0)\n";
}

class Voice : public ::testing::Test {
 protected:
  void start_host() {
    // The host reads its download addresses from this file, which points both at the loopback
    // server. The temporary stream closes at the end of its statement, so the file is complete
    // before the host starts.
    const fs::path sources = temp.path() / "sources.json";
    std::ofstream(sources) << json{
        {"whisper_release", server.url("/releases")},
        {"whisper_models_base",
         server.url("/models")}}.dump();
    host = std::make_unique<HeadlessSession>(kVoiceHost, temp.path(), std::vector<std::string>{},
                                             std::vector<std::string>{"--sources", sources.string()});
  }

  // Reads all the settings, changes one and saves the full set, so the others keep their values. A
  // failed ASSERT leaves only this helper, not the test that called it.
  void set(const std::string& key, const json& value) {
    auto settings = host->call("get", "get_settings");
    ASSERT_TRUE(settings);
    json all = (*settings)["ok"];
    all[key] = value;
    ASSERT_TRUE(host->call("save", "save_settings", {{"value", all}}));
  }

  // Unwraps the reply: the value of "ok", or an error object in the form err() builds. Null can
  // mean a command that returns nothing or a reply that never came, but the second also records a
  // failure. Each call takes a new id so that replies can be matched to it.
  json call(std::string_view cmd, const json& args = json::object()) {
    const auto reply = host->call(++id, cmd, args);
    EXPECT_TRUE(reply) << cmd;
    if (!reply) return nullptr;
    if (reply->contains("err")) return err((*reply)["err"].get<std::string>());
    return (*reply)["ok"];
  }

  fs::path data() const { return HeadlessSession::data_dir(temp.path()); }
  fs::path record() const { return temp.path() / "record"; }

  // Puts the script where an unpacked engine may lie and makes it executable, so the host takes it
  // for an installed one. The record folder has to exist first, since the script writes into it
  // and doesn't create it.
  void install_fake_engine() {
    fs::create_directories(record());
    const fs::path program = data() / "whisper" / "bin" / "Release" / "whisper-cli";
    norvala::testing::write_bytes(program, fake_engine_script(record()));
    fs::permissions(program, fs::perms::owner_all);
  }

  // Gives one entry per recorded line, and an empty list if the engine hasn't run since the record
  // was removed.
  std::vector<std::string> engine_args() const {
    std::vector<std::string> args;
    std::ifstream in(record() / "args");
    for (std::string line; std::getline(in, line);) args.push_back(line);
    return args;
  }

  norvala::testing::TempDir temp;
  norvala::testing::LoopbackServer server;
  // Null until start_host() runs. Declared after the folder and the server, it is destroyed before
  // them, so neither disappears while the session still exists.
  std::unique_ptr<HeadlessSession> host;
  int id = 0;
};

TEST_F(Voice, StatusListsOnlyExactModelFileNamesInListingOrder) {
  start_host();
  EXPECT_EQ(call("stt_status"), (json{{"binary", false}, {"models", json::array()}}));
  install_fake_engine();
  const fs::path models = data() / "whisper" / "models";
  // Only the first and fourth names count. The others have a different ending, capital letters, or
  // no dash and model name.
  for (const auto* name :
       {"ggml-base.bin", "ggml-small.part", "GGML-tiny.bin", "ggml-medium.bin", "ggml.bin"})
    norvala::testing::write_bytes(models / name, "weights");
  std::vector<std::string> expected;
  // The order of a directory listing is unspecified, so the expected names are gathered by walking
  // the same folder instead of being written out.
  for (const auto& entry : fs::directory_iterator(models)) {
    const auto name = entry.path().filename().string();
    // Five characters of "ggml-" and four of ".bin" are cut off: "ggml-base.bin" has 13, which
    // leaves the 4 of "base".
    if (name == "ggml-base.bin" || name == "ggml-medium.bin")
      expected.push_back(name.substr(5, name.size() - 9));
  }
  EXPECT_EQ(call("stt_status"), (json{{"binary", true}, {"models", expected}}));
}

TEST_F(Voice, TranscriptionArgumentsModelsAndTranscripts) {
  start_host();
  install_fake_engine();
  cpu_set_t allowed;
  ASSERT_EQ(::sched_getaffinity(0, sizeof allowed, &allowed), 0);
  // The count follows the processors this process may run on, not those installed, and stops at 8:
  // with 4 allowed it is "4", with 16 it is "8".
  const std::string threads = std::to_string(std::min(CPU_COUNT(&allowed), 8));
  const fs::path models = data() / "whisper" / "models";
  // The explicit length of 20 keeps the zero bytes, at which a plain literal would end. The 0xff
  // bytes aren't valid text, so the recording survives only if it is handled as binary.
  const std::string wav = std::string("RIFF\0\0\0\0WAVEfmt \x10\0\0\0", 20) + std::string(300, '\xff');
  const std::string wav64 = norvala::util::base64_encode(wav);
  // Fills in what a case leaves out. The model is never added, because a missing one and a null
  // one are both cases to test.
  const auto transcribe = [&](const json& args) {
    json all = args;
    all["wavB64"] = wav64;
    if (!all.contains("lang")) all["lang"] = "";
    return call("stt_transcribe", all);
  };

  // The engine is installed by now but no model is, and that has its own message.
  EXPECT_EQ(transcribe({{"model", nullptr}}), err("Модель Whisper не скачана"));
  norvala::testing::write_bytes(models / "ggml-small.bin", "s");
  // Lines are trimmed, blank ones and those starting with a bracket are dropped, and the rest are
  // joined by one space, giving "Привет, как дела?".
  norvala::testing::write_bytes(record() / "stdout", "  Привет,  \n\n\r\n[00:00.000] ignored\n как дела? \r\n");

  struct Case {
    json args;
    std::string model;
    std::string lang;
  };
  norvala::testing::write_bytes(models / "ggml-base.bin", "b");
  norvala::testing::write_bytes(models / "ggml-tiny.bin", "t");
  // An empty expected model stands for the first installed one. No model or a null one means
  // "base", although others are installed; a name with a path in it or one that isn't installed
  // falls back to the first in the listing. An empty language becomes "auto".
  const std::vector<Case> cases{
      {{{"model", nullptr}}, "base", "auto"},
      {json::object(), "base", "auto"},
      {{{"model", "tiny"}, {"lang", "ru"}}, "tiny", "ru"},
      {{{"model", "../models/ggml-tiny"}}, "", "auto"},
      {{{"model", "medium"}}, "", "auto"},
  };
  // Asked from the host because the listing order isn't fixed. No model is added or removed
  // afterwards, so it holds for all the cases.
  const auto first_installed = call("stt_status")["models"][0].get<std::string>();
  for (const auto& item : cases) {
    SCOPED_TRACE(item.args.dump());
    EXPECT_EQ(transcribe(item.args), "Привет, как дела?");
    const std::string model = item.model.empty() ? first_installed : item.model;
    // The recording's name differs by run, so it is taken from the fourth argument. The size check
    // turns an engine that never ran into a failed comparison instead of a read past the end.
    const std::string wav_path = engine_args().size() > 3 ? engine_args()[3] : "";
    EXPECT_EQ(engine_args(),
              (std::vector<std::string>{"-m", (models / ("ggml-" + model + ".bin")).string(), "-f", wav_path,
                                        "-l", item.lang, "-nt", "-np", "-t", threads}));
    EXPECT_EQ(fs::path(wav_path).parent_path(), temp.path());
    EXPECT_TRUE(fs::path(wav_path).filename().string().starts_with("norvala_"));
    EXPECT_FALSE(fs::exists(wav_path)) << "the recording is deleted";
    // The original is gone by now; this is the copy the script made while it ran.
    EXPECT_EQ(norvala::testing::read_bytes(record() / "wav"), wav);
  }
  // The engine runs in its own folder, which also comes first in the library path, so libraries
  // shipped beside it are found before others.
  const std::string folder = (data() / "whisper" / "bin" / "Release").string();
  EXPECT_EQ(norvala::testing::read_bytes(record() / "cwd"), folder + "\n");
  EXPECT_TRUE(norvala::testing::read_bytes(record() / "ld").starts_with(folder));

  // A bracketed line alone leaves nothing to say, which is an empty transcript and not an error.
  norvala::testing::write_bytes(record() / "stdout", "[BLANK_AUDIO]\n");
  EXPECT_EQ(transcribe(json::object()), "");

  norvala::testing::write_bytes(record() / "stdout", "");
  // With a failing exit code and no error output, the message is the bare prefix. Once there is
  // error output, its first line follows, without the carriage return but with its spaces kept.
  norvala::testing::write_bytes(record() / "code", "1");
  EXPECT_EQ(transcribe(json::object()), err("whisper: "));
  norvala::testing::write_bytes(record() / "stderr", "  error: bad model  \r\nsecond line\n");
  EXPECT_EQ(transcribe(json::object()), err("whisper: " + std::string("  error: bad model  ")));

  // Removes the trace of earlier runs, so the file could only be back if the engine had been
  // started again.
  fs::remove(record() / "args");
  json bad = {{"wavB64", "UklG*"}, {"lang", ""}};
  EXPECT_EQ(call("stt_transcribe", bad), err("Неверные данные base64"));
  EXPECT_FALSE(fs::exists(record() / "args")) << "malformed base64 never reaches the engine";
}

TEST_F(Voice, NoEngineIsReportedBeforeAnythingElse) {
  start_host();
  // The recording is malformed here too, so this answer shows that the engine is looked for before
  // the data is decoded.
  EXPECT_EQ(call("stt_transcribe", {{"wavB64", "UklG*"}, {"lang", ""}}),
            err("Распознавание речи не установлено (Настройки → Голос)"));
}

TEST_F(Voice, InstallRefusalsComeFirst) {
  start_host();
  // Names are matched exactly: "Base" is refused although "base" is a known model.
  for (const auto* model : {"large", "Base"})
    EXPECT_EQ(call("stt_install", {{"model", model}}), err("Неизвестная модель"));
  set("allow_internet", false);
  // The refusal comes before any request and before the folder is created, so being offline leaves
  // no trace on disk.
  EXPECT_EQ(call("stt_install", {{"model", "base"}}), err(kOfflineText));
  EXPECT_TRUE(server.requests().empty());
  EXPECT_FALSE(fs::exists(data() / "whisper"));
  // With the engine and the model in place there is nothing left to fetch, so the same command
  // succeeds even though the internet is still off.
  install_fake_engine();
  norvala::testing::write_bytes(data() / "whisper" / "models" / "ggml-base.bin", "b");
  EXPECT_EQ(call("stt_install", {{"model", "base"}}), nullptr);
  EXPECT_TRUE(server.requests().empty());
  for (const auto& event : host->take_events()) EXPECT_NE(event["event"], "download-progress");
}

TEST_F(Voice, InstallTakesTheNewestDigestedLinuxBuildThenTheModel) {
  const fs::path tarball = temp.path() / "whisper.tgz";
  // The program is packed without its executable bit on purpose: the check after the install can
  // pass only if the host sets the bit itself.
  norvala::testing::make_archive(tarball, ArchiveFormat::TarGz,
                                 {{.name = "build/bin/whisper-cli", .data = "#!/bin/sh\n", .mode = 0644},
                                  {.name = "build/bin/libwhisper.so.1", .data = "lib"}});
  const std::string bytes = norvala::testing::read_bytes(tarball);
  server.reply("GET", "/w.tgz", Reply::text(200, bytes));
  // All the assets lead to the same archive, so only the name and the digest can decide which
  // release is taken.
  const auto asset = [&](const std::string& name, std::optional<std::string> digest) {
    json item{{"name", name}, {"browser_download_url", server.url("/w.tgz")}};
    if (digest) item["digest"] = "sha256:" + *digest;
    return item;
  };
  // Newest first, and just the last is usable: v9 has a file of another name, v8 the right name
  // without a digest, v7 both.
  const auto releases = [&](const std::string& good_digest) {
    return json::array({
        json{{"tag_name", "v9"}, {"assets", json::array({asset("whisper-bin-x64.zip", good_digest)})}},
        json{{"tag_name", "v8"},
             {"assets", json::array({asset("whisper-bin-ubuntu-x64.tar.gz", std::nullopt)})}},
        json{{"tag_name", "v7"},
             {"assets", json::array({asset("whisper-bin-ubuntu-x64.tar.gz", good_digest)})}},
    });
  };
  server.reply("GET", "/models/ggml-tiny.bin", Reply::text(200, "tiny weights"));
  start_host();
  set("allow_internet", true);

  // Without v7 no release qualifies. The digest "x" plays no part, since it belongs to the asset
  // with the wrong name.
  server.reply("GET", "/releases",
               Reply::json(200, json::array({releases("x")[0], releases("x")[1]}).dump()));
  EXPECT_EQ(call("stt_install", {{"model", "tiny"}}),
            err("В последнем релизе whisper.cpp нет сборки whisper-bin-ubuntu-x64.tar.gz"));

  // The digest is that of other content, so the download itself succeeds and the comparison fails.
  // Neither the archive nor an unpacked folder may remain.
  server.reply("GET", "/releases", Reply::json(200, releases(norvala::testing::sha256_hex("tampered")).dump()));
  EXPECT_EQ(call("stt_install", {{"model", "tiny"}}),
            err("Загрузка whisper: контрольная сумма не совпадает"));
  EXPECT_FALSE(fs::exists(data() / "whisper" / "whisper.tar.gz"));
  EXPECT_FALSE(fs::exists(data() / "whisper" / "bin"));

  server.reply("GET", "/releases", Reply::json(200, releases(norvala::testing::sha256_hex(bytes)).dump()));
  EXPECT_EQ(call("stt_install", {{"model", "tiny"}}), nullptr);
  EXPECT_EQ(server.requests_to("GET", "/releases").back().header("Accept"), "application/vnd.github+json");
  EXPECT_EQ(call("stt_status"), (json{{"binary", true}, {"models", {"tiny"}}}));
  const fs::path program = data() / "whisper" / "bin" / "build" / "bin" / "whisper-cli";
  EXPECT_NE(fs::status(program).permissions() & fs::perms::owner_exec, fs::perms::none);
  EXPECT_FALSE(fs::exists(data() / "whisper" / "whisper.tar.gz"));
  EXPECT_EQ(norvala::testing::read_bytes(data() / "whisper" / "models" / "ggml-tiny.bin"), "tiny weights");
}

TEST_F(Voice, AnArchiveWithoutTheEngineFails) {
  const fs::path tarball = temp.path() / "empty.tgz";
  norvala::testing::make_archive(tarball, ArchiveFormat::TarGz, {{.name = "README", .data = "x"}});
  const std::string bytes = norvala::testing::read_bytes(tarball);
  server.reply("GET", "/e.tgz", Reply::text(200, bytes));
  // The digest is correct, so the install gets past the comparison and fails only on what the
  // archive holds.
  server.reply(
      "GET", "/releases",
      Reply::json(
          200, json::array({json{{"assets", json::array({json{{"name", "whisper-bin-ubuntu-x64.tar.gz"},
                                                              {"browser_download_url", server.url("/e.tgz")},
                                                              {"digest", "sha256:" + norvala::testing::sha256_hex(bytes)}}})}}})
                   .dump()));
  start_host();
  set("allow_internet", true);
  EXPECT_EQ(call("stt_install", {{"model", "base"}}), err("В архиве whisper.cpp не найден whisper-cli"));
}

// Release lists a hostile or stalled code host answers: an endless one is cut at the in-memory
// cap, one that never comes ends at "cancel_task"; the host answers on and installs nothing.
TEST_F(Voice, HostileReleaseListsEndBoundedAndCancellable) {
  start_host();
  set("allow_internet", true);
  // Opens as valid JSON and goes on with blanks, which are legal there, so no syntax error can end
  // it early. The size cap has to: 128 pieces of 64 KiB make 8 MiB.
  Reply endless = Reply::stream({{.data = "[{\"assets\":["}}, "application/json");
  endless.endless = std::string(64 * 1024, ' ');
  server.reply("GET", "/releases", endless);
  EXPECT_EQ(call("stt_install", {{"model", "base"}}),
            err("Ответ сервера больше 8 МБ: " + server.url("/releases")));

  Reply never;
  // The server takes the request and never answers, which leaves the install waiting until it is
  // cancelled.
  never.hold = true;
  server.reply("GET", "/releases", never);
  // Counted beforehand so that the wait below is for this install's request and not an earlier
  // one. The cancel then arrives while the request is open.
  const std::size_t before = server.requests().size();
  // Sent without waiting, since call() would block on a reply that comes only after the cancel.
  // The textual id can't clash with the counted ones.
  ASSERT_TRUE(host->send(json{{"id", "install"}, {"cmd", "stt_install"}, {"args", {{"model", "base"}}}}.dump()));
  ASSERT_TRUE(server.wait_for_requests(before + 1, std::chrono::seconds(30)));
  // This is answered while the install is still pending, so the host must go on reading commands
  // during a download.
  EXPECT_EQ(call("cancel_task", {{"key", "dl:whisper"}}), nullptr);
  const auto cancelled = host->reply("install");
  ASSERT_TRUE(cancelled);
  EXPECT_EQ(*cancelled, (json{{"id", "install"}, {"err", "Отменено"}}));
  EXPECT_EQ(call("stt_status"), (json{{"binary", false}, {"models", json::array()}}));
  std::vector<std::string> left;
  std::error_code error;
  // With an error code, a folder that doesn't exist ends the walk instead of throwing, so an
  // absent folder and an empty one both pass. Anything left over is listed by path in the failure.
  for (auto it = fs::recursive_directory_iterator(data() / "whisper", error);
       !error && it != fs::recursive_directory_iterator(); it.increment(error))
    left.push_back(it->path().string());
  EXPECT_EQ(left, std::vector<std::string>{});
}

}  // namespace
