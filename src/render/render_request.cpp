/*
 * Turns the pages' JSON into a request, fills in its unset values and lays out the engine's
 * command line. The three steps run in that order: reading checks types and presence, planning
 * picks usable numbers, and the arguments take sizes, steps and strengths from the plan but texts
 * and seed from the request.
 */
#include "render/render_request.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>
#include <string_view>

#include <nlohmann/json.hpp>

#include "command/argument_errors.hpp"
#include "command/arguments.hpp"

namespace norvala::render {

namespace {

using Json = nlohmann::json;

Result<float> read_f32(const Json& value) {
  const double number = NORVALA_TRY(command::read_f64(value));
  // A finite double beyond float's range has no defined conversion, so it is refused before the
  // cast.
  if (std::isfinite(number) && std::abs(number) > std::numeric_limits<float>::max())
    return fail(command::invalid_value(value, "f32"));
  return static_cast<float>(number);
}

template <typename T>
Status read_field(const Json& object, std::string_view key, Result<T> (*read)(const Json&), T& out,
                  bool required) {
  const auto found = object.find(key);
  if (found == object.end()) {
    if (required) return fail("missing field `" + std::string(key) + "`");
    // An absent optional key leaves `out` untouched, so the default in RenderReq stands; a key
    // that is present must still pass its reader.
    return {};
  }
  out = NORVALA_TRY(read(*found));
  return {};
}

std::uint32_t clamp_side(std::uint32_t side) {
  const std::uint32_t clamped = std::clamp<std::uint32_t>(side, 256, 1024);
  // Rounds down to a multiple of 64: 1000 becomes 960. Both bounds are multiples themselves, so
  // the result stays within 256 to 1024.
  return clamped / 64 * 64;
}

}  // namespace

Result<RenderReq> read_render_req(const Json& value) {
  if (!value.is_object()) return fail(command::invalid_type(value, "struct RenderReq"));
  RenderReq req;
  NORVALA_TRY_VOID(read_field(value, "prompt", command::read_text, req.prompt, true));
  NORVALA_TRY_VOID(read_field(value, "negative", command::read_text, req.negative, false));
  NORVALA_TRY_VOID(read_field(value, "model", command::read_text, req.model, true));
  NORVALA_TRY_VOID(read_field(value, "width", command::read_u32, req.width, false));
  NORVALA_TRY_VOID(read_field(value, "height", command::read_u32, req.height, false));
  NORVALA_TRY_VOID(read_field(value, "steps", command::read_u32, req.steps, false));
  NORVALA_TRY_VOID(read_field(value, "cfg", read_f32, req.cfg, false));
  NORVALA_TRY_VOID(read_field(value, "seed", command::read_i64, req.seed, false));
  NORVALA_TRY_VOID(read_field(value, "init_image", command::read_text, req.init_image, false));
  NORVALA_TRY_VOID(read_field(value, "strength", read_f32, req.strength, false));
  return req;
}

RenderPlan plan_render(const RenderReq& req) {
  std::string lower = req.model;
  // tolower needs a value that fits unsigned char; a plain char may be negative for non-ASCII
  // bytes in the name.
  std::ranges::transform(lower, lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  const bool turbo = lower.find("turbo") != std::string::npos;
  RenderPlan plan;
  plan.steps = req.steps != 0 ? req.steps : (turbo ? 4 : 20);
  // Zero and negative values both mean "not set" here: a turbo model then gets 1.0 and others 7.0,
  // just as unset steps become 4 or 20.
  plan.cfg = req.cfg > 0 ? req.cfg : (turbo ? 1.0F : 7.0F);
  plan.width = clamp_side(req.width);
  plan.height = clamp_side(req.height);
  plan.strength = req.strength > 0 ? req.strength : 0.6F;
  return plan;
}

std::vector<std::string> engine_arguments(const RenderReq& req, const RenderPlan& plan,
                                          const std::filesystem::path& model,
                                          const std::filesystem::path& output,
                                          const std::filesystem::path& init_image) {
  std::vector<std::string> args{
      "-m",  model.string(),                "-p", req.prompt, "--steps", std::to_string(plan.steps),
      "--cfg-scale", shortest_decimal(plan.cfg), "-W", std::to_string(plan.width),
      "-H",  std::to_string(plan.height),   "-s", std::to_string(req.seed), "-o", output.string()};
  if (!req.negative.empty()) args.insert(args.end(), {"-n", req.negative});
  // The request decides whether this is an img2img run, while the path comes from the caller, so
  // the picture must already be written to init_image when the request carries one.
  if (!req.init_image.empty()) {
    args.insert(args.end(), {"-M", "img2img", "--init-img", init_image.string(), "--strength",
                             shortest_decimal(plan.strength)});
  }
  return args;
}

std::string shortest_decimal(float value) {
  std::array<char, 64> text{};
  // The float overload gives the fewest digits that restore a float, so 0.6F prints as 0.6 rather
  // than 0.60000002. Even the longest fixed form, about 50 characters for tiny values, fits the
  // buffer, so the error code is not consulted.
  const auto written = std::to_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
  return std::string(text.data(), written.ptr);
}

}  // namespace norvala::render
