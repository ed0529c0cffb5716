#include "util/json_text.hpp"

#include <array>
#include <cstdint>
#include <cstring>

#include <nlohmann/json.hpp>

#include "util/text.hpp"

namespace norvala::util {

std::string json_text(const nlohmann::json& value, int indent) {
  return value.dump(indent, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string json_text(const nlohmann::ordered_json& value) {
  return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

namespace {

// The escape of each byte below 0x20, the quotation mark and the backslash; empty for the rest.
constexpr std::array<std::string_view, 128> escapes = [] {
  std::array<std::string_view, 128> table{};
  constexpr std::array<std::string_view, 32> controls{
      "\\u0000", "\\u0001", "\\u0002", "\\u0003", "\\u0004", "\\u0005", "\\u0006", "\\u0007",
      "\\b",     "\\t",     "\\n",     "\\u000b", "\\f",     "\\r",     "\\u000e", "\\u000f",
      "\\u0010", "\\u0011", "\\u0012", "\\u0013", "\\u0014", "\\u0015", "\\u0016", "\\u0017",
      "\\u0018", "\\u0019", "\\u001a", "\\u001b", "\\u001c", "\\u001d", "\\u001e", "\\u001f"};
  for (std::size_t i = 0; i < controls.size(); ++i) table[i] = controls[i];
  table['"'] = "\\\"";
  table['\\'] = "\\\\";
  return table;
}();

// Whether any of the eight bytes is below 0x20, a quotation mark or a backslash: a byte equal to
// zero after the subtraction or exclusive or sets its high bit in the tests below.
bool needs_escape(std::uint64_t word) {
  constexpr std::uint64_t ones = 0x0101010101010101ull;
  constexpr std::uint64_t high_bits = 0x8080808080808080ull;
  const auto has_below = [&](std::uint64_t x, std::uint64_t n) { return (x - ones * n) & ~x & high_bits; };
  return (has_below(word, 0x20) | has_below(word ^ (ones * '"'), 1) | has_below(word ^ (ones * '\\'), 1)) != 0;
}

}  // namespace

void append_json_string(std::string& out, std::string_view utf8) {
  out += '"';
  std::size_t plain_from = 0;
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    // Eight plain bytes at a time; the exact byte is found one by one below.
    for (std::uint64_t word = 0; i + 8 <= utf8.size() && (std::memcpy(&word, utf8.data() + i, 8), !needs_escape(word));)
      i += 8;
    if (i == utf8.size()) break;
    const auto byte = static_cast<unsigned char>(utf8[i]);
    if (byte >= 0x80 || escapes[byte].empty()) continue;
    out.append(utf8.substr(plain_from, i - plain_from));
    out.append(escapes[byte]);
    plain_from = i + 1;
  }
  out.append(utf8.substr(plain_from));
  out += '"';
}

std::string json_string(std::string_view text) {
  if (!is_utf8(text)) return json_text(nlohmann::json(text));
  std::string written;
  written.reserve(text.size() + 2);
  append_json_string(written, text);
  return written;
}

}  // namespace norvala::util
