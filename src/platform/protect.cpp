/*
 * Seals short texts with a secret key kept in a file under the user's configuration folder, and
 * opens them again. Both directions resolve the same folder and read the same key file, but
 * sealing creates a missing key while opening gives up. A call that needs the key reads it from
 * disk and holds it in a local KeyBytes, so no key stays in memory between calls. Both start
 * libsodium before using its random source or cipher.
 */
#include "platform/protect.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "util/base64.hpp"
#include "util/files.hpp"
#include "util/os_error.hpp"

namespace norvala::platform {
namespace {

using util::os_error_text;

constexpr std::string_view protected_marker =
    "\x01"
    "protected:v1:";
constexpr std::string_view app_folder = "app.norvala.desktop";
constexpr std::string_view key_file_name = "data-protection.key";
constexpr std::size_t key_size = crypto_secretbox_KEYBYTES;
constexpr std::size_t nonce_size = crypto_secretbox_NONCEBYTES;
constexpr std::size_t mac_size = crypto_secretbox_MACBYTES;

// Key bytes never outlive their use.
struct KeyBytes {
  std::array<unsigned char, key_size> bytes{};
  KeyBytes() = default;
  // Without copies there is one buffer to wipe, so functions fill a caller's KeyBytes by
  // reference.
  KeyBytes(const KeyBytes&) = delete;
  KeyBytes& operator=(const KeyBytes&) = delete;
  ~KeyBytes() { sodium_memzero(bytes.data(), bytes.size()); }
};

Status start_sodium() {
  // sodium_init returns 1 when the library is already running, so only a negative result is a
  // failure and repeated calls are fine.
  if (sodium_init() < 0) return fail("Не удалось запустить библиотеку шифрования libsodium");
  return {};
}

Result<std::filesystem::path> home_dir() {
  if (const char* home = std::getenv("HOME"); home && *home) return std::filesystem::path(home);
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  // getpwuid_r returns 0 with a null `found` when the user has no entry, so both are checked.
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir) {
    return std::filesystem::path(found->pw_dir);
  }
  return fail("Не найдена домашняя папка пользователя");
}

Result<std::filesystem::path> config_dir() {
  // A relative value is not a valid XDG base folder and is ignored, as the XDG rules say.
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/') return std::filesystem::path(xdg);
  auto home = NORVALA_TRY(home_dir());
  return home / ".config";
}

std::string damaged_key(const std::filesystem::path& file) {
  return fmt::format("Ключ защиты данных повреждён: {}", file.string());
}

// True when the key was read, false when there is no key file yet.
Result<bool> read_key(const std::filesystem::path& file, KeyBytes& key) {
  auto opened = util::open_file_if_exists(file, O_RDONLY);
  if (!opened) {
    return fail(fmt::format("Не удалось прочитать ключ защиты данных {}: {}", file.string(), opened.error()));
  }
  // Only a missing file gives false and lets load_or_create_key make a key. A damaged one is an
  // error, since replacing it would leave texts sealed earlier unopenable.
  if (!*opened) return false;
  const util::UniqueFd& fd = **opened;
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) ||
      info.st_size != static_cast<off_t>(key_size)) {
    return fail(damaged_key(file));
  }
  auto read =
      util::read_full(fd.get(), std::span(reinterpret_cast<char*>(key.bytes.data()), key.bytes.size()));
  if (!read || *read != key_size) return fail(damaged_key(file));
  return true;
}

Status make_private_dir(const std::filesystem::path& dir) {
  std::error_code error;
  std::filesystem::create_directories(dir.parent_path(), error);
  if (error)
    return fail(fmt::format("Не удалось создать папку {}: {}", dir.parent_path().string(),
                            os_error_text(error.value())));
  // Only this last folder gets mode 0700, from the moment it exists; one that is already there is
  // accepted with its mode unchanged.
  if (::mkdir(dir.c_str(), 0700) != 0) {
    const int error = errno;
    if (error != EEXIST)
      return fail(fmt::format("Не удалось создать папку {}: {}", dir.string(), os_error_text(error)));
  }
  return {};
}

