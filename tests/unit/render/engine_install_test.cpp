/*
 * Checks how the image engine, its models and the upscaler get installed and reported. A loopback
 * server plays the release host and the model hub, so each test decides what an install downloads,
 * then looks at the returned error, the recorded requests and events, and the files left in a
 * temporary data folder. The engine comes first: release query, asset choice, digest check,
 * unpacking, then the model. The last tests cover the sources file that replaces download
 * addresses and limits, both through its reader and through the headless program.
 */
#include "render/engine_install.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <thread>

#include "build_paths.hpp"
#include "support/archive_maker.hpp"
#include "support/event_recorder.hpp"
#include "support/file_bytes.hpp"
#include "support/loopback_server.hpp"
#include "support/state_parts.hpp"
#include "support/temp_dir.hpp"
#include "util/http_client.hpp"
#include "util/process.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using norvala::testing::ArchiveEntry;
using norvala::testing::ArchiveFormat;
using norvala::testing::Reply;

// Both installers must answer with exactly this text when internet access is off.
constexpr std::string_view kOffline =
    "Доступ в интернет выключен. Включите его в Настройки → Конфиденциальность.";

// Gives each test an empty data folder, internet access switched on and download sources that
// point at the loopback server. Tests change state.settings or sources before calling an
// installer.
class EngineInstall : public ::testing::Test {
 protected:
  EngineInstall() {
    // EXPECT is used because googletest's ASSERT macros return from the function, which a
    // constructor does not allow.
    EXPECT_TRUE(norvala::testing::open_state_parts(state, {.http = true}));
    state.settings.allow_internet = true;
    state.app_handle = &events;
    state.data_dir = temp.path() / "data";
    sources.image_engine_release = server.url("/repos/sd/releases/latest");
    sources.image_models_base = server.url("/hub");
    sources.upscaler_url = server.url("/esrgan.zip");
  }

  // A real zip of the given entries, served at `path`; answers its digest.
  std::string serve_archive(const std::string& path, const std::vector<ArchiveEntry>& entries) {
    // Each call overwrites the same scratch file. That is fine because the bytes are read back
    // before the next call, and the digest is taken from the very bytes the server sends.
    const fs::path file = temp.path() / "made.zip";
    norvala::testing::make_archive(file, ArchiveFormat::Zip, entries);
    const std::string bytes = norvala::testing::read_bytes(file);
    server.reply("GET", path, Reply::text(200, bytes, "application/zip"));
    return norvala::testing::sha256_hex(bytes);
  }

  // A later call takes the place of an earlier answer, which the tests with several releases in a
  // row rely on.
  void serve_release(const json& assets) {
    server.reply("GET", "/repos/sd/releases/latest", Reply::json(200, json{{"assets", assets}}.dump()));
  }

  // An empty digest leaves the member out altogether, which is how a release file without a
  // checksum looks to the installer.
  json asset(const std::string& name, const std::string& path,
             const std::optional<std::string>& digest) const {
    json item{{"name", name}, {"browser_download_url", server.url(path)}};
    if (digest) item["digest"] = "sha256:" + *digest;
    return item;
  }

  // Read from the folder at each call, so it shows what is on disk now and not what an installer
  // claimed.
  json status() const { return json::parse(norvala::render::render_status_json(state.data_dir)); }

  // Members are destroyed in reverse order. The state holds a pointer to the event recorder, so it
  // has to stay declared after it and go first.
  norvala::testing::TempDir temp;
  norvala::testing::LoopbackServer server;
  norvala::testing::EventRecorder events;
  norvala::state::AppState state;
  norvala::setup::EngineSources sources;
};

