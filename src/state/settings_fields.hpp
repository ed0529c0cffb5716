/*
 * Ties each stored key to the member it fills, so that code holding only an index can find a
 * field's name, its type and its place in the record. settings_field_index searches the names, the
 * reader writes through the member pointers, and its error texts use both. A field's index is its
 * position in the table, so moving an entry changes which element of a stored array fills it.
 */
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "state/core_settings.hpp"

namespace norvala::state::detail {

using FieldMember =
    std::variant<std::string CoreSettings::*, std::uint32_t CoreSettings::*, bool CoreSettings::*>;

struct SettingsField {
  std::string_view name;
  // The alternative held here also serves as the field's type, which the reader compares with the
  // value it was given.
  FieldMember member;
};

// The stored object's keys in the record's declaration order; an array gives its elements in this order.
inline constexpr std::array<SettingsField, settings_field_count> settings_fields{{
    {"ollama_url", &CoreSettings::ollama_url},
    {"default_model", &CoreSettings::default_model},
    {"keep_alive", &CoreSettings::keep_alive},
    {"num_ctx", &CoreSettings::num_ctx},
    {"num_thread", &CoreSettings::num_thread},
    {"cpu_only", &CoreSettings::cpu_only},
    {"energy_saver", &CoreSettings::energy_saver},
    {"allow_internet", &CoreSettings::allow_internet},
    {"allow_files", &CoreSettings::allow_files},
    {"allow_control", &CoreSettings::allow_control},
    {"embed_model", &CoreSettings::embed_model},
    {"language", &CoreSettings::language},
    {"whisper_model", &CoreSettings::whisper_model},
    {"allow_screen", &CoreSettings::allow_screen},
    {"vision_model", &CoreSettings::vision_model},
    {"operator_confirm_all", &CoreSettings::operator_confirm_all},
    {"memory_enabled", &CoreSettings::memory_enabled},
    {"cloud_url", &CoreSettings::cloud_url},
    {"cloud_key", &CoreSettings::cloud_key},
    {"admin_unrestricted", &CoreSettings::admin_unrestricted},
}};

}  // namespace norvala::state::detail