// The key is written whole under a private temporary name and then linked to its final name,
// which fails when the name exists. So a reader never sees a half-written key, and when two
// processes create a key at once, both end up using the one that was linked first.
Status create_key(const std::filesystem::path& dir, const std::filesystem::path& file, KeyBytes& key) {
  NORVALA_TRY_VOID(make_private_dir(dir));
  randombytes_buf(key.bytes.data(), key.bytes.size());

  auto creation_error = [&](const std::string& reason) {
    return fail(fmt::format("Не удалось создать ключ защиты данных {}: {}", file.string(), reason));
  };
  const std::string_view bytes(reinterpret_cast<const char*>(key.bytes.data()), key.bytes.size());
  auto temp = util::write_private_temp_file(dir / fmt::format("{}.", key_file_name), bytes, util::Sync::yes);
  if (!temp) return creation_error(temp.error());
  const int linked = ::link(temp->c_str(), file.c_str());
  // Saved at once, because the unlink below may overwrite errno.
  const int link_errno = errno;
  ::unlink(temp->c_str());
  if (linked != 0) {
    if (link_errno != EEXIST) return creation_error(os_error_text(link_errno));
    // Another process linked its key first: its bytes replace the random ones in `key`, so the
    // caller seals with the key that is on disk.
    auto read = NORVALA_TRY(read_key(file, key));
    if (!read) return creation_error(os_error_text(ENOENT));
    return {};
  }
  // Flushes the folder entry so the new name survives a crash; a failure here does not fail the
  // call.
  if (auto dir_fd = util::open_file(dir, O_RDONLY | O_DIRECTORY)) ::fsync(dir_fd->get());
  return {};
}

Status load_or_create_key(KeyBytes& key) {
  auto dir = NORVALA_TRY(protect_key_dir());
  const auto file = dir / key_file_name;
  auto read = NORVALA_TRY(read_key(file, key));
  if (read) return {};
  return create_key(dir, file, key);
}

}  // namespace

Result<std::filesystem::path> protect_key_dir() {
  auto config = NORVALA_TRY(config_dir());
  return config / app_folder;
}

bool is_protected(std::string_view text) { return text.starts_with(protected_marker); }

Result<std::string> protect_text(std::string_view clear) {
  NORVALA_TRY_VOID(start_sodium());
  KeyBytes key;
  NORVALA_TRY_VOID(load_or_create_key(key));

  // Layout is nonce, then MAC, then ciphertext as long as the clear text: 5 clear bytes make 24 +
  // 16 + 5 = 45 sealed bytes.
  std::vector<unsigned char> sealed(nonce_size + mac_size + clear.size());
  // A fresh nonce each time, as secretbox must not reuse one under the same key; equal texts
  // therefore give different results.
  randombytes_buf(sealed.data(), nonce_size);
  crypto_secretbox_easy(sealed.data() + nonce_size, reinterpret_cast<const unsigned char*>(clear.data()),
                        clear.size(), sealed.data(), key.bytes.data());
  return std::string(protected_marker) +
         util::base64_encode(std::string_view(reinterpret_cast<const char*>(sealed.data()), sealed.size()));
}

std::optional<std::string> unprotect_text(std::string_view stored) {
  if (!is_protected(stored)) return std::nullopt;
  if (!start_sodium()) return std::nullopt;
  const auto decoded = util::base64_decode(stored.substr(protected_marker.size()));
  // The length check also keeps the subtractions below from wrapping around; exactly 40 bytes is
  // valid and opens to an empty text.
  if (!decoded || decoded->size() < nonce_size + mac_size) return std::nullopt;
  const auto* sealed = reinterpret_cast<const unsigned char*>(decoded->data());

  auto dir = protect_key_dir();
  if (!dir) return std::nullopt;
  KeyBytes key;
  // Reads the key directly instead of through load_or_create_key, since a newly made key could not
  // open an existing text.
  auto read = read_key(*dir / key_file_name, key);
  if (!read || !*read) return std::nullopt;

  std::string clear(decoded->size() - nonce_size - mac_size, '\0');
  // The length passed covers MAC and ciphertext. The MAC is verified before decryption, so altered
  // bytes or another key end in nullopt, not in garbled text.
  if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(clear.data()), sealed + nonce_size,
                                 decoded->size() - nonce_size, sealed, key.bytes.data()) != 0) {
    return std::nullopt;
  }
  return clear;
}

}  // namespace norvala::platform