TEST_F(EngineInstall, StatusListsModelFilesByTheirExactEndingsInListingOrder) {
  const std::string dir = (state.data_dir / "render" / "models").string();
  // Before anything is installed the models folder does not exist, yet the status still answers
  // with an empty list and the folder's path.
  EXPECT_EQ(status(),
            (json{{"engine", false}, {"models", json::array()}, {"upscaler", false}, {"dir", dir}}));
  const fs::path models = state.data_dir / "render" / "models";
  // The ending is compared with its case, so x.GGUF is left out while x.ckpt is listed. Only the
  // name counts: the directory folder.safetensors is listed as well.
  norvala::testing::write_bytes(models / "x.GGUF", "");
  norvala::testing::write_bytes(models / "x.ckpt", "");
  norvala::testing::write_bytes(models / "notes.txt", "");
  fs::create_directories(models / "folder.safetensors");
  // The program is found in a subfolder and under the upper-case name SD-CLI, so unlike the model
  // endings its name is matched without regard to case.
  norvala::testing::write_bytes(state.data_dir / "render" / "sd" / "release" / "SD-CLI", "");
  norvala::testing::write_bytes(state.data_dir / "render" / "esrgan" / "realesrgan-ncnn-vulkan", "");
  const auto answer = status();
  EXPECT_TRUE(answer["engine"]);
  EXPECT_TRUE(answer["upscaler"]);
  std::vector<std::string> listed;
  // The order of a directory listing is unspecified, so the expected list is built by walking the
  // same folder instead of being written down.
  for (const auto& entry : fs::directory_iterator(models)) {
    const auto name = entry.path().filename().string();
    if (name == "x.ckpt" || name == "folder.safetensors") listed.push_back(name);
  }
  EXPECT_EQ(answer["models"], json(listed));
}

// The refusal must come before any side effect: the server sees no request, the window gets no
// event, and not even the render folder is made.
TEST_F(EngineInstall, OfflineEveryInstallIsRefusedWithoutARequestEventOrFile) {
  state.settings.allow_internet = false;
  const auto engine = norvala::render::render_install(state, sources, "cpu", "sd-turbo");
  ASSERT_FALSE(engine);
  EXPECT_EQ(engine.error(), kOffline);
  const auto upscaler = norvala::render::upscale_install(state, sources);
  ASSERT_FALSE(upscaler);
  EXPECT_EQ(upscaler.error(), kOffline);
  EXPECT_TRUE(server.requests().empty());
  EXPECT_TRUE(events.events().empty());
  EXPECT_FALSE(fs::exists(state.data_dir / "render"));
}

TEST_F(EngineInstall, WhatIsInstalledIsNeverFetchedAgain) {
  // With internet access off, any attempt to download would end in the offline error, so success
  // proves that the files on disk were enough.
  state.settings.allow_internet = false;
  norvala::testing::write_bytes(state.data_dir / "render" / "sd" / "sd", "engine");
  norvala::testing::write_bytes(state.data_dir / "render" / "models" / "sd_turbo.safetensors", "model");
  // The upscaler sits one folder down, where an unpacked archive may put it, and still counts as
  // installed.
  norvala::testing::write_bytes(state.data_dir / "render" / "esrgan" / "bin" / "realesrgan-ncnn-vulkan", "upscaler");
  EXPECT_TRUE(norvala::render::render_install(state, sources, "cpu", "sd-turbo"));
  EXPECT_TRUE(norvala::render::upscale_install(state, sources));
  EXPECT_TRUE(server.requests().empty());
  EXPECT_TRUE(events.events().empty());
}

TEST_F(EngineInstall, TheFirstMatchingZipIsCheckedUnpackedAndMadeRunnableThenTheModelFollows) {
  const auto good = serve_archive("/cpu.zip", {{.name = "build/bin/sd", .data = "#!/bin/sh\n"}});
  // Only the third and fourth files fit the plain build. The first is the Vulkan build, the second
  // is not a zip, and the fourth comes too late because the first match in release order is taken.
  // Only /cpu.zip has an answer on the server, so a wrong choice would also fail the install.
  serve_release(json::array({
      asset("sd-master-bin-Linux-Ubuntu-x86_64-vulkan.zip", "/vulkan.zip", good),
      asset("sd-master-bin-Linux-Ubuntu-x86_64.tar", "/tar", good),
      asset("sd-master-bin-Linux-Ubuntu-x86_64.zip", "/cpu.zip", good),
      asset("sd-other-bin-Linux-Ubuntu-x86_64.zip", "/later.zip", good),
  }));
  server.reply("GET", "/hub/stabilityai/sd-turbo/resolve/main/sd_turbo.safetensors",
               Reply::text(200, "weights"));
  // The build name is compared exactly: "Vulkan" with a capital letter is not "vulkan" and so
  // selects the plain build.
  const auto installed = norvala::render::render_install(state, sources, "Vulkan", "sd-turbo");
  ASSERT_TRUE(installed) << installed.error();
  const auto release_query = server.requests_to("GET", "/repos/sd/releases/latest");
  ASSERT_EQ(release_query.size(), 1u);
  EXPECT_EQ(release_query[0].header("Accept"), "application/vnd.github+json");
  EXPECT_TRUE(server.requests_to("GET", "/vulkan.zip").empty()) << "only \"vulkan\" picks the Vulkan build";
  EXPECT_TRUE(server.requests_to("GET", "/later.zip").empty());
  const auto program = norvala::render::find_sd_exe(state.data_dir);
  ASSERT_TRUE(program);
  // Unpacking alone is not enough, since the program has to be started later; the owner's execute
  // bit must be set afterwards.
  EXPECT_NE(fs::status(*program).permissions() & fs::perms::owner_exec, fs::perms::none);
  // The downloaded archive is kept under this name only until it is unpacked.
  EXPECT_FALSE(fs::exists(state.data_dir / "render" / "sd.zip"));
  EXPECT_EQ(norvala::testing::read_bytes(state.data_dir / "render" / "models" / "sd_turbo.safetensors"), "weights");
  std::vector<std::string> finished;
  // Only the closing event of a download carries "done", so the list shows which downloads
  // finished and in which order.
  for (const auto& event : events.events_named("download-progress")) {
    if (event.json().contains("done")) finished.push_back(event.json()["what"]);
  }
  EXPECT_EQ(finished, (std::vector<std::string>{"render-engine", "render-model"}));
}

