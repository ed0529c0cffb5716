#include "util/json_reader.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstring>
#include <exception>
#include <optional>
#include <utility>

#include "util/text.hpp"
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

// nlohmann's lexer takes a string three calls a byte, which makes a request carrying two files
// cost many times the work done on them. Long string values are therefore read here ahead of
// it, a word at a time, and handed to it emptied; anything this reader does not take as a
// well-formed string is left to the library, whose errors stay the ones the caller sees.
constexpr std::size_t kLiftedFrom = 128;

// A high bit set in the byte of each of the eight that is below 0x20, a quotation mark or a
// backslash; the lowest set bit always marks such a byte (bytes above it may be marked falsely).
std::uint64_t special_bytes(std::uint64_t word) {
  static_assert(std::endian::native == std::endian::little, "the first byte of a word is its lowest");
  constexpr std::uint64_t ones = 0x0101010101010101ull;
  constexpr std::uint64_t high_bits = 0x8080808080808080ull;
  const auto below = [&](std::uint64_t x, std::uint64_t n) { return (x - ones * n) & ~x & high_bits; };
  return below(word, 0x20) | below(word ^ (ones * '"'), 1) | below(word ^ (ones * '\\'), 1);
}

std::optional<unsigned> hex4(std::string_view text, std::size_t at) {
  if (at + 4 > text.size()) return std::nullopt;
  unsigned value = 0;
  for (std::size_t i = at; i < at + 4; ++i) {
    const char c = text[i];
    unsigned digit = 0;
    if (c >= '0' && c <= '9') digit = static_cast<unsigned>(c - '0');
    else if (c >= 'a' && c <= 'f') digit = static_cast<unsigned>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F') digit = static_cast<unsigned>(c - 'A' + 10);
    else return std::nullopt;
    value = value * 16 + digit;
  }
  return value;
}

// The escape at `at` (just past its backslash) written at `out`, which moves past it: the place
// after it, or none where the library would refuse it. No escape is shorter than what it stands
// for.
std::optional<std::size_t> unescape(std::string_view text, std::size_t at, char*& out) {
  if (at >= text.size()) return std::nullopt;
  switch (text[at]) {
    case '"': *out++ = '"'; return at + 1;
    case '\\': *out++ = '\\'; return at + 1;
    case '/': *out++ = '/'; return at + 1;
    case 'b': *out++ = '\b'; return at + 1;
    case 'f': *out++ = '\f'; return at + 1;
    case 'n': *out++ = '\n'; return at + 1;
    case 'r': *out++ = '\r'; return at + 1;
    case 't': *out++ = '\t'; return at + 1;
    case 'u': break;
    default: return std::nullopt;
  }
  const auto code = hex4(text, at + 1);
  if (!code || (*code >= 0xDC00 && *code <= 0xDFFF)) return std::nullopt;
  std::string bytes;
  std::size_t next = at + 5;
  if (*code < 0xD800 || *code > 0xDBFF) {
    append_utf8(bytes, *code);
  } else {
    if (text.substr(at + 5, 2) != "\\u") return std::nullopt;
    const auto low = hex4(text, at + 7);
    if (!low || *low < 0xDC00 || *low > 0xDFFF) return std::nullopt;
    append_utf8(bytes, 0x10000 + ((*code - 0xD800) << 10) + (*low - 0xDC00));
    next = at + 11;
  }
  out = std::copy(bytes.begin(), bytes.end(), out);
  return next;
}

// Sixteen bytes, compared all at once (SSE2 on x86-64, NEON on ARM).
using Bytes16 = unsigned char __attribute__((vector_size(16)));
constexpr std::size_t kVectorBytes = sizeof(Bytes16);

// The first of sixteen byte marks (0xFF or 0) that is set, or none.
std::optional<std::size_t> first_marked(Bytes16 marks) {
  std::uint64_t low = 0;
  std::uint64_t high = 0;
  std::memcpy(&low, &marks, 8);
  std::memcpy(&high, reinterpret_cast<const char*>(&marks) + 8, 8);
  if (low != 0) return static_cast<std::size_t>(std::countr_zero(low)) / 8;
  if (high != 0) return 8 + static_cast<std::size_t>(std::countr_zero(high)) / 8;
  return std::nullopt;
}

// The escaped string from `at` decoded into `out`, which has room for it and sixteen bytes more:
// the place after its closing mark and the end of what was written, or none where the library
// would not take it. Plain bytes are copied sixteen at a time while they are looked at, so a
// run between two escapes (a line of a file) costs a few steps and no call.
std::optional<std::pair<std::size_t, char*>> decode_escaped(std::string_view text, std::size_t at,
                                                            char* out) {
  for (;;) {
    std::size_t end = at;
    // The bytes of the run or-ed together: a high bit set says it is not plain ASCII (bytes
    // after the run may be counted in; they are looked at again in their own run).
    Bytes16 bits{};
    for (; end + kVectorBytes <= text.size(); end += kVectorBytes) {
      Bytes16 bytes;
      std::memcpy(&bytes, text.data() + end, kVectorBytes);
      std::memcpy(out + (end - at), &bytes, kVectorBytes);
      bits |= bytes;
      const auto special =
          first_marked(reinterpret_cast<Bytes16>((bytes == '"') | (bytes == '\\') | (bytes < 0x20)));
      if (special) {
        end += *special;
        break;
      }
    }
    if (end + kVectorBytes > text.size()) {
      for (; end < text.size() && static_cast<unsigned char>(text[end]) >= 0x20 && text[end] != '"' &&
             text[end] != '\\';
           ++end) {
        out[end - at] = text[end];
        bits[0] |= static_cast<unsigned char>(text[end]);
      }
    }
    if (end == text.size()) return std::nullopt;
    // A run ends at an ASCII byte, so no well-formed sequence is ever cut in two.
    if (first_marked(reinterpret_cast<Bytes16>(bits >= 0x80)) && !is_utf8(text.substr(at, end - at)))
      return std::nullopt;
    out += end - at;
    if (text[end] == '"') return std::pair{end + 1, out};
    if (text[end] != '\\') return std::nullopt;
    const auto next = unescape(text, end + 1, out);
    if (!next) return std::nullopt;
    at = *next;
  }
}

}  // namespace

