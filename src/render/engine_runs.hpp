#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "render/render_request.hpp"
#include "state/app_state.hpp"
#include "util/result.hpp"

namespace norvala::render {

// Runs the image engine on one request: "gen-status" frames the run, "render-progress" follows
// the engine's figures, the key "render" cancels it. Answers {path, b64, steps, cfg}.
Result<std::string> render_generate(state::AppState& state, const RenderReq& req);

// Enlarges a picture (base64) two to four times. Answers {path, b64}.
Result<std::string> upscale(state::AppState& state, std::string_view b64, std::uint32_t scale, bool anime);

}  // namespace norvala::render
