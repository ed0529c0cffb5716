#include "util/json_text.hpp"

#include <array>
#include <cstdint>
#include <cstdlib>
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

namespace {

// Follows the text the way the JSON writer lays a value out: no white space, members in byte
// order of their keys, the writer's own escapes, numbers in their shortest form.
class WrittenJsonCheck {
 public:
  explicit WrittenJsonCheck(std::string_view text) : m_text(text) {}

  bool whole() { return value(0) && m_at == m_text.size(); }

 private:
  static constexpr std::size_t kMaxDepth = 64;

  bool at(char c) const { return m_at < m_text.size() && m_text[m_at] == c; }
  bool digit() const { return m_at < m_text.size() && m_text[m_at] >= '0' && m_text[m_at] <= '9'; }
  bool take(char c) {
    if (!at(c)) return false;
    ++m_at;
    return true;
  }

  bool value(std::size_t depth) {
    if (m_at >= m_text.size() || depth > kMaxDepth) return false;
    switch (m_text[m_at]) {
      case '{': return object(depth);
      case '[': return array(depth);
      case '"': return string(nullptr);
      case 't': return word("true");
      case 'f': return word("false");
      case 'n': return word("null");
      default: return number();
    }
  }

  bool word(std::string_view expected) {
    if (m_text.substr(m_at, expected.size()) != expected) return false;
    m_at += expected.size();
    return true;
  }

  bool array(std::size_t depth) {
    ++m_at;
    if (take(']')) return true;
    do {
      if (!value(depth + 1)) return false;
    } while (take(','));
    return take(']');
  }

  bool object(std::size_t depth) {
    ++m_at;
    if (take('}')) return true;
    std::string_view previous;
    for (bool first = true;; first = false) {
      std::string_view key;
      if (!at('"') || !string(&key) || (!first && !(previous < key)) || !take(':') || !value(depth + 1)) return false;
      previous = key;
      if (!take(',')) return take('}');
    }
  }

  // A key is taken only without escapes, so that its bytes are the ones compared.
  bool string(std::string_view* key) {
    const std::size_t start = ++m_at;
    for (; m_at < m_text.size(); ++m_at) {
      const auto byte = static_cast<unsigned char>(m_text[m_at]);
      if (byte == '"') {
        if (key != nullptr) *key = m_text.substr(start, m_at - start);
        ++m_at;
        return true;
      }
      if (byte < 0x20) return false;
      if (byte != '\\') continue;
      if (key != nullptr || ++m_at == m_text.size()) return false;
      const char escaped = m_text[m_at];
      if (std::string_view("\"\\bfnrt").contains(escaped)) continue;
      // The writer spells only the control characters without a short escape this way.
      if (escaped != 'u' || m_at + 5 > m_text.size()) return false;
      const std::string_view code = m_text.substr(m_at + 1, 4);
      const auto expected = escapes[static_cast<std::size_t>(std::strtol(std::string(code).c_str(), nullptr, 16)) & 0x7F];
      if (!code.starts_with("00") || expected != std::string("\\u").append(code)) return false;
      m_at += 4;
    }
    return false;
  }

  // Integers of up to 18 digits, and fractions of up to 15 significant digits written without an
  // exponent and without trailing zeros: the shortest form the writer gives their values.
  bool number() {
    const bool negative = take('-');
    const std::size_t int_start = m_at;
    if (!digit() || (at('0') && m_at + 1 < m_text.size() && m_text[m_at + 1] >= '0' && m_text[m_at + 1] <= '9'))
      return false;
    while (digit()) ++m_at;
    const std::size_t int_digits = m_at - int_start;
    const bool int_zero = m_text[int_start] == '0';
    if (at('e') || at('E')) return false;
    if (!take('.')) return !(negative && int_zero) && int_digits <= 18;
    const std::size_t frac_start = m_at;
    while (digit()) ++m_at;
    const std::string_view fraction = m_text.substr(frac_start, m_at - frac_start);
    if (fraction.empty() || at('e') || at('E')) return false;
    if (fraction.ends_with('0')) return fraction == "0" && !(negative && int_zero) && int_digits <= 15;
    const std::size_t leading_zeros = int_zero ? fraction.find_first_not_of('0') : 0;
    const std::size_t significant = (int_zero ? 0 : int_digits) + fraction.size() - leading_zeros;
    return int_digits <= 15 && significant <= 15 && leading_zeros <= 3;
  }

  std::string_view m_text;
  std::size_t m_at = 0;
};

}  // namespace

bool is_written_json(std::string_view text) { return is_utf8(text) && WrittenJsonCheck(text).whole(); }

std::string json_string(std::string_view text) {
  if (!is_utf8(text)) return json_text(nlohmann::json(text));
  std::string written;
  // Room for a two-byte escape every eight bytes: a long text of lines (a diff, a file) is then
  // written without moving it, which would copy it and touch twice its pages.
  written.reserve(text.size() + text.size() / 8 + 2);
  append_json_string(written, text);
  return written;
}

}  // namespace norvala::util
