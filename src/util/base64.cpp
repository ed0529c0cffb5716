#include "util/base64.hpp"

#include <sodium.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>

#include <fmt/format.h>

namespace norvala::util {
namespace {

constexpr std::array<std::int8_t, 256> kSymbolValues = [] {
  std::array<std::int8_t, 256> values{};
  values.fill(-1);
  constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (std::size_t i = 0; i < alphabet.size(); ++i)
    values[static_cast<unsigned char>(alphabet[i])] = static_cast<std::int8_t>(i);
  return values;
}();

std::int32_t symbol_value(char symbol) { return kSymbolValues[static_cast<unsigned char>(symbol)]; }

struct Padding {
  std::size_t whole_groups = 0;
  std::size_t symbols = 0;  // 0, 2 or 3: the symbols of the padded last group
};

// Whether the text is canonical base64, by table; what its last group holds when it is.
std::optional<Padding> canonical_layout(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  const std::size_t padding = text.ends_with("==") ? 2 : text.ends_with('=') ? 1 : 0;
  Padding layout{text.size() / 4 - (padding != 0 ? 1 : 0), padding == 0 ? 0 : 4 - padding};
  std::int32_t all = 0;
  for (std::size_t i = 0; i < layout.whole_groups * 4; ++i) all |= symbol_value(text[i]);
  if (all < 0) return std::nullopt;
  if (layout.symbols == 0) return layout;
  const char* last = text.data() + layout.whole_groups * 4;
  const std::int32_t b = symbol_value(last[1]);
  const std::int32_t c = layout.symbols == 3 ? symbol_value(last[2]) : 0;
  if ((symbol_value(last[0]) | b | c) < 0) return std::nullopt;
  // Bits of the last symbol that no byte holds must be zero.
  if (layout.symbols == 2 ? (b & 0x0F) != 0 : (c & 0x03) != 0) return std::nullopt;
  return layout;
}

// Decodes whole groups of checked text; answers the end of the output.
char* decode_groups(const char* in, std::size_t groups, char* out) {
  for (std::size_t group = 0; group < groups; ++group, in += 4) {
    const auto value = static_cast<std::uint32_t>(symbol_value(in[0]) << 18 | symbol_value(in[1]) << 12 |
                                                  symbol_value(in[2]) << 6 | symbol_value(in[3]));
    *out++ = static_cast<char>(value >> 16);
    *out++ = static_cast<char>(value >> 8);
    *out++ = static_cast<char>(value);
  }
  return out;
}

// The bytes of a checked last padded group.
std::string_view decode_last_group(const char* in, const Padding& layout, char (&out)[2]) {
  const std::int32_t c = layout.symbols == 3 ? symbol_value(in[2]) : 0;
  const auto value = static_cast<std::uint32_t>(symbol_value(in[0]) << 18 | symbol_value(in[1]) << 12 | c << 6);
  out[0] = static_cast<char>(value >> 16);
  out[1] = static_cast<char>(value >> 8);
  return {out, layout.symbols - 1};
}

// Canonical text decoded by table, several times faster than libsodium's constant-time decoder
// (nothing decoded here is a secret: pictures, files, sealed data). Any fault gives none, and the
// careful decoder below then names it.
std::optional<std::string> decode_canonical(std::string_view text) {
  const auto layout = canonical_layout(text);
  if (!layout) return std::nullopt;
  std::string bytes;
  const std::size_t length = layout->whole_groups * 3 + (layout->symbols == 0 ? 0 : layout->symbols - 1);
  // Written once, never zeroed first: for a large file that pass over fresh memory costs as
  // much as the decoding.
  bytes.resize_and_overwrite(length, [&](char* out, std::size_t) {
    out = decode_groups(text.data(), layout->whole_groups, out);
    if (layout->symbols != 0) {
      char last[2];
      const auto tail = decode_last_group(text.data() + layout->whole_groups * 4, *layout, last);
      std::copy(tail.begin(), tail.end(), out);
    }
    return length;
  });
  return bytes;
}

}  // namespace

std::string base64_encode(std::string_view bytes) {
  std::string text(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(text.data(), text.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  text.pop_back();  // the terminating NUL
  return text;
}

Result<std::string> base64_decode(std::string_view text) {
  if (auto bytes = decode_canonical(text)) return std::move(*bytes);
  // Decoded without padding, libsodium stops at the first byte outside the alphabet ('=' too) and
  // refuses a group that cannot end there or has stray bits; the padding is checked here.
  std::string bytes(text.size() / 4 * 3 + 3, '\0');
  std::size_t length = 0;
  const char* end = nullptr;
  const int decoded =
      sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), text.data(),
                        text.size(), nullptr, &length, &end, sodium_base64_VARIANT_ORIGINAL_NO_PADDING);
  const auto symbols = static_cast<std::size_t>(end - text.data());
  const std::string_view padding = text.substr(symbols);
  if (!padding.empty() && padding.front() != '=')
    return fail(
        fmt::format("Invalid symbol {}, offset {}.", static_cast<unsigned char>(padding.front()), symbols));
  if (padding.find_first_not_of('=') != std::string_view::npos)
    return fail(fmt::format("Invalid symbol {}, offset {}.", static_cast<int>('='), symbols));
  if (symbols % 4 == 1) return fail(fmt::format("Invalid input length: {}", symbols));
  if (padding.size() != (4 - symbols % 4) % 4) return fail("Invalid padding");
  if (decoded != 0) {
    return fail(fmt::format("Invalid last symbol {}, offset {}.",
                            static_cast<unsigned char>(text[symbols - 1]), symbols - 1));
  }
  bytes.resize(length);
  return bytes;
}

bool is_base64(std::string_view text) { return canonical_layout(text).has_value(); }

Status base64_decode_pieces(std::string_view text, const std::function<Status(std::string_view)>& sink) {
  const auto layout = canonical_layout(text);
  if (!layout) {
    // The careful decoder names the fault.
    const auto careful = NORVALA_TRY(base64_decode(text));
    return sink(careful);
  }
  constexpr std::size_t kGroupsPerPiece = 1024 * 1024 / 3;
  std::string piece(kGroupsPerPiece * 3, '\0');
  for (std::size_t group = 0; group < layout->whole_groups; group += kGroupsPerPiece) {
    const std::size_t groups = std::min(kGroupsPerPiece, layout->whole_groups - group);
    const char* end = decode_groups(text.data() + group * 4, groups, piece.data());
    NORVALA_TRY_VOID(sink(std::string_view(piece.data(), static_cast<std::size_t>(end - piece.data()))));
  }
  if (layout->symbols == 0) return {};
  char last[2];
  return sink(decode_last_group(text.data() + layout->whole_groups * 4, *layout, last));
}

}  // namespace norvala::util
