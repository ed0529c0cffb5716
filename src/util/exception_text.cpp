/*
 * Turns a caught library exception into one line of text for the user by testing its dynamic type,
 * system error first, then lack of memory, then JSON; what() is never shown, and unrecognised
 * types share one general answer.
 */
#include "util/exception_text.hpp"

#include <cerrno>
#include <new>
#include <system_error>

#include <nlohmann/json.hpp>

#include "util/os_error.hpp"
#include "util/ui_language.hpp"

namespace norvala::util {

std::string exception_text(const std::exception& error) {
  if (const auto* system = dynamic_cast<const std::system_error*>(&error)) return os_error_text(system->code());
  if (dynamic_cast<const std::bad_alloc*>(&error) != nullptr) return os_error_text(ENOMEM);
  if (dynamic_cast<const nlohmann::json::exception*>(&error) != nullptr) {
    return std::string(in_ui_language("ошибка в данных JSON", "помилка в даних JSON", "error in JSON data"));
  }
  return std::string(in_ui_language("внутренняя ошибка", "внутрішня помилка", "internal error"));
}

}  // namespace norvala::util
