/*
 * Turns stored settings into a CoreSettings record, from text through parser events or from a
 * parsed value through apply_value. Both ways end in RecordBuilder, which starts from the
 * defaults, so an absent field keeps its default. A field is addressed by its index in
 * settings_fields: an object finds it by key and skips unknown keys, while an array takes it from
 * the element's position. The first error ends the read, and no partly filled record is returned.
 */
#include <bitset>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "state/core_settings.hpp"
#include "state/settings_fields.hpp"

namespace norvala::state {
namespace {

using nlohmann::json;

constexpr std::string_view utf8_bom = "\xEF\xBB\xBF";

std::string not_a_record() { return "настройки должны быть объектом или массивом JSON"; }

std::string too_many_elements() {
  return fmt::format("в массиве настроек больше {} элементов", settings_field_count);
}

// The message tells what the field needs, not what was found: null for num_ctx gives the
// whole-number rule with the limit 4294967295.
std::string type_rule(std::size_t index) {
  const auto& field = detail::settings_fields[index];
  if (std::holds_alternative<std::string CoreSettings::*>(field.member)) {
    return fmt::format("{}: нужна строка", field.name);
  }
  if (std::holds_alternative<std::uint32_t CoreSettings::*>(field.member)) {
    return fmt::format("{}: нужно целое число от 0 до {}", field.name,
                       std::numeric_limits<std::uint32_t>::max());
  }
  return fmt::format("{}: нужно true или false", field.name);
}

// Builds a record from field values, one at a time, by the same type rules for the stored
// text and for an already parsed value.
class RecordBuilder {
 public:
  // In an object each field may be named once.
  Status claim(std::size_t index) {
    if (m_claimed.test(index))
      return fail(fmt::format("{}: ключ повторяется", detail::settings_fields[index].name));
    m_claimed.set(index);
    return {};
  }

  Status set_string(std::size_t index, std::string value) { return assign(index, std::move(value)); }
  Status set_bool(std::size_t index, bool value) { return assign(index, value); }

  Status set_unsigned(std::size_t index, std::uint64_t value) {
    // The range test must come before the cast, which would wrap: 4294967296 would be stored as 0.
    if (value > std::numeric_limits<std::uint32_t>::max()) return wrong_type(index);
    return assign(index, static_cast<std::uint32_t>(value));
  }

  Status set_signed(std::size_t index, std::int64_t value) {
    // A parsed value built from a signed C++ integer stays signed even when positive, so 8192 can
    // arrive here and is passed on. A negative one is refused before the cast would make it huge.
    if (value < 0) return wrong_type(index);
    return set_unsigned(index, static_cast<std::uint64_t>(value));
  }

  // Null, a number with a fraction or an exponent, an object or an array.
  Status wrong_type(std::size_t index) { return fail(type_rule(index)); }

  // Moves the record out, so a builder serves one read only.
  CoreSettings take() { return std::move(m_settings); }

 private:
  // T must be exactly the field's type: get_if gives null for another kind of member, so true for
  // num_ctx is refused and not stored as 1.
  template <typename T>
  Status assign(std::size_t index, T value) {
    auto* member = std::get_if<T CoreSettings::*>(&detail::settings_fields[index].member);
    if (!member) return wrong_type(index);
    m_settings.** member = std::move(value);
    return {};
  }

  CoreSettings m_settings = default_settings();
  // Fields already named in an object read from text; array elements and settings_from_value do
  // not use it.
  std::bitset<settings_field_count> m_claimed;
};

// Reads the stored text event by event, so that a repeated key is still seen and a number keeps
// the form it was written in (8192.0 and 8e3 arrive as floating point, never as integers).
class SettingsSax {
 public:
  // A handler that returns false stops the parser, and the reason is then in m_error.
  bool null() {
    return scalar([&](std::size_t i) { return m_builder.wrong_type(i); });
  }
  bool boolean(bool value) {
    return scalar([&](std::size_t i) { return m_builder.set_bool(i, value); });
  }
  bool number_integer(json::number_integer_t value) {
    return scalar([&](std::size_t i) { return m_builder.set_signed(i, value); });
  }
  bool number_unsigned(json::number_unsigned_t value) {
    return scalar([&](std::size_t i) { return m_builder.set_unsigned(i, value); });
  }
  bool number_float(json::number_float_t, const json::string_t&) {
    return scalar([&](std::size_t i) { return m_builder.wrong_type(i); });
  }
  bool string(json::string_t& value) {
    return scalar([&](std::size_t i) { return m_builder.set_string(i, std::move(value)); });
  }
  bool binary(json::binary_t&) {
    return scalar([&](std::size_t i) { return m_builder.wrong_type(i); });
  }

