#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "state/app_state.hpp"
#include "util/result.hpp"

namespace norvala::vision {

inline constexpr std::string_view kNoVisionModel =
    "Нет модели со зрением. Скачайте qwen3-vl, gemma3 или qwen2.5vl в разделе «Модели».";
inline constexpr std::string_view kNoApplication = "нет приложения";

// A "cloud:" name, the bare prefix included, goes to the cloud backend.
bool is_cloud_vision_model(std::string_view model);

// The `vision_model` setting unasked; else the default model, then the server's list in its
// order, the first the server says can see. A capability query that fails counts as no vision.
// Blocks the calling task.
Result<std::string> pick_vision_model(const state::AppState& state);

// One question answered whole, without events and without a cancel: "" as the model means the
// default model. `images` are base64 texts, sent only when there are any. Blocks the calling task.
Result<std::string> vision_chat(const state::AppState& state, std::string_view model,
                                const std::string& system, const std::string& prompt,
                                const std::vector<std::string>& images);

}  // namespace norvala::vision