TEST_F(EngineInstall, TheEngineDownloadMustCarryAndMatchItsDigest) {
  // The returned digest is ignored here because each case announces its own, or none.
  serve_archive("/sd.zip", {{.name = "sd", .data = "x"}});
  struct Case {
    const char* label;
    std::optional<std::string> digest;
    std::string error;
  };
  // A missing digest is refused just like a wrong one, so a release that publishes no checksum
  // cannot be installed at all.
  const std::vector<Case> cases{
      {"no digest", std::nullopt, "Загрузка render-engine: у файла релиза нет контрольной суммы"},
      {"wrong digest", norvala::testing::sha256_hex("something else"), "Загрузка render-engine: контрольная сумма не совпадает"},
  };
  for (const auto& item : cases) {
    SCOPED_TRACE(item.label);
    serve_release(json::array({asset("sd-bin-Linux-x86_64-vulkan.zip", "/sd.zip", item.digest)}));
    const auto installed = norvala::render::render_install(state, sources, "vulkan", "");
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error(), item.error);
    // The check comes before unpacking: neither a program nor the archive may remain after a
    // mismatch.
    EXPECT_FALSE(norvala::render::find_sd_exe(state.data_dir));
    EXPECT_FALSE(fs::exists(state.data_dir / "render" / "sd.zip"));
  }
}

TEST_F(EngineInstall, ReleasesWithoutTheBuildOrArchivesWithoutTheProgramFail) {
  // The release offers only a Windows file, and the error names the build that was looked for:
  // with the -vulkan suffix for "vulkan", without it for "cpu".
  serve_release(json::array({asset("sd-bin-win-avx2-x64.zip", "/w.zip", norvala::testing::sha256_hex("w"))}));
  auto installed = norvala::render::render_install(state, sources, "vulkan", "");
  ASSERT_FALSE(installed);
  EXPECT_EQ(installed.error(), "В последнем релизе stable-diffusion.cpp нет сборки Linux-x86_64-vulkan");
  installed = norvala::render::render_install(state, sources, "cpu", "");
  ASSERT_FALSE(installed);
  EXPECT_EQ(installed.error(), "В последнем релизе stable-diffusion.cpp нет сборки Linux-x86_64");

  // The archive passes its digest check, so the failure comes from the search for the program
  // after unpacking.
  const auto digest = serve_archive("/empty.zip", {{.name = "README.md", .data = "no program"}});
  serve_release(json::array({asset("sd-bin-Linux-x86_64.zip", "/empty.zip", digest)}));
  installed = norvala::render::render_install(state, sources, "cpu", "");
  ASSERT_FALSE(installed);
  EXPECT_EQ(installed.error(), "В архиве не найден sd");
}

