/*
 * Derives an Ed25519 key pair from a seed with libsodium, signs with it and erases it. The pair
 * sits in one heap block whose deleter clears the secret bytes, so wipe(), destruction and
 * replacement by a move all erase it in the same way. After wipe() or a move away the pointer is
 * null, and neither the public key nor a signature may be asked for.
 */
#include "policy/signing_key.hpp"

#include <sodium.h>

#include <cassert>

#include "policy/sodium_ready.hpp"

namespace norvala::policy {

// libsodium's secret key is the seed followed by the public key.
struct SigningKey::Secret {
  std::array<unsigned char, crypto_sign_SECRETKEYBYTES> secret_key{};
  PublicKey public_key{};
};

// unique_ptr calls this only for a non-null block. sodium_memzero is used because a compiler may
// drop a plain memset just before a delete.
void SigningKey::Wiper::operator()(Secret* secret) const {
  sodium_memzero(secret->secret_key.data(), secret->secret_key.size());
  delete secret;
}

SigningKey::SigningKey(std::unique_ptr<Secret, Wiper> secret) : m_secret(std::move(secret)) {}

SigningKey SigningKey::from_seed(std::span<const unsigned char, seed_size> seed) {
  static_assert(seed_size == crypto_sign_SEEDBYTES && public_key_size == crypto_sign_PUBLICKEYBYTES);
  sodium_ready();
  std::unique_ptr<Secret, Wiper> secret(new Secret);
  crypto_sign_seed_keypair(secret->public_key.data(), secret->secret_key.data(), seed.data());
  return SigningKey(std::move(secret));
}

const PublicKey& SigningKey::public_key() const {
  assert(m_secret);
  return m_secret->public_key;
}

Signature SigningKey::sign(std::string_view message) const {
  static_assert(signature_size == crypto_sign_BYTES);
  assert(m_secret);
  Signature signature{};
  crypto_sign_detached(signature.data(), nullptr, reinterpret_cast<const unsigned char*>(message.data()),
                       message.size(), m_secret->secret_key.data());
  return signature;
}

void SigningKey::wipe() { m_secret.reset(); }

}  // namespace norvala::policy
