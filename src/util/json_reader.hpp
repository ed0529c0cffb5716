#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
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

// The string whose opening quotation mark is just before `at`, decoded into `out` as nlohmann
// reads it: the place after its closing mark, or none where nlohmann would not take it.
std::optional<std::size_t> read_json_string(std::string_view text, std::size_t at, std::string& out);

// nlohmann's lexer takes a text three calls a byte. A document of plain shape (objects, arrays,
// strings, true, false, null and integers without a sign) is read here instead, its events
// handed to `sax` as nlohmann's sax_parse hands them. False at anything else (a sign, a fraction,
// an exponent, a text that is not JSON) or when `sax` stops: the caller then gives the text to
// sax_parse with a fresh handler, which answers as it always did.
template <typename Sax>
bool read_plain_json(std::string_view text, Sax& sax) {
  constexpr auto unknown_size = static_cast<std::size_t>(-1);
  std::string open;
  std::size_t at = 0;
  const auto skip_space = [&] {
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\n' || text[at] == '\r')) ++at;
  };
  const auto is = [&](char c) { return at < text.size() && text[at] == c; };
  const auto member_name = [&] {
    skip_space();
    if (!is('"')) return false;
    std::string name;
    const auto end = read_json_string(text, at + 1, name);
    if (!end) return false;
    at = *end;
    skip_space();
    if (!is(':')) return false;
    ++at;
    return sax.key(name);
  };
  const auto word = [&](std::string_view expected) {
    if (text.substr(at, expected.size()) != expected) return false;
    at += expected.size();
    return true;
  };
  for (;;) {
    skip_space();
    if (at >= text.size()) return false;
    const char first = text[at];
    if (first == '{' || first == '[') {
      ++at;
      if (!(first == '{' ? sax.start_object(unknown_size) : sax.start_array(unknown_size))) return false;
      skip_space();
      const char close = first == '{' ? '}' : ']';
      if (!is(close)) {
        if (first == '{' && !member_name()) return false;
        open += first;
        continue;
      }
      ++at;
      if (!(first == '{' ? sax.end_object() : sax.end_array())) return false;
    } else if (first == '"') {
      std::string value;
      const auto end = read_json_string(text, at + 1, value);
      if (!end || !sax.string(value)) return false;
      at = *end;
    } else if (first == 't' || first == 'f') {
      const bool value = first == 't';
      if (!word(value ? "true" : "false") || !sax.boolean(value)) return false;
    } else if (first == 'n') {
      if (!word("null") || !sax.null()) return false;
    } else if (first >= '0' && first <= '9') {
      std::size_t end = at;
      while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
      // Up to 19 digits always fit; a leading zero, a fraction or an exponent is left to nlohmann.
      if (end - at > 19 || (first == '0' && end - at > 1)) return false;
      if (end < text.size() && (text[end] == '.' || text[end] == 'e' || text[end] == 'E')) return false;
      std::uint64_t value = 0;
      for (; at < end; ++at) value = value * 10 + static_cast<std::uint64_t>(text[at] - '0');
      if (!sax.number_unsigned(value)) return false;
    } else {
      return false;
    }
    // After a value: close what ends here, then go on to the next member or element.
    for (;;) {
      skip_space();
      if (open.empty()) return at == text.size();
      if (at >= text.size()) return false;
      const char next = text[at++];
      if (next == ',') {
        if (open.back() == '{' && !member_name()) return false;
        break;
      }
      const bool object = open.back() == '{';
      if (next != (object ? '}' : ']')) return false;
      open.pop_back();
      if (!(object ? sax.end_object() : sax.end_array())) return false;
    }
  }
}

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
