/*
 * Puts the speech engine and one of its models on disk, skipping whichever is already there. The
 * engine comes first: a release is chosen from the published list, downloaded into a staging
 * folder, tried out and only then put in place. The model file follows as a plain download, so a
 * failed engine install leaves the model unfetched.
 */
#include "voice/stt_install.hpp"

#include <fmt/format.h>
#include <sys/utsname.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <system_error>

#include "setup/download.hpp"
#include "setup/staged_install.hpp"
#include "util/http_client.hpp"
#include "util/json_reader.hpp"
#include "util/os_error.hpp"
#include "voice/whisper_files.hpp"

namespace norvala::voice {

namespace {

namespace fs = std::filesystem;

// The accepted names. They become part of a file name and of a download address, so a new entry
// must match the published file: "base" is fetched as ggml-base.bin.
constexpr std::string_view kWhisperModels[] = {"tiny", "base", "small", "medium", "large-v3-turbo"};
constexpr std::string_view kLinuxBuild = "whisper-bin-ubuntu-x64.tar.gz";

// The digest keeps its "sha256:" prefix, and a size of 0 means the release list gave none.
struct WhisperAsset {
  std::string url;
  std::string digest;
  std::uint64_t size = 0;
};

// The tests come before the access because reading a missing key of a const JSON object is
// undefined and `get` throws on another type. A missing or non-text member becomes "".
std::string text_member(const nlohmann::json& object, const char* key) {
  if (!object.is_object() || !object.contains(key) || !object[key].is_string()) return "";
  return object[key].get<std::string>();
}

// Prebuilt programs are not attached to every release: the newest one that has them, digest and all.
Result<WhisperAsset> newest_linux_build(const nlohmann::json& releases) {
  if (releases.is_array()) {
    for (const auto& release : releases) {
      if (!release.is_object() || !release.contains("assets") || !release["assets"].is_array()) continue;
      for (const auto& asset : release["assets"]) {
        // An asset that is not an object has the name "" here and is passed over, so the lookups
        // below work on objects only.
        if (text_member(asset, "name") != kLinuxBuild) continue;
        WhisperAsset found{text_member(asset, "browser_download_url"), text_member(asset, "digest")};
        if (asset.contains("size") && asset["size"].is_number_unsigned()) found.size = asset["size"].get<std::uint64_t>();
        // The prefix "sha256:" is 7 characters long, so a digest of exactly that size has nothing
        // after it. Such an asset is skipped and the search goes on, into the later releases of
        // the list too.
        if (found.url.empty() || !found.digest.starts_with("sha256:") || found.digest.size() == 7) continue;
        return found;
      }
    }
  }
  return fail(fmt::format("В последнем релизе whisper.cpp нет сборки {}", kLinuxBuild));
}

// When `uname` fails, the name is "unknown" and is refused like any other foreign one.
Status require_x86_64() {
  utsname names{};
  const std::string arch = ::uname(&names) == 0 ? names.machine : "unknown";
  if (arch != "x86_64") return fail(fmt::format("Нет готовой сборки whisper.cpp для Linux {}", arch));
  return {};
}

// The two refusals that need no network, the internet setting and the processor, come before the
// release query. The target folder is handed over only in the last step, once the archive is
// downloaded and checked.
Status install_engine(state::AppState& state, const setup::EngineSources& sources) {
  if (!state::settings_snapshot(state).allow_internet) return fail(std::string(setup::kInternetOff));
  NORVALA_TRY_VOID(require_x86_64());
  constexpr std::string_view what = "whisper";
  // One hold on the cancel key from the release query to the unpacking, so no stage escapes it.
  const auto registration = state::register_cancel(state, state::cancel_key::download(what));
  // A borrowed pointer: `registration` owns the flag and has to live until the unpacking has
  // returned.
  const std::atomic<bool>* cancel = registration.flag().get();
  const auto answer = NORVALA_TRY(state.http->send(setup::release_query(sources.whisper_release, cancel)));
  if (!answer.ok())
    return fail(
        fmt::format("Загрузка whisper: HTTP {} {}", answer.status, util::http::reason_phrase(answer.status)));
  const auto releases = NORVALA_TRY(util::parse_json(answer.body));
  const auto asset = NORVALA_TRY(newest_linux_build(releases));
  const fs::path target = whisper_bin_folder(state.data_dir);
  const auto staging = NORVALA_TRY(setup::Staging::beside(target));
  NORVALA_TRY_VOID(setup::download_with_progress(
      state, asset.url, staging.archive(), what,
      {.sha256 = asset.digest, .size = asset.size, .ceiling = sources.engine_max_bytes, .cancel = cancel}));
  return setup::unpack_prove_place(
      staging,
      {.max_total = sources.unpacked_max_bytes, .max_ratio = sources.unpacked_max_ratio, .cancel = cancel},
      {.find = [](const fs::path& unpacked) { return find_whisper_cli(unpacked); },
       .missing = "В архиве whisper.cpp не найден whisper-cli",
       .args = {"--help"},
       .failed = "Программа whisper-cli не запускается на этом компьютере"},
      target);
}

}  // namespace

Status stt_install(state::AppState& state, const setup::EngineSources& sources, std::string_view model) {
  // The name is checked before it is used, so only a listed one reaches the path and the address
  // below, and an unknown one does not start the engine download.
  if (std::ranges::find(kWhisperModels, model) == std::end(kWhisperModels)) return fail("Неизвестная модель");
  if (!find_whisper_cli(whisper_bin_folder(state.data_dir))) NORVALA_TRY_VOID(install_engine(state, sources));
  const fs::path target = whisper_model_path(state.data_dir, model);
  std::error_code error;
  // A failed existence test reads as "not there". Its error is not examined: `create_directories`
  // sets the same variable anew, and that value is the one tested.
  if (fs::exists(target, error)) return {};
  fs::create_directories(target.parent_path(), error);
  if (error) return fail(util::os_error_text(error));
  // The model is reported under its own label, "whisper-model", apart from the engine's "whisper".
  return setup::download_with_progress(state, fmt::format("{}/ggml-{}.bin", sources.whisper_models_base, model),
                                       target, "whisper-model", {.ceiling = sources.model_max_bytes});
}

}  // namespace norvala::voice
