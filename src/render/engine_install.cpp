/*
 * Installs the image programs and models below the data folder and reports what is there. Both
 * programs take the same path: the internet setting and the machine's architecture are checked, a
 * cancel key is registered, and install_archive downloads, unpacks, proves and places the archive.
 * The engine's archive is looked up in the release's JSON, while the upscaler's address and digest
 * come from the configured sources. Whether something is installed is judged by looking for its
 * files on each call, not from a record kept here.
 */
#include "render/engine_install.hpp"

#include <fmt/format.h>
#include <sys/utsname.h>

#include <nlohmann/json.hpp>
#include <system_error>

#include "setup/archive.hpp"
#include "setup/download.hpp"
#include "setup/staged_install.hpp"
#include "util/json_reader.hpp"
#include "util/json_text.hpp"
#include "util/text.hpp"

namespace norvala::render {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kBuiltArch = "x86_64";

// `id` is what the caller asks for and `file` the name in the models folder. `path` is appended
// directly to the configured base address, so it has to start with a slash.
struct KnownModel {
  std::string_view id;
  std::string_view file;
  std::string_view path;
};

constexpr KnownModel kKnownModels[] = {
    {"sd15", "v1-5-pruned-emaonly.safetensors",
     "/stable-diffusion-v1-5/stable-diffusion-v1-5/resolve/main/v1-5-pruned-emaonly.safetensors"},
    {"sd-turbo", "sd_turbo.safetensors", "/stabilityai/sd-turbo/resolve/main/sd_turbo.safetensors"},
};

fs::path render_folder(const fs::path& data_dir) { return data_dir / "render"; }

std::string machine_arch() {
  utsname names{};
  // "unknown" differs from the built architecture, so a failed query makes require_prebuilt
  // refuse.
  if (::uname(&names) != 0) return "unknown";
  return names.machine;
}

// Only x86_64 builds are published for Linux; elsewhere nothing is fetched at all.
Status require_prebuilt(std::string_view program) {
  const std::string arch = machine_arch();
  if (arch != kBuiltArch) return fail(fmt::format("Нет готовой сборки {} для Linux {}", program, arch));
  return {};
}

struct EngineAsset {
  std::string url;
  std::string digest;
  // The size the release announces, 0 when it names none.
  std::uint64_t size = 0;
};

// The first matching asset wins, so the release's own order decides between several. A member that
// is absent or of the wrong type leaves its field at the default instead of failing;
// install_engine then refuses an asset without a digest.
Result<EngineAsset> choose_engine_asset(const nlohmann::json& release, std::string_view backend) {
  const bool vulkan = backend == "vulkan";
  // The endings keep the two builds apart: a name ending in "-x86_64-vulkan.zip" does not end in
  // "-x86_64.zip", so the plain choice cannot pick the Vulkan build. Every backend other than
  // "vulkan" gets the plain one.
  const std::string_view ending = vulkan ? "-x86_64-vulkan.zip" : "-x86_64.zip";
  const std::string_view part = vulkan ? "Linux-x86_64-vulkan" : "Linux-x86_64";
  const auto* assets = release.is_object() && release.contains("assets") ? &release["assets"] : nullptr;
  if (assets != nullptr && assets->is_array()) {
    for (const auto& asset : *assets) {
      if (!asset.is_object() || !asset.contains("name") || !asset["name"].is_string()) continue;
      const auto& name = asset["name"].get_ref<const std::string&>();
      if (name.find("-bin-Linux-") == std::string::npos || !name.ends_with(ending)) continue;
      EngineAsset chosen;
      if (asset.contains("browser_download_url") && asset["browser_download_url"].is_string())
        chosen.url = asset["browser_download_url"].get<std::string>();
      if (asset.contains("digest") && asset["digest"].is_string())
        chosen.digest = asset["digest"].get<std::string>();
      // A negative or fractional size is not an unsigned number and leaves 0, the same as a
      // release that names no size.
      if (asset.contains("size") && asset["size"].is_number_unsigned()) chosen.size = asset["size"].get<std::uint64_t>();
      return chosen;
    }
  }
  return fail(fmt::format("В последнем релизе stable-diffusion.cpp нет сборки {}", part));
}

setup::UnpackLimits unpack_limits(const setup::EngineSources& sources, const std::atomic<bool>* cancel) {
  return {.max_total = sources.unpacked_max_bytes, .max_ratio = sources.unpacked_max_ratio, .cancel = cancel};
}

// Downloads a checked engine archive into a staging folder beside `target`, unpacks it there and
// puts it in place only once its program has started; otherwise `target` stays as it was.
Status install_archive(state::AppState& state, const setup::EngineSources& sources, std::string_view what,
                       const EngineAsset& asset, const std::atomic<bool>* cancel, const fs::path& target,
                       setup::ProgramProof proof) {
  const auto staging = NORVALA_TRY(setup::Staging::beside(target));
  NORVALA_TRY_VOID(setup::download_with_progress(
      state, asset.url, staging.archive(), what,
      {.sha256 = asset.digest, .size = asset.size, .ceiling = sources.engine_max_bytes, .cancel = cancel}));
  return setup::unpack_prove_place(staging, unpack_limits(sources, cancel), proof, target);
}

Status install_engine(state::AppState& state, const setup::EngineSources& sources, std::string_view backend) {
  // Both refusals come before the cancel key is registered and the release is queried.
  if (!state::settings_snapshot(state).allow_internet) return fail(std::string(setup::kInternetOff));
  NORVALA_TRY_VOID(require_prebuilt("stable-diffusion.cpp"));
  constexpr std::string_view what = "render-engine";
  // One hold on the cancel key from the release query to the unpacking, so no stage escapes it.
  const auto registration = state::register_cancel(state, state::cancel_key::download(what));
  const auto answer =
      NORVALA_TRY(state.http->send(setup::release_query(sources.image_engine_release, registration.flag().get())));
  const auto release = NORVALA_TRY(util::parse_json(answer.body));
  const auto asset = NORVALA_TRY(choose_engine_asset(release, backend));
  // "sha256:" is itself 7 characters long, so a size of 7 means a prefix with no digits after it.
  // Refusing here means that no archive is downloaded without a digest to compare it with.
  if (!asset.digest.starts_with("sha256:") || asset.digest.size() == 7)
    return fail(fmt::format("Загрузка {}: у файла релиза нет контрольной суммы", what));
  // The flag goes along as a raw pointer. `registration` is destroyed only after install_archive
  // has returned, so it must stay a local of this function and not a temporary.
  return install_archive(state, sources, what, asset, registration.flag().get(), engine_folder(state.data_dir),
                         {.find = [](const fs::path& unpacked) { return setup::find_file_recursive(unpacked, {"sd", "sd-cli"}); },
                          .missing = "В архиве не найден sd",
                          .args = {"--help"},
                          .failed = "Программа sd не запускается на этом компьютере"});
}

Status install_model(state::AppState& state, const setup::EngineSources& sources, std::string_view model) {
  if (model.empty()) return {};
  // Only ids from the table are accepted, so the file name and the download path never come from
  // the caller's text.
  const auto* known = std::ranges::find(kKnownModels, model, &KnownModel::id);
  if (known == std::end(kKnownModels)) return fail("Неизвестная модель");
  const fs::path target = models_folder(state.data_dir) / known->file;
  std::error_code error;
  // symlink_status does not follow links, so a link whose target is gone still counts as present
  // and no download is started over it. A failed query counts as absent.
  if (fs::exists(fs::symlink_status(target, error))) return {};
  return setup::download_with_progress(state, sources.image_models_base + std::string(known->path), target,
                                       "render-model", {.ceiling = sources.model_max_bytes});
}

// A name has to be valid UTF-8 to appear in the JSON list unchanged, and a repaired name would no
// longer open the file. The folder's path in the status is repaired instead of left out.
bool is_model_file(std::string_view name) {
  return util::is_utf8(name) &&
         (name.ends_with(".safetensors") || name.ends_with(".gguf") || name.ends_with(".ckpt"));
}

}  // namespace

