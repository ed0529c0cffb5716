/*
 * Decodes the build's hex key and gives it out only when it has the full length and is a valid
 * Ed25519 point.
 */
#include "policy/verifying_key.hpp"

#include <sodium.h>

#include "policy/sodium_ready.hpp"

namespace norvala::policy {

std::optional<PublicKey> policy_verifying_key() {
  if (!sodium_ready()) return std::nullopt;
  const std::string_view hex = built_in_verifying_key_hex();
  PublicKey key{};
  std::size_t decoded = 0;
  const char* end = nullptr;
  // Given an end pointer, sodium_hex2bin may stop at a foreign character and still answer 0, so
  // the count and the end are compared too.
  if (sodium_hex2bin(key.data(), key.size(), hex.data(), hex.size(), nullptr, &decoded, &end) != 0 ||
      decoded != key.size() || end != hex.data() + hex.size()) {
    return std::nullopt;
  }
  if (crypto_core_ed25519_is_valid_point(key.data()) != 1) return std::nullopt;
  return key;
}

}  // namespace norvala::policy
