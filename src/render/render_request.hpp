#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "util/result.hpp"

namespace norvala::render {

// One picture to make, as the pages ask for it.
struct RenderReq {
  std::string prompt;
  std::string negative;
  std::string model;
  std::uint32_t width = 512;
  std::uint32_t height = 512;
  std::uint32_t steps = 0;
  float cfg = 0;
  std::int64_t seed = 0;
  // Base64 of the starting picture; empty for a picture from text alone.
  std::string init_image;
  float strength = 0;
};

// The request from its JSON object; unknown keys are ignored, "prompt" and "model" are required.
Result<RenderReq> read_render_req(const nlohmann::json& value);

// What a run uses once the request's zeros are filled in.
struct RenderPlan {
  std::uint32_t steps = 0;
  float cfg = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  float strength = 0;
};

RenderPlan plan_render(const RenderReq& req);

// The engine's arguments after the program, in the order it is given them.
std::vector<std::string> engine_arguments(const RenderReq& req, const RenderPlan& plan,
                                          const std::filesystem::path& model,
                                          const std::filesystem::path& output,
                                          const std::filesystem::path& init_image);

// The shortest decimal that reads back as the same 32-bit value, never with an exponent
// (0.3, 7, 7.5).
std::string shortest_decimal(float value);

}  // namespace norvala::render
