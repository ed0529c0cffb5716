#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace norvala::voice {

// Below the data folder: whisper/bin (the unpacked engine release, any layout, there only once it
// has proved itself) and whisper/models (ggml-{model}.bin files). The engine downloads and unpacks
// in a staging folder beside whisper/bin.
std::filesystem::path whisper_folder(const std::filesystem::path& data_dir);
std::filesystem::path whisper_bin_folder(const std::filesystem::path& data_dir);
std::filesystem::path whisper_models_folder(const std::filesystem::path& data_dir);
std::filesystem::path whisper_model_path(const std::filesystem::path& data_dir, std::string_view model);

// The first file below `folder` named "whisper-cli" after Unicode lower-casing: a folder's own files
// before its subfolders, subfolders in listing order, no link to a folder followed. A name that is
// not UTF-8 ends the search of the folder that holds it. Blocking.
std::optional<std::filesystem::path> find_whisper_cli(const std::filesystem::path& folder);

// The model of a models-folder entry named exactly "ggml-{name}.bin", or nothing.
std::optional<std::string> whisper_model_name(const std::filesystem::path& entry);

struct SttStatus {
  bool binary = false;
  // In the folder's listing order.
  std::vector<std::string> models;
};

SttStatus list_whisper_models(const std::filesystem::path& data_dir);

// {binary, models}.
std::string stt_status_json(const std::filesystem::path& data_dir);

}  // namespace norvala::voice
