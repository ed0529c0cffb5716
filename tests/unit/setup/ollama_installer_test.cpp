/*
 * Runs the installer inside the real headless program, started as a separate process and driven by
 * calls, while a loopback server in the test supplies the tarball. Each test first serves a
 * tarball and takes its digest, then starts the host with a sources file naming both, and finally
 * calls the install and inspects the data folder. The program inside the tarball is a shell script
 * that logs its runs, so a test can tell a program that failed from one that was never started.
 */
#include "setup/ollama_installer.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "build_paths.hpp"
#include "ollama/server_locator.hpp"
#include "support/archive_maker.hpp"
#include "support/file_bytes.hpp"
#include "support/headless_session.hpp"
#include "support/loopback_server.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using norvala::testing::ArchiveFormat;
using norvala::testing::HeadlessSession;
using norvala::testing::Reply;

// The path is joined by literal concatenation, so the macro has to be a string literal. The
// program must have been built before these tests run.
const fs::path kInstallerHost = NORVALA_BINARY_DIR "/src/norvala-headless";

class OllamaInstall : public ::testing::Test {
 protected:
  // A tarball whose bin/ollama answers --version with `exit_code` and notes each run in ran_log(),
  // then `more` entries.
  std::string make_tarball(int exit_code, std::vector<norvala::testing::ArchiveEntry> more = {
                                              {.name = "lib/ollama/libggml.so", .data = "library"}}) {
    const fs::path file = temp.path() / "made.tgz";
    // Called with anything but --version the script exits with 7, so a wrong call cannot pass for
    // success. Its mode lacks the execute bit, which leaves it to the installer to set that before
    // running the program.
    std::vector<norvala::testing::ArchiveEntry> entries{
        {.name = "bin/ollama",
         .data = "#!/bin/sh\n[ \"$1\" = --version ] || exit 7\necho ran >> " + ran_log().string() + "\nexit " +
                 std::to_string(exit_code) + "\n",
         .mode = 0644}};
    entries.insert(entries.end(), more.begin(), more.end());
    norvala::testing::make_archive(file, ArchiveFormat::TarGz, entries);
    return norvala::testing::read_bytes(file);
  }

  // Serves the tarball at /ollama.tgz and answers its digest.
  std::string serve(const std::string& bytes) {
    server.reply("GET", "/ollama.tgz", Reply::text(200, bytes, "application/gzip"));
    return norvala::testing::sha256_hex(bytes);
  }

  std::string serve_tarball(int exit_code) { return serve(make_tarball(exit_code)); }

  fs::path ran_log() const { return temp.path() / "ran.log"; }

  // What an install leaves beside the data folder's own entries: staging folders, archives.
  std::vector<std::string> leftovers() const {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(data())) {
      const auto name = entry.path().filename().string();
      // The installed folder is called ollama without a leading dot, so it is not counted as a
      // leftover.
      if (name.starts_with(".ollama") || name.ends_with(".tgz") || name.ends_with(".part")) found.push_back(name);
    }
    return found;
  }

  void start_host(const std::string& digest, bool internet = true) {
    const fs::path sources = temp.path() / "sources.json";
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // host starts and reads it.
    std::ofstream(sources) << json{
        {"ollama_url", server.url("/ollama.tgz")},
        {"ollama_sha256", digest}}.dump();
    host = std::make_unique<HeadlessSession>(kInstallerHost, temp.path(), std::vector<std::string>{},
                                             std::vector<std::string>{"--sources", sources.string()});
    auto settings = host->call("s", "get_settings");
    // A failed ASSERT in a helper leaves only the helper; the test itself goes on and fails at its
    // own checks.
    ASSERT_TRUE(settings);
    // The whole settings object is read, one field is changed and everything is saved back, so the
    // other settings keep their values.
    json value = (*settings)["ok"];
    value["allow_internet"] = internet;
    ASSERT_TRUE(host->call("w", "save_settings", {{"value", value}}));
  }

  json install() {
    const auto reply = host->call("install", "setup_install_ollama");
    EXPECT_TRUE(reply);
    // Without a reply this gives a JSON null. Looking up "err" in it yields null again, so the
    // caller's comparison fails instead of throwing.
    return reply ? *reply : json();
  }

  std::vector<json> progress_events() {
    std::vector<json> payloads;
    for (const auto& event : host->take_events()) {
      if (event["event"] == "download-progress") payloads.push_back(event["payload"]);
    }
    return payloads;
  }

  fs::path data() const { return HeadlessSession::data_dir(temp.path()); }
  fs::path tarball() const { return temp.path() / "ollama-linux-amd64.tgz"; }

  norvala::testing::TempDir temp;
  norvala::testing::LoopbackServer server;
  // Declared last and therefore destroyed first: the host is gone before the server it talks to
  // and the folder it works in.
  std::unique_ptr<HeadlessSession> host;
};

TEST_F(OllamaInstall, OfflineOnlyTheRefusal) {
  start_host(serve_tarball(0), false);
  EXPECT_EQ(install()["err"], "Доступ в интернет выключен. Включите его в Настройки → Конфиденциальность.");
  EXPECT_TRUE(progress_events().empty());
  EXPECT_TRUE(server.requests().empty());
  EXPECT_FALSE(fs::exists(data() / "ollama"));
}