// The model name is looked up only after the engine stage. The engine stays in place, so a second
// try with a known model has no need to download it again.
TEST_F(EngineInstall, AnUnknownModelAfterAGoodEngineStageKeepsTheEngine) {
  const auto digest = serve_archive("/sd.zip", {{.name = "sd-cli", .data = "#!/bin/sh\n"}});
  serve_release(json::array({asset("sd-bin-Linux-x86_64.zip", "/sd.zip", digest)}));
  const auto installed = norvala::render::render_install(state, sources, "cpu", "SD15");
  ASSERT_FALSE(installed);
  EXPECT_EQ(installed.error(), "Неизвестная модель");
  EXPECT_TRUE(norvala::render::find_sd_exe(state.data_dir));
}

TEST_F(EngineInstall, TheUpscalerIsCheckedAgainstItsPin) {
  // The upscaler's digest comes from the sources and not from a release answer, so the test pins
  // the archive it has just made.
  sources.upscaler_sha256 =
      serve_archive("/esrgan.zip",
                    {{.name = "realesrgan-ncnn-vulkan-20220424-ubuntu/realesrgan-ncnn-vulkan", .data = "#!/bin/sh\n"}});
  const std::string pinned = sources.upscaler_sha256;
  // The served archive stays the same and only the pin changes, which leaves the digest comparison
  // as the one possible cause of failure.
  sources.upscaler_sha256 = norvala::testing::sha256_hex("another archive");
  auto installed = norvala::render::upscale_install(state, sources);
  ASSERT_FALSE(installed);
  EXPECT_EQ(installed.error(), "Загрузка upscaler: контрольная сумма не совпадает");
  EXPECT_FALSE(norvala::render::find_upscaler_exe(state.data_dir));

  // The same install succeeds once the pin fits, so the refused attempt left nothing that stands
  // in its way.
  sources.upscaler_sha256 = pinned;
  installed = norvala::render::upscale_install(state, sources);
  ASSERT_TRUE(installed) << installed.error();
  const auto program = norvala::render::find_upscaler_exe(state.data_dir);
  ASSERT_TRUE(program);
  EXPECT_NE(fs::status(*program).permissions() & fs::perms::owner_exec, fs::perms::none);
}

// Every file below the render folder: a failed install leaves no archive, part file or staging.
std::vector<std::string> files_below(const fs::path& folder) {
  // Folders are listed along with files, so an empty leftover staging folder is noticed too. A
  // missing root sets the error code and gives an empty list, which suits installs that fail
  // before creating anything.
  std::vector<std::string> found;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(folder, error); !error && it != fs::recursive_directory_iterator();
       it.increment(error)) {
    found.push_back(fs::relative(it->path(), folder).string());
  }
  return found;
}

