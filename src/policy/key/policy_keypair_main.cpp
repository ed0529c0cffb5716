// Makes an administrator key pair for one build of the program.
//
//   norvala-policy-keypair PRIVATE_FILE [PUBLIC_FILE]
//
// The private half goes to PRIVATE_FILE (created new, mode 0600, in the key-file form the program
// imports); the public half, 64 lower-case hexadecimal digits, is printed and, when asked, written
// to PUBLIC_FILE for the build option NORVALA_POLICY_PUBLIC_KEY.
#include <fcntl.h>
#include <sodium.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

bool write_all(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool write_new_file(const char* path, const std::string& text, mode_t mode) {
  const int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) {
    std::fprintf(stderr, "%s: %s\n", path, std::strerror(errno));
    return false;
  }
  const bool written = write_all(fd, text) && ::fsync(fd) == 0;
  const int saved = errno;
  ::close(fd);
  if (!written) {
    std::fprintf(stderr, "%s: %s\n", path, std::strerror(saved));
    ::unlink(path);
  }
  return written;
}

std::string to_hex(const unsigned char* bytes, std::size_t size) {
  std::string hex(size * 2 + 1, '\0');
  sodium_bin2hex(hex.data(), hex.size(), bytes, size);
  hex.pop_back();
  return hex;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: %s PRIVATE_FILE [PUBLIC_FILE]\n", argv[0]);
    return 2;
  }
  if (sodium_init() < 0) {
    std::fprintf(stderr, "libsodium could not start\n");
    return 1;
  }

  std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> public_key{};
  std::array<unsigned char, crypto_sign_SECRETKEYBYTES> secret_key{};
  crypto_sign_keypair(public_key.data(), secret_key.data());

  // The secret key is the 32-byte seed followed by the public key; the key file holds the seed.
  // Sized up front so that no reallocation leaves a stray copy of the seed's digits behind.
  std::string key_file = "# Norvala administrator key. Keep it secret; import it in the settings.\n";
  key_file.reserve(key_file.size() + crypto_sign_SEEDBYTES * 2 + 1);
  std::string seed_hex = to_hex(secret_key.data(), crypto_sign_SEEDBYTES);
  key_file += seed_hex;
  key_file += '\n';
  sodium_memzero(seed_hex.data(), seed_hex.size());
  sodium_memzero(secret_key.data(), secret_key.size());
  const bool private_written = write_new_file(argv[1], key_file, 0600);
  sodium_memzero(key_file.data(), key_file.size());
  if (!private_written) return 1;

  std::string public_hex = to_hex(public_key.data(), public_key.size());
  if (argc == 3) {
    std::string public_line = public_hex + "\n";
    if (!write_new_file(argv[2], public_line, 0644)) return 1;
  }
  std::printf("%s\n", public_hex.c_str());
  return 0;
}
