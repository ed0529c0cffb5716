#include "util/base64.hpp"

#include <sodium.h>

#include <fmt/format.h>

namespace norvala::util {

std::string base64_encode(std::string_view bytes) {
  std::string text(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(text.data(), text.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  text.pop_back();  // the terminating NUL
  return text;
}

Result<std::string> base64_decode(std::string_view text) {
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

}  // namespace norvala::util