// Hostile release answers and archives: each ends the install with a clear text, leaves no engine
// that status would report, and no archive or half-unpacked tree behind.
TEST_F(EngineInstall, HostileReleasesAndArchivesLeaveNoEngineAndNoArchive) {
  // A script without commands exits with 0, which is enough for the installer to regard the
  // program as runnable.
  const std::string script = "#!/bin/sh\n";
  // Unlike serve_archive this only returns the bytes, because the cases damage them or announce a
  // false size before serving them.
  const auto zip_of = [&](const std::vector<ArchiveEntry>& entries) {
    const fs::path file = temp.path() / "made.zip";
    norvala::testing::make_archive(file, ArchiveFormat::Zip, entries);
    return norvala::testing::read_bytes(file);
  };
  // The answer begins as valid JSON and goes on with blanks, which JSON allows without limit. No
  // syntax error can end it, only the limit on the body size.
  Reply endless_release = Reply::stream({{.data = R"({"assets":[)"}}, "application/json");
  endless_release.endless = std::string(64 * 1024, ' ');
  // 64 MiB of zeros shrink to roughly a thousandth with deflate, far beyond the allowed ratio of
  // 50. The program comes first in the archive, so it may already be unpacked when the limit is
  // reached.
  const std::string bomb = zip_of({{.name = "sd", .data = script}, {.name = "zeros", .data = std::string(64 << 20, '\0')}});
  // Random bytes hardly compress, so libsd.so makes up nearly all of the archive. The program
  // stands before it and may be written by the time the unpacking fails.
  const std::string half = norvala::testing::half_failing(
      zip_of({{.name = "sd", .data = script}, {.name = "libsd.so", .data = norvala::testing::random_bytes(512 << 10)}}));
  // 127 is the exit code a shell gives when a command cannot be found; the installer takes it as a
  // program that does not run here.
  const std::string cannot_run = zip_of({{.name = "sd", .data = "#!/bin/sh\nexit 127\n"}});
  const std::string good = zip_of({{.name = "sd", .data = script}});
  struct Case {
    const char* label;
    std::optional<Reply> release;
    std::string archive;
    // The size the release states for the file. Without a value the entry has no size member.
    std::optional<std::uint64_t> announced;
    std::string error;
  };
  const std::string release_url = sources.image_engine_release;
  // An empty error text means that the wording is not compared, only that there is one. The last
  // row announces one byte less than the server sends, so the download is cut off at the announced
  // size.
  const std::vector<Case> cases{
      {"endless release JSON", endless_release, "", std::nullopt,
       norvala::util::http::body_too_large_text(release_url, norvala::util::http::kDefaultMaxBodyBytes)},
      {"zip bomb with its digest", std::nullopt, bomb, std::nullopt,
       "Архив разворачивается больше чем в 50 раз своего размера: распаковка остановлена"},
      {"archive failing half-way", std::nullopt, half, std::nullopt, ""},
      {"program that cannot run here", std::nullopt, cannot_run, std::nullopt,
       "Программа sd не запускается на этом компьютере"},
      {"archive longer than the release says", std::nullopt, good, good.size() - 1,
       norvala::util::http::body_too_large_text(server.url("/sd.zip"), good.size() - 1)},
  };
  for (const auto& item : cases) {
    SCOPED_TRACE(item.label);
    server.reply("GET", "/sd.zip", Reply::text(200, item.archive, "application/zip"));
    // The digest always fits the served bytes, so no case is stopped by the checksum and each
    // reaches the check it is meant for.
    json entry = asset("sd-bin-Linux-x86_64.zip", "/sd.zip", norvala::testing::sha256_hex(item.archive));
    if (item.announced) entry["size"] = *item.announced;
    // This case replaces the whole release answer, so the prepared asset entry is not used and the
    // archive is not reached.
    if (item.release) {
      server.reply("GET", "/repos/sd/releases/latest", *item.release);
    } else {
      serve_release(json::array({entry}));
    }
    const auto installed = norvala::render::render_install(state, sources, "cpu", "");
    ASSERT_FALSE(installed);
    if (!item.error.empty()) {
      EXPECT_EQ(installed.error(), item.error);
    }
    EXPECT_FALSE(installed.error().empty());
    EXPECT_EQ(status()["engine"], false);
    // All cases share one data folder, so a leftover from one would also show up in those that
    // follow.
    EXPECT_EQ(files_below(state.data_dir / "render"), std::vector<std::string>{});
  }
  // After all the failures a good archive still installs in the same folder, and exactly the
  // program and its folder remain. The empty model name asks for the engine alone.
  server.reply("GET", "/sd.zip", Reply::text(200, good, "application/zip"));
  serve_release(json::array({asset("sd-bin-Linux-x86_64.zip", "/sd.zip", norvala::testing::sha256_hex(good))}));
  const auto installed = norvala::render::render_install(state, sources, "cpu", "");
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_EQ(status()["engine"], true);
  EXPECT_EQ(files_below(state.data_dir / "render"), (std::vector<std::string>{"sd", "sd/sd"}));
}

// The release query takes the download's cancel key from its first byte: a query the code host
// never answers ends at the cancel.
TEST_F(EngineInstall, ACancelEndsAReleaseQueryNobodyAnswers) {
  Reply never;
  never.hold = true;
  server.reply("GET", "/repos/sd/releases/latest", never);
  std::thread canceller([&] {
    // The cancel waits until the request has arrived at the server, so it falls into the query and
    // not before it. The key is the one of the engine download.
    if (server.wait_for_requests(1, std::chrono::seconds(30))) state.cancel_flags.cancel("dl:render-engine");
  });
  const auto installed = norvala::render::render_install(state, sources, "cpu", "");
  // Joined before the first ASSERT: a failing ASSERT returns at once, and destroying a thread that
  // is still joinable ends the whole test program.
  canceller.join();
  ASSERT_FALSE(installed);
  EXPECT_EQ(installed.error(), "Отменено");
  EXPECT_EQ(status()["engine"], false);
}

