#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <span>
#include <string_view>

#include "policy/verifying_key.hpp"

namespace norvala::policy {

inline constexpr std::size_t seed_size = 32;
inline constexpr std::size_t signature_size = 64;
using Signature = std::array<unsigned char, signature_size>;

// The administrator's Ed25519 key: the 32-byte seed and the key pair derived from it. The secret
// bytes live in one heap block that is never copied (moves hand the block over) and is zeroed
// when the key is wiped or destroyed.
class SigningKey {
 public:
  // The caller still owns, and wipes, its own copy of the seed.
  static SigningKey from_seed(std::span<const unsigned char, seed_size> seed);

  const PublicKey& public_key() const;
  // Deterministic Ed25519 over the message's bytes. Not after wipe().
  Signature sign(std::string_view message) const;
  // Zeroes the seed now rather than at destruction; the key is unusable afterwards.
  void wipe();

 private:
  struct Secret;
  struct Wiper {
    void operator()(Secret* secret) const;
  };
  explicit SigningKey(std::unique_ptr<Secret, Wiper> secret);

  std::unique_ptr<Secret, Wiper> m_secret;
};

}  // namespace norvala::policy