std::optional<std::size_t> read_json_string(std::string_view text, std::size_t at, std::string& out) {
  constexpr std::uint64_t high_bits = 0x8080808080808080ull;
  // Most strings hold no escape: up to the first mark, checked a word at a time and taken whole.
  const std::size_t first_mark = text.find('"', at);
  if (first_mark == std::string_view::npos) return std::nullopt;
  std::size_t plain = at;
  // The bytes passed over or-ed together: without a high bit the text is ASCII, so UTF-8.
  std::uint64_t seen = 0;
  for (std::uint64_t word = 0; plain + 8 <= first_mark && (std::memcpy(&word, text.data() + plain, 8), special_bytes(word) == 0);) {
    seen |= word;
    plain += 8;
  }
  for (; plain < first_mark && static_cast<unsigned char>(text[plain]) >= 0x20 && text[plain] != '\\'; ++plain)
    seen |= static_cast<unsigned char>(text[plain]);
  if (plain == first_mark) {
    const std::string_view body = text.substr(at, first_mark - at);
    if ((seen & high_bits) != 0 && !is_utf8(body)) return std::nullopt;
    out.append(body);
    return first_mark + 1;
  }
  // The first mark not escaped bounds the decoded length, so the value is written in place.
  std::size_t bound = std::string_view::npos;
  for (std::size_t quote = first_mark; quote != std::string_view::npos; quote = text.find('"', quote + 1)) {
    std::size_t slashes = 0;
    while (quote - slashes > at && text[quote - slashes - 1] == '\\') ++slashes;
    if (slashes % 2 == 0) {
      bound = quote - at;
      break;
    }
  }
  // Without one the string never ends.
  if (bound == std::string_view::npos) return std::nullopt;
  std::optional<std::size_t> after;
  // What `out` holds stays in front. (libstdc++ 12 may pass a larger size than asked for.)
  const std::size_t kept = out.size();
  out.resize_and_overwrite(kept + bound + kVectorBytes, [&](char* bytes, std::size_t) {
    const auto decoded = decode_escaped(text, at, bytes + kept);
    if (!decoded) return kept;
    after = decoded->first;
    return static_cast<std::size_t>(decoded->second - bytes);
  });
  return after;
}

namespace {

// The text with each long string value emptied, and those values in the order they come.
struct Lifted {
  std::string text;
  std::vector<std::string> values;
  // The place of each among all the string values (not names) of the document.
  std::vector<std::size_t> ordinals;
};

std::optional<Lifted> lift_long_strings(std::string_view text) {
  if (text.size() < kLiftedFrom) return std::nullopt;
  Lifted lifted;
  std::size_t copied = 0;
  std::size_t ordinal = 0;
  for (std::size_t at = text.find('"'); at != std::string_view::npos; at = text.find('"', at)) {
    std::string value;
    const auto end = read_json_string(text, at + 1, value);
    if (!end) return std::nullopt;
    const std::size_t after = text.find_first_not_of(" \t\n\r", *end);
    const bool is_name = after != std::string_view::npos && text[after] == ':';
    if (!is_name && *end - at >= kLiftedFrom) {
      lifted.text.append(text.substr(copied, at - copied));
      lifted.text += "\"\"";
      copied = *end;
      lifted.values.push_back(std::move(value));
      lifted.ordinals.push_back(ordinal);
    }
    if (!is_name) ++ordinal;
    at = *end;
  }
  if (lifted.values.empty()) return std::nullopt;
  lifted.text.append(text.substr(copied));
  return lifted;
}

// Builds the document while it is read and stops at the first level too deep.
class DepthLimitedReader {
 public:
  DepthLimitedReader() = default;
  explicit DepthLimitedReader(Lifted* lifted) : m_lifted(lifted) {}

  bool null() { return m_builder.null(); }
  bool boolean(bool value) { return m_builder.boolean(value); }
  bool number_integer(std::int64_t value) { return m_builder.number_integer(value); }
  bool number_unsigned(std::uint64_t value) { return m_builder.number_unsigned(value); }
  bool number_float(double value, const std::string& text) { return m_builder.number_float(value, text); }
  bool string(std::string& value) {
    const std::size_t ordinal = m_strings++;
    if (m_lifted != nullptr && m_next_lifted < m_lifted->ordinals.size() && m_lifted->ordinals[m_next_lifted] == ordinal)
      return m_builder.string(m_lifted->values[m_next_lifted++]);
    return m_builder.string(value);
  }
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
  Lifted* m_lifted = nullptr;
  std::size_t m_strings = 0;
  std::size_t m_next_lifted = 0;
  std::size_t m_depth = 0;
  std::optional<std::string> m_error;
};

}  // namespace

Result<Json> parse_json(std::string_view text) {
  if (DepthLimitedReader reader; read_plain_json(text, reader)) return reader.result(true);
  if (auto lifted = lift_long_strings(text)) {
    DepthLimitedReader reader(&*lifted);
    if (Json::sax_parse(lifted->text.begin(), lifted->text.end(), &reader)) return reader.result(true);
  }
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