// A model without a digest or a length stops at its kind's ceiling and leaves nothing.
TEST_F(EngineInstall, AnEndlessModelStopsAtItsCeiling) {
  // With an engine already in place the install goes straight to the model, so no release needs to
  // be served.
  norvala::testing::write_bytes(state.data_dir / "render" / "sd" / "sd", "engine");
  // The ceiling is 1 MiB, which sixteen of the 64 KiB pieces below fill exactly; the stream has to
  // be cut when more arrives.
  sources.model_max_bytes = 1 << 20;
  Reply endless = Reply::stream({}, "application/octet-stream");
  endless.endless = std::string(64 * 1024, 'w');
  const std::string path = "/hub/stabilityai/sd-turbo/resolve/main/sd_turbo.safetensors";
  server.reply("GET", path, endless);
  const auto installed = norvala::render::render_install(state, sources, "cpu", "sd-turbo");
  ASSERT_FALSE(installed);
  EXPECT_EQ(installed.error(), norvala::util::http::body_too_large_text(server.url(path), 1 << 20));
  EXPECT_EQ(status()["models"], json::array());
  EXPECT_EQ(files_below(state.data_dir / "render" / "models"), std::vector<std::string>{});
}

TEST(SourcesFile, KnownKeysReplaceEntriesAndAnythingElseIsRefused) {
  norvala::testing::TempDir temp;
  const fs::path file = temp.path() / "sources.json";
  norvala::testing::write_bytes(file, R"({"upscaler_url":"http://127.0.0.1:1/u.zip"})");
  const auto sources = norvala::setup::sources_with_file(file);
  ASSERT_TRUE(sources) << sources.error();
  EXPECT_EQ(sources->upscaler_url, "http://127.0.0.1:1/u.zip");
  // A key the file does not mention keeps its built-in value. Replacing an address alone therefore
  // leaves the old digest in force.
  EXPECT_EQ(sources->upscaler_sha256, norvala::setup::builtin_sources().upscaler_sha256);

  // One unknown key refuses the whole file, even though the other key is known.
  norvala::testing::write_bytes(file, R"({"upscaler_url":"x","mirror":"y"})");
  EXPECT_EQ(norvala::setup::sources_with_file(file).error(),
            "--sources " + file.string() + ": unknown key mirror");
  norvala::testing::write_bytes(file, R"({"model_max_bytes":1024,"unpacked_max_ratio":7})");
  const auto bounded = norvala::setup::sources_with_file(file);
  ASSERT_TRUE(bounded) << bounded.error();
  EXPECT_EQ(bounded->model_max_bytes, 1024u);
  EXPECT_EQ(bounded->unpacked_max_ratio, 7u);
  // Zero, a number written as text and a negative number all get the same answer, so a limit can
  // be neither switched off nor wrapped to a huge unsigned value.
  for (const char* bad : {R"({"model_max_bytes":0})", R"({"model_max_bytes":"1"})", R"({"model_max_bytes":-5})"}) {
    norvala::testing::write_bytes(file, bad);
    EXPECT_EQ(norvala::setup::sources_with_file(file).error(),
              "--sources " + file.string() + ": model_max_bytes is not a positive number");
  }
  norvala::testing::write_bytes(file, "{not json");
  const auto malformed = norvala::setup::sources_with_file(file);
  ASSERT_FALSE(malformed);
  // Only the beginning is compared, since the parser's own message follows it.
  EXPECT_TRUE(malformed.error().starts_with("--sources " + file.string() + ": ")) << malformed.error();
}

TEST(SourcesFile, TheHeadlessHostEndsItsStartOnAnUnknownKey) {
  norvala::testing::TempDir temp;
  const fs::path file = temp.path() / "sources.json";
  norvala::testing::write_bytes(file, R"({"whisper_url_typo":"x"})");
  norvala::util::Process host;
  host.argv = {std::string(NORVALA_BINARY_DIR) + "/src/norvala-headless", "--sources", file.string()};
  // Home, data and config folders all point into the temporary folder, which keeps the started
  // program away from the real user's files.
  host.environment = {{"HOME", temp.path().string()},
                      {"XDG_DATA_HOME", (temp.path() / "share").string()},
                      {"XDG_CONFIG_HOME", (temp.path() / "config").string()}};
  const auto ran = host.run();
  ASSERT_TRUE(ran) << ran.error();
  // A bad sources file ends the start with exit code 1 and the reason on standard error, instead
  // of going on with the built-in sources.
  EXPECT_EQ(ran->exit.code, 1);
  EXPECT_NE(ran->err.find("--sources " + file.string() + ": unknown key whisper_url_typo"), std::string::npos)
      << ran->err;
}

}  // namespace