TEST_F(OllamaInstall, AGoodTarballIsAnnouncedUnpackedCheckedAndPutInPlace) {
  start_host(serve_tarball(0));
  fs::create_directories(data() / "ollama" / "bin");
  // This file is not in the tarball, so its later absence shows that the folder was replaced as a
  // whole and not merged.
  std::ofstream(data() / "ollama" / "bin" / "stale") << "old";
  // Links planted at the names a download once used in the shared temporary folder.
  const fs::path victim = temp.path() / "victim";
  std::ofstream(victim) << "precious";
  fs::create_symlink(victim, temp.path() / "ollama-linux-amd64.part");
  fs::create_symlink(victim, tarball());
  const auto reply = install();
  ASSERT_TRUE(reply.contains("ok")) << reply.dump();
  EXPECT_TRUE(reply["ok"].is_null());
  const auto events = progress_events();
  ASSERT_GE(events.size(), 2u);
  // The order is fixed: the download reports done, which follows the digest check, and only then
  // is the installation announced.
  EXPECT_EQ(events.back(), (json{{"what", "ollama"}, {"installing", true}}));
  EXPECT_EQ(events[events.size() - 2]["done"], true);
  const auto found = norvala::ollama::find_ollama_exe(data());
  ASSERT_TRUE(found);
  // A model server installed system-wide would be found before ours.
  if (!fs::exists("/usr/local/bin/ollama") && !fs::exists("/usr/bin/ollama")) {
    EXPECT_EQ(*found, data() / "ollama" / "bin" / "ollama");
  }
  // The tarball stores the program with mode 0644, so an execute bit here can only come from the
  // installer.
  EXPECT_NE(fs::status(*found).permissions() & fs::perms::owner_exec, fs::perms::none);
  EXPECT_TRUE(fs::exists(data() / "ollama" / "lib" / "ollama" / "libggml.so"));
  EXPECT_FALSE(fs::exists(data() / "ollama" / "bin" / "stale")) << "the new folder replaces the old one";
  EXPECT_EQ(norvala::testing::read_bytes(victim), "precious");
  EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

TEST_F(OllamaInstall, ATamperedTarballIsDeletedAndNothingRuns) {
  // The returned digest is dropped on purpose: the host is given the digest of other bytes, so the
  // tarball served here cannot match.
  serve_tarball(0);
  start_host(norvala::testing::sha256_hex("another tarball"));
  EXPECT_EQ(install()["err"], "Загрузка ollama: контрольная сумма не совпадает");
  for (const auto& event : progress_events()) EXPECT_FALSE(event.contains("installing")) << event.dump();
  EXPECT_EQ(leftovers(), std::vector<std::string>{});
  EXPECT_FALSE(fs::exists(data() / "ollama"));
  // The script would have written this log on any run with --version, so its absence shows that
  // the check came before the program was started.
  EXPECT_FALSE(fs::exists(ran_log()));
}

TEST_F(OllamaInstall, AFailingServerProgramLeavesNothing) {
  // The script logs its run and then exits with 1, so the download and the unpacking succeed and
  // only the check of the program fails.
  start_host(serve_tarball(1));
  EXPECT_EQ(install()["err"], "Установщик Ollama завершился с ошибкой");
  EXPECT_TRUE(fs::exists(ran_log())) << "the program did run";
  EXPECT_FALSE(fs::exists(data() / "ollama"));
  EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

TEST_F(OllamaInstall, AProgramThatCannotStartLeavesNothing) {
  const fs::path file = temp.path() / "empty.tgz";
  // The archive is valid and its digest matches, but it holds no bin/ollama. The failure therefore
  // comes from starting the program, as the system's error 2 for a missing file.
  norvala::testing::make_archive(file, ArchiveFormat::TarGz, {{.name = "README", .data = "no program"}});
  const std::string bytes = norvala::testing::read_bytes(file);
  server.reply("GET", "/ollama.tgz", Reply::text(200, bytes));
  start_host(norvala::testing::sha256_hex(bytes));
  EXPECT_EQ(install()["err"], "Нет такого файла или папки (os error 2)");
  EXPECT_FALSE(fs::exists(data() / "ollama"));
  EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

// A tarball that fails half-way or unpacks without bound, digest and all, leaves the installed
// server as it was, and no tarball.
TEST_F(OllamaInstall, AHostileTarballKeepsTheOldServer) {
  struct Case {
    const char* label;
    std::string tarball;
    std::string error;
  };
  // Random bytes hardly compress, so the ratio bound is not what stops the first case. Its empty
  // error means that any message is accepted. The second holds 64 MiB of zeros, which gzip shrinks
  // far beyond the allowed fifty times.
  const std::vector<Case> cases{
      {"fails half-way",
       norvala::testing::half_failing(
           make_tarball(0, {{.name = "lib/ollama/libggml.so", .data = norvala::testing::random_bytes(512 << 10)}})),
       ""},
      {"gzip bomb", make_tarball(0, {{.name = "lib/zeros", .data = std::string(64 << 20, '\0')}}),
       "Архив разворачивается больше чем в 50 раз своего размера: распаковка остановлена"},
  };
  for (const auto& item : cases) {
    SCOPED_TRACE(item.label);
    // The digest reaches the host through the sources file at its start, so each tarball needs a
    // host of its own.
    start_host(serve(item.tarball));
    norvala::testing::write_bytes(data() / "ollama" / "bin" / "ollama", "old server");
    const auto reply = install();
    ASSERT_TRUE(reply.contains("err")) << reply.dump();
    if (!item.error.empty()) {
      EXPECT_EQ(reply["err"], item.error);
    }
    EXPECT_EQ(norvala::testing::read_bytes(data() / "ollama" / "bin" / "ollama"), "old server");
    // Only the new tarball has a lib folder, so finding one would mean that part of it had reached
    // the installed server.
    EXPECT_FALSE(fs::exists(data() / "ollama" / "lib"));
    EXPECT_EQ(leftovers(), std::vector<std::string>{});
    // Ends this process before the next pass. Plain reassignment would start the new host while
    // the old one still ran on the same data folder.
    host.reset();
  }
}

}  // namespace
