#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

namespace norvala::policy {

inline constexpr std::size_t public_key_size = 32;
using PublicKey = std::array<unsigned char, public_key_size>;

// The 64 lower-case hexadecimal digits of this build's verifying key. Defined by the one unit the
// build configures from its key option, never by the core's own sources.
std::string_view built_in_verifying_key_hex();

// The built-in key decoded and checked as a curve point each time; none when the build's text
// is not a usable key, which then matches no administrator key and no signature.
std::optional<PublicKey> policy_verifying_key();

}  // namespace norvala::policy
