#pragma once

#include <sodium.h>

#include <array>
#include <fstream>
#include <sstream>
#include <string>

#include "build_paths.hpp"
#include "policy/hex.hpp"
#include "policy/signing_key.hpp"

namespace norvala::policy::testing {

// The key file of the key pair made for this test program at build time; its public half is the
// program's built-in verifying key. It lives in the build folder only.
inline std::string build_key_file_text() {
  std::ifstream file(NORVALA_TEST_ADMIN_KEY, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// The 64 digits of the build's key line.
inline std::string build_key_hex() {
  std::istringstream lines(build_key_file_text());
  std::string line;
  while (std::getline(lines, line)) {
    if (line.size() == 64 && line.find_first_not_of("0123456789abcdef") == std::string::npos) return line;
  }
  return {};
}

// A well-formed key of some other key pair.
inline std::string other_key_hex() {
  std::array<unsigned char, seed_size> seed{};
  randombytes_buf(seed.data(), seed.size());
  return encode_hex(seed);
}

inline SigningKey key_from_hex(const std::string& hex) {
  std::array<unsigned char, seed_size> seed{};
  sodium_hex2bin(seed.data(), seed.size(), hex.data(), hex.size(), nullptr, nullptr, nullptr);
  return SigningKey::from_seed(seed);
}

}  // namespace norvala::policy::testing
