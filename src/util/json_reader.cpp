#include "util/json_reader.hpp"

#include <fmt/format.h>

#include <charconv>
#include <exception>
#include <optional>
#include <utility>

#include "util/ui_language.hpp"

namespace norvala::util {
namespace {

using Json = nlohmann::json;

std::optional<unsigned long> number_after(std::string_view text, std::string_view label) {
  const auto at = text.find(label);
  if (at == std::string_view::npos) return std::nullopt;
  const char* first = text.data() + at + label.size();
  unsigned long value = 0;
  if (std::from_chars(first, text.data() + text.size(), value).ec != std::errc{}) return std::nullopt;
  return value;
}

}  // namespace

std::string json_error_text(std::string_view library_text) {
  const bool cut_short = library_text.find("unexpected end of input") != std::string_view::npos;
  const std::string_view what = cut_short ? in_ui_language("JSON оборван", "JSON обірвано", "JSON cut short")
                                          : in_ui_language("Неверный JSON", "Неправильний JSON", "Invalid JSON");
  const auto line = number_after(library_text, "at line ");
  const auto column = number_after(library_text, ", column ");
  if (!line || !column) return std::string(what);
  return fmt::format(fmt::runtime(in_ui_language("{} в строке {}, столбце {}", "{} у рядку {}, стовпці {}",
                                                 "{} at line {}, column {}")),
                     what, *line, *column);
}

namespace {

// Builds the document while it is read and stops at the first level too deep.
class DepthLimitedReader {
 public:
  bool null() { return m_builder.null(); }
  bool boolean(bool value) { return m_builder.boolean(value); }
  bool number_integer(std::int64_t value) { return m_builder.number_integer(value); }
  bool number_unsigned(std::uint64_t value) { return m_builder.number_unsigned(value); }
  bool number_float(double value, const std::string& text) { return m_builder.number_float(value, text); }
  bool string(std::string& value) { return m_builder.string(value); }
  bool binary(Json::binary_t& value) { return m_builder.binary(value); }
  bool start_object(std::size_t size) { return deeper() && m_builder.start_object(size); }
  bool key(std::string& name) { return m_builder.key(name); }
  bool end_object() {
    --m_depth;
    return m_builder.end_object();
  }
  bool start_array(std::size_t size) { return deeper() && m_builder.start_array(size); }
  bool end_array() {
    --m_depth;
    return m_builder.end_array();
  }
  bool parse_error(std::size_t, const std::string&, const std::exception& error) {
    m_error = json_error_text(error.what());
    return false;
  }

  Result<Json> result(bool parsed) {
    if (parsed) return m_builder.take();
    return fail(m_error.value_or(std::string(kJsonTooDeep)));
  }

 private:
  bool deeper() { return ++m_depth <= kJsonMaxDepth; }

  JsonBuilder m_builder;
  std::size_t m_depth = 0;
  std::optional<std::string> m_error;
};

}  // namespace

Result<Json> parse_json(std::string_view text) {
  DepthLimitedReader reader;
  const bool parsed = Json::sax_parse(text.begin(), text.end(), &reader);
  return reader.result(parsed);
}

JsonBuilder::Json JsonBuilder::take() {
  m_started = false;
  m_open.clear();
  return std::exchange(m_root, Json());
}

JsonBuilder::Json* JsonBuilder::place(Json value) {
  if (!m_started) {
    m_started = true;
    m_root = std::move(value);
    return &m_root;
  }
  Json& parent = *m_open.back();
  if (parent.is_array()) {
    parent.push_back(std::move(value));
    return &parent.back();
  }
  // A repeated key keeps its last value, as nlohmann's own reader does.
  Json& slot = parent[m_key];
  slot = std::move(value);
  return &slot;
}

}  // namespace norvala::util