  bool start_object(std::size_t) { return open(Shape::Object); }
  bool start_array(std::size_t) { return open(Shape::Array); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  bool key(json::string_t& name) {
    // Names inside a skipped value are not settings: in {"extra": {"num_ctx": 1}} the inner key
    // must not claim num_ctx.
    if (m_skip_depth > 0) return true;
    m_member = settings_field_index(name);
    // m_member keeps the out-of-range index, which makes the value that follows be skipped.
    if (m_member == settings_field_count) return true;
    return check(m_builder.claim(m_member));
  }

  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception&) {
    // Once the outermost object or array has closed, an error can only come from what follows it,
    // as in "{} x".
    m_error = m_done ? fmt::format("лишний текст после настроек на позиции {}", position)
                     : fmt::format("настройки не читаются как JSON: ошибка на позиции {}", position);
    return false;
  }

  Result<CoreSettings> result() {
    // The error goes first, because the builder may already hold fields read before the failure.
    if (m_error) return fail(std::move(*m_error));
    return m_builder.take();
  }

 private:
  enum class Shape { None, Object, Array };

  // The field the next value at the top level fills, or settings_field_count to skip it.
  Result<std::size_t> next_slot() {
    if (m_shape == Shape::Object) return m_member;
    // Elements count from 0, so a twenty-first has index 20 and fails. A shorter array leaves the
    // remaining fields at their defaults.
    const std::size_t index = m_next_element++;
    if (index >= settings_field_count) return fail(too_many_elements());
    return index;
  }

  template <typename Apply>
  bool scalar(Apply apply) {
    if (m_skip_depth > 0) return true;
    // Nothing has been opened yet, so the whole text is a bare value such as 5.
    if (m_shape == Shape::None) return check(fail(not_a_record()));
    const auto slot = next_slot();
    if (!slot) return check(fail(slot.error()));
    if (*slot == settings_field_count) return true;
    return check(apply(*slot));
  }

  bool open(Shape shape) {
    if (m_skip_depth > 0) {
      // Only the depth matters inside a skipped value. For an unknown key holding {"a": [1]} it
      // goes 1, 2, 1, 0, and at 0 the next key is read as a setting again.
      ++m_skip_depth;
      return true;
    }
    // The outermost container decides whether values are placed by key or by position.
    if (m_shape == Shape::None) {
      m_shape = shape;
      return true;
    }
    const auto slot = next_slot();
    if (!slot) return check(fail(slot.error()));
    if (*slot == settings_field_count) {
      m_skip_depth = 1;
      return true;
    }
    return check(m_builder.wrong_type(*slot));
  }

  bool close() {
    if (m_skip_depth > 0) {
      --m_skip_depth;
      return true;
    }
    // A nested container is either skipped or refused, so with no skip under way this closes the
    // outermost one.
    m_done = true;
    return true;
  }

  bool check(Status status) {
    if (status) return true;
    m_error = std::move(status.error());
    return false;
  }

  RecordBuilder m_builder;
  Shape m_shape = Shape::None;
  std::size_t m_member = settings_field_count;
  std::size_t m_next_element = 0;
  std::size_t m_skip_depth = 0;
  bool m_done = false;
  std::optional<std::string> m_error;
};

Status apply_value(RecordBuilder& builder, std::size_t index, const json& value) {
  switch (value.type()) {
    case json::value_t::string:
      return builder.set_string(index, value.get_ref<const json::string_t&>());
    case json::value_t::boolean:
      return builder.set_bool(index, value.get<bool>());
    case json::value_t::number_unsigned:
      return builder.set_unsigned(index, value.get<json::number_unsigned_t>());
    case json::value_t::number_integer:
      return builder.set_signed(index, value.get<json::number_integer_t>());
    // Null, floating-point numbers and nested containers end here, matching the refusals of the
    // event reader.
    default:
      return builder.wrong_type(index);
  }
}

}  // namespace

Result<CoreSettings> settings_from_json(std::string_view text) {
  // The JSON reader passes over a byte order mark and takes a NUL byte for the end of the text;
  // neither is white space.
  if (text.starts_with(utf8_bom)) return fail("настройки не читаются как JSON: ошибка на позиции 1");
  SettingsSax sax;
  // The returned flag is not needed: each handler that stops the parser has stored its error for
  // result().
  json::sax_parse(text.begin(), text.end(), &sax);
  auto read = sax.result();
  // Tested only after a good read, so an earlier error keeps its own position. For "{}" followed
  // by a NUL, find gives 2 and the message says 3, as positions count from 1.
  if (const auto nul = text.find('\0'); read && nul != std::string_view::npos) {
    return fail(fmt::format("лишний текст после настроек на позиции {}", nul + 1));
  }
  return read;
}

// A parsed object holds each key once, so only the types can be wrong here.
Result<CoreSettings> settings_from_value(const json& value) {
  RecordBuilder builder;
  if (value.is_object()) {
    for (const auto& [key, member] : value.items()) {
      const std::size_t index = settings_field_index(key);
      if (index == settings_field_count) continue;
      NORVALA_TRY_VOID(apply_value(builder, index, member));
    }
  } else if (value.is_array()) {
    for (std::size_t index = 0; index < value.size(); ++index) {
      if (index >= settings_field_count) return fail(too_many_elements());
      NORVALA_TRY_VOID(apply_value(builder, index, value[index]));
    }
  } else {
    return fail(not_a_record());
  }
  return builder.take();
}

}  // namespace norvala::state
