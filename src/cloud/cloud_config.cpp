/*
 * Checks the settings that allow cloud use and derives the endpoint, the bare model name and the
 * dialect from them.
 */
#include "cloud/cloud_config.hpp"

#include "util/text.hpp"

namespace norvala::cloud {

namespace {
constexpr std::string_view kAnthropicHost = "api.anthropic.com";
}

Result<CloudEndpoint> cloud_config(const state::AppState& state) {
  const auto settings = state::settings_snapshot(state);
  if (!settings.allow_internet) return fail(std::string(kCloudOff));
  // A view into the local snapshot, so the address is copied into the endpoint before returning.
  // An address ending in "/v1//" is stored ending in "/v1".
  std::string_view url = util::trim_whitespace(settings.cloud_url);
  if (url.empty()) return fail(std::string(kNoCloudServer));
  while (url.ends_with('/')) url.remove_suffix(1);
  return CloudEndpoint{.base_url = std::string(url), .key = std::string(util::trim_whitespace(settings.cloud_key))};
}

// The result points into the argument; "cloud:cloud:x" gives "x".
std::string_view server_model_name(std::string_view model) {
  while (model.starts_with(kCloudPrefix)) model.remove_prefix(kCloudPrefix.size());
  return model;
}

bool is_anthropic(std::string_view base_url) { return base_url.find(kAnthropicHost) != std::string_view::npos; }

}  // namespace norvala::cloud