fs::path engine_folder(const fs::path& data_dir) { return render_folder(data_dir) / "sd"; }
fs::path models_folder(const fs::path& data_dir) { return render_folder(data_dir) / "models"; }
fs::path upscaler_folder(const fs::path& data_dir) { return render_folder(data_dir) / "esrgan"; }

std::optional<fs::path> find_sd_exe(const fs::path& data_dir) {
  return setup::find_file_recursive(engine_folder(data_dir), {"sd", "sd-cli"});
}

std::optional<fs::path> find_upscaler_exe(const fs::path& data_dir) {
  return setup::find_file_recursive(upscaler_folder(data_dir), {"realesrgan-ncnn-vulkan"});
}

std::string render_status_json(const fs::path& data_dir) {
  nlohmann::json models = nlohmann::json::array();
  std::error_code error;
  // A models folder that does not exist yet sets `error` and gives an empty list rather than a
  // failure.
  fs::directory_iterator listing(models_folder(data_dir), error);
  if (!error) {
    // increment(error) is used instead of ++ so that a read failure does not throw; the models
    // found up to then are still reported.
    for (auto it = listing; it != fs::directory_iterator(); it.increment(error)) {
      if (error) break;
      const std::string name = it->path().filename().string();
      if (is_model_file(name)) models.push_back(name);
    }
  }
  // ordered_json keeps the members in the order written here, where plain json would sort them by
  // key.
  nlohmann::ordered_json status{{"engine", find_sd_exe(data_dir).has_value()},
                                {"models", models},
                                {"upscaler", find_upscaler_exe(data_dir).has_value()},
                                {"dir", util::repair_utf8(models_folder(data_dir).string())}};
  return util::json_text(status);
}

Status render_install(state::AppState& state, const setup::EngineSources& sources, std::string_view backend,
                      std::string_view model) {
  // An engine that is already there is kept whatever `backend` asks for. The model step runs in
  // either case, so a later call can add a model, but a failed engine install returns before it.
  if (!find_sd_exe(state.data_dir)) NORVALA_TRY_VOID(install_engine(state, sources, backend));
  return install_model(state, sources, model);
}

Status upscale_install(state::AppState& state, const setup::EngineSources& sources) {
  // Looked up before the internet setting, so an installed upscaler gives success even with
  // internet access off.
  if (find_upscaler_exe(state.data_dir)) return {};
  if (!state::settings_snapshot(state).allow_internet) return fail(std::string(setup::kInternetOff));
  NORVALA_TRY_VOID(require_prebuilt("Real-ESRGAN"));
  constexpr std::string_view what = "upscaler";
  const auto registration = state::register_cancel(state, state::cancel_key::download(what));
  // This source announces no size, so the asset's `size` stays 0.
  return install_archive(
      state, sources, what, {.url = sources.upscaler_url, .digest = sources.upscaler_sha256},
      registration.flag().get(), upscaler_folder(state.data_dir),
      {.find = [](const fs::path& unpacked) { return setup::find_file_recursive(unpacked, {"realesrgan-ncnn-vulkan"}); },
       .missing = "В архиве не найден realesrgan-ncnn-vulkan",
       .args = {"-h"},
       .failed = "Программа realesrgan-ncnn-vulkan не запускается на этом компьютере"});
}

}  // namespace norvala::render
