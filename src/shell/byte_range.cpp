/*
 * Turns a Range header into the bytes to send, with both ends held inside the body. A header it
 * cannot parse falls back to the whole body; a well-formed one that reaches no byte is
 * unsatisfiable.
 */
#include "shell/byte_range.hpp"

#include <algorithm>
#include <charconv>
#include <optional>
#include <system_error>

namespace norvala::shell {
namespace {

// The whole text must be digits: a sign, a trailing character or a number past 64 bits gives
// nullopt.
std::optional<std::uint64_t> range_number(std::string_view digits) {
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (digits.empty() || error != std::errc{} || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

}  // namespace

RangeAsk read_range(std::string_view header, std::uint64_t size) {
  constexpr std::string_view unit = "bytes=";
  const RangeAsk whole{};
  const RangeAsk none{RangeAsk::Kind::unsatisfiable, {}};
  if (!header.starts_with(unit) || header.find(',') != std::string_view::npos) return whole;
  header.remove_prefix(unit.size());
  const auto dash = header.find('-');
  if (dash == std::string_view::npos) return whole;
  const auto first_text = header.substr(0, dash);
  const auto last_text = header.substr(dash + 1);
  if (first_text.empty()) {
    const auto suffix = range_number(last_text);
    if (!suffix) return whole;
    if (*suffix == 0 || size == 0) return none;
    // Of 1000 bytes, "-200" gives 800 to 999, and "-5000" is cut to 0 to 999.
    return {RangeAsk::Kind::part, {size - std::min(*suffix, size), size - 1}};
  }
  const auto first = range_number(first_text);
  if (!first) return whole;
  std::optional<std::uint64_t> last;
  if (!last_text.empty()) {
    last = range_number(last_text);
    if (!last || *last < *first) return whole;
  }
  // Also catches an empty body, so size - 1 below cannot wrap. Of 1000 bytes, "900-5000" becomes
  // 900 to 999.
  if (*first >= size) return none;
  return {RangeAsk::Kind::part, {*first, std::min(last.value_or(size - 1), size - 1)}};
}

}  // namespace norvala::shell
