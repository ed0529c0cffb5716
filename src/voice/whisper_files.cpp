/*
 * Works out where the speech engine and its models live below the data folder, and reports what is
 * installed by reading the disk anew on each call. A status request runs from stt_status_json to
 * list_whisper_models, which searches the bin folder for the engine and turns file names back into
 * model names. A folder that cannot be listed is no failure here: it counts as holding nothing.
 */
#include "voice/whisper_files.hpp"

#include <nlohmann/json.hpp>
#include <system_error>

#include "util/json_text.hpp"
#include "util/text.hpp"

namespace norvala::voice {

namespace fs = std::filesystem;

fs::path whisper_folder(const fs::path& data_dir) { return data_dir / "whisper"; }
fs::path whisper_bin_folder(const fs::path& data_dir) { return whisper_folder(data_dir) / "bin"; }
fs::path whisper_models_folder(const fs::path& data_dir) { return whisper_folder(data_dir) / "models"; }

fs::path whisper_model_path(const fs::path& data_dir, std::string_view model) {
  return whisper_models_folder(data_dir) / ("ggml-" + std::string(model) + ".bin");
}

std::optional<fs::path> find_whisper_cli(const fs::path& folder) {
  std::error_code error;
  fs::directory_iterator listing(folder, error);
  if (error) return std::nullopt;
  std::vector<fs::path> subfolders;
  // An error while listing ends this loop without throwing, and the subfolders gathered so far are
  // still searched.
  for (auto it = listing; it != fs::directory_iterator(); it.increment(error)) {
    if (error) break;
    const std::string name = it->path().filename().string();
    if (!util::is_utf8(name)) return std::nullopt;
    std::error_code entry_error;
    // Does not follow links, so a link to a folder is never entered and a loop of links cannot
    // recurse forever. The file test below does follow them: a link named whisper-cli that leads
    // to a regular file is accepted.
    const auto own = it->symlink_status(entry_error);
    if (entry_error) continue;
    if (fs::is_directory(own)) {
      subfolders.push_back(it->path());
      continue;
    }
    if (util::to_lower(name) == "whisper-cli" && fs::is_regular_file(it->status(entry_error)))
      return it->path();
  }
  for (const auto& subfolder : subfolders) {
    if (auto found = find_whisper_cli(subfolder)) return found;
  }
  return std::nullopt;
}

std::optional<std::string> whisper_model_name(const fs::path& entry) {
  const std::string name = entry.filename().string();
  constexpr std::string_view prefix = "ggml-";
  constexpr std::string_view suffix = ".bin";
  // For "ggml-base.bin", 13 characters, the part kept is 13 - 5 - 4 = 4 long: "base". "ggml-.bin"
  // passes too and gives an empty name.
  if (name.size() < prefix.size() + suffix.size() || !name.starts_with(prefix) || !name.ends_with(suffix))
    return std::nullopt;
  return util::repair_utf8(
      std::string_view(name).substr(prefix.size(), name.size() - prefix.size() - suffix.size()));
}

SttStatus list_whisper_models(const fs::path& data_dir) {
  SttStatus status;
  status.binary = find_whisper_cli(whisper_bin_folder(data_dir)).has_value();
  std::error_code error;
  fs::directory_iterator listing(whisper_models_folder(data_dir), error);
  // The engine's flag is already set, so a missing models folder does not hide an installed
  // engine.
  if (error) return status;
  for (auto it = listing; it != fs::directory_iterator(); it.increment(error)) {
    if (error) break;
    if (auto model = whisper_model_name(it->path())) status.models.push_back(std::move(*model));
  }
  return status;
}

std::string stt_status_json(const fs::path& data_dir) {
  const auto status = list_whisper_models(data_dir);
  return util::json_text(nlohmann::ordered_json{{"binary", status.binary}, {"models", status.models}});
}

}  // namespace norvala::voice
