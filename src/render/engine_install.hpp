#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "setup/sources.hpp"
#include "state/app_state.hpp"
#include "util/result.hpp"

namespace norvala::render {

// Below the data folder: render/sd (the unpacked engine), render/models, render/esrgan (the upscaler).
std::filesystem::path engine_folder(const std::filesystem::path& data_dir);
std::filesystem::path models_folder(const std::filesystem::path& data_dir);
std::filesystem::path upscaler_folder(const std::filesystem::path& data_dir);

// The engine program ("sd" or "sd-cli", any letter case, at any depth) or nothing.
std::optional<std::filesystem::path> find_sd_exe(const std::filesystem::path& data_dir);
// The upscaler program "realesrgan-ncnn-vulkan" (any letter case, at any depth) or nothing.
std::optional<std::filesystem::path> find_upscaler_exe(const std::filesystem::path& data_dir);

// {engine, models, upscaler, dir}: the model files by their case-sensitive endings in listing order.
std::string render_status_json(const std::filesystem::path& data_dir);

// Installs the engine unless it is there (the latest release's build for `backend`, checked against
// the release's own digest and size, unpacked and started once in a staging folder before it
// becomes render/sd; a failure leaves no render/sd and no archive), then the model "sd15" or
// "sd-turbo" unless its file is there; an empty `model` installs only the engine. The release
// query, the download and the unpacking all answer to "dl:render-engine".
Status render_install(state::AppState& state, const setup::EngineSources& sources, std::string_view backend,
                      std::string_view model);

// Installs the upscaler unless it is there, checked against the pinned digest and put in place the
// same way as the engine.
Status upscale_install(state::AppState& state, const setup::EngineSources& sources);

}  // namespace norvala::render
