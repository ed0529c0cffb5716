#include "util/random_token.hpp"

#include <sodium.h>

#include <cstdlib>
#include <vector>

namespace norvala::util {

std::string random_hex_token(std::size_t bytes) {
  if (sodium_init() < 0) std::abort();  // no source of randomness: no secret worth the name
  std::vector<unsigned char> random(bytes);
  randombytes_buf(random.data(), random.size());
  std::string hex(bytes * 2 + 1, '\0');
  sodium_bin2hex(hex.data(), hex.size(), random.data(), random.size());
  hex.pop_back();
  return hex;
}

}  // namespace norvala::util
