#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "util/result.hpp"

namespace norvala::util {

// JSON from outside the program (host lines, bridge messages, HTTP bodies and stream lines, files
// and stored texts) may nest this deep and no deeper: values are copied and written recursively,
// and a deeper tree would overflow the stack.
inline constexpr std::size_t kJsonMaxDepth = 512;
inline constexpr std::string_view kJsonTooDeep = "JSON вложен глубже 512 уровней";

// The one way outside JSON becomes a value: one document, white space around it allowed. The
// depth is counted while the text is read, so nothing deeper is ever built. Errors: the place
// where the text stops being JSON (json_error_text), or kJsonTooDeep.
Result<nlohmann::json> parse_json(std::string_view text);

// The parser's English message with its library tag, as a sentence in the interface language
// that keeps the line and column: "Неверный JSON в строке 1, столбце 5".
std::string json_error_text(std::string_view library_text);

// Builds one value from the events of nlohmann's SAX interface, for readers that keep only parts
// of a document. It counts no depth: its caller does.
class JsonBuilder {
 public:
  using Json = nlohmann::json;

  bool null() { return add(Json(nullptr)); }
  bool boolean(bool value) { return add(Json(value)); }
  bool number_integer(std::int64_t value) { return add(Json(value)); }
  bool number_unsigned(std::uint64_t value) { return add(Json(value)); }
  bool number_float(double value, const std::string&) { return add(Json(value)); }
  bool string(std::string& value) { return add(Json(std::move(value))); }
  bool binary(Json::binary_t& value) { return add(Json::binary(std::move(value))); }
  bool start_object(std::size_t) { return open(Json::object()); }
  bool key(std::string& name) {
    m_key = std::move(name);
    return true;
  }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(Json::array()); }
  bool end_array() { return close(); }

  // True once a whole value has been built.
  bool complete() const { return m_started && m_open.empty(); }
  Json take();

 private:
  Json* place(Json value);
  bool add(Json value) {
    place(std::move(value));
    return true;
  }
  bool open(Json container) {
    m_open.push_back(place(std::move(container)));
    return true;
  }
  bool close() {
    m_open.pop_back();
    return true;
  }

  Json m_root;
  bool m_started = false;
  std::vector<Json*> m_open;
  std::string m_key;
};

}  // namespace norvala::util
