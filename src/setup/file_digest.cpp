/*
 * Hashes a file block by block with libsodium's incremental SHA-256 and compares digest texts.
 */
#include "setup/file_digest.hpp"

#include <fcntl.h>
#include <sodium.h>

#include <vector>

#include "util/files.hpp"
#include "util/text.hpp"

namespace norvala::setup {

namespace {

constexpr std::size_t kDigestReadBuffer = 1 << 20;

}  // namespace

Result<std::string> file_sha256(const std::filesystem::path& path) {
  const auto file = NORVALA_TRY(util::open_regular_file(path, O_RDONLY));
  crypto_hash_sha256_state hash;
  crypto_hash_sha256_init(&hash);
  std::vector<char> buffer(kDigestReadBuffer);
  // A read of 0 bytes ends the loop, so an empty file gets the digest of empty input. Only `got`
  // bytes count, since a short read leaves older bytes behind them.
  while (const std::size_t got = NORVALA_TRY(util::read_some(file.get(), buffer))) {
    crypto_hash_sha256_update(&hash, reinterpret_cast<const unsigned char*>(buffer.data()), got);
  }
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256_final(&hash, digest);
  // sodium_bin2hex also writes a closing zero: 32 bytes need 65 characters, and pop_back leaves
  // 64.
  std::string hex(crypto_hash_sha256_BYTES * 2 + 1, '\0');
  sodium_bin2hex(hex.data(), hex.size(), digest, sizeof digest);
  hex.pop_back();
  return hex;
}

bool same_sha256(std::string_view expected, std::string_view actual_hex) {
  if (expected.starts_with("sha256:")) expected.remove_prefix(7);
  return util::equals_ascii_ignoring_case(expected, actual_hex);
}

}  // namespace norvala::setup
