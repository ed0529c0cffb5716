/*
 * Supplies the default record and turns a key into its field index by a linear scan of the table,
 * whose order defines the indexes.
 */
#include "state/core_settings.hpp"

#include "state/settings_fields.hpp"

namespace norvala::state {

CoreSettings default_settings() { return CoreSettings{}; }

std::size_t settings_field_index(std::string_view key) {
  for (std::size_t i = 0; i < detail::settings_fields.size(); ++i) {
    if (detail::settings_fields[i].name == key) return i;
  }
  return settings_field_count;
}

}  // namespace norvala::state
