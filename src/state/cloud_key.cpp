#include <nlohmann/json.hpp>

#include "platform/protect.hpp"
#include "state/core_settings.hpp"

namespace norvala::state {

Result<nlohmann::json> protect_cloud_key(nlohmann::json value) {
  if (!value.is_object()) return value;
  auto it = value.find("cloud_key");
  if (it == value.end() || !it->is_string()) return value;
  const auto& clear = it->get_ref<const std::string&>();
  // A form that is protected already stays as it is, so saving twice never seals a sealed key.
  if (clear.empty() || platform::is_protected(clear)) return value;
  auto sealed = NORVALA_TRY(platform::protect_text(clear));
  *it = std::move(sealed);
  return value;
}

std::string reveal_cloud_key(std::string_view stored) {
  if (!platform::is_protected(stored)) return std::string(stored);
  return platform::unprotect_text(stored).value_or("");
}

}  // namespace norvala::state
