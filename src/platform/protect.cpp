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
  KeyBytes(const KeyBytes&) = delete;
  KeyBytes& operator=(const KeyBytes&) = delete;
  ~KeyBytes() { sodium_memzero(bytes.data(), bytes.size()); }
};

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : m_fd(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() {
    if (m_fd >= 0) ::close(m_fd);
  }
  int get() const { return m_fd; }

 private:
  int m_fd;
};

Status start_sodium() {
  if (sodium_init() < 0) return fail("Не удалось запустить библиотеку шифрования libsodium");
  return {};
}

Result<std::filesystem::path> home_dir() {
  if (const char* home = std::getenv("HOME"); home && *home) return std::filesystem::path(home);
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir) {
    return std::filesystem::path(found->pw_dir);
  }
  return fail("Не найдена домашняя папка пользователя");
}

Result<std::filesystem::path> config_dir() {
  // A relative value is not a valid XDG base folder and is ignored, as the XDG rules say.
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/') return std::filesystem::path(xdg);
  auto home = home_dir();
  if (!home) return fail(home.error());
  return *home / ".config";
}

std::string damaged_key(const std::filesystem::path& file) {
  return fmt::format("Ключ защиты данных повреждён: {}", file.string());
}

// True when the key was read, false when there is no key file yet.
Result<bool> read_key(const std::filesystem::path& file, KeyBytes& key) {
  FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) {
    const int error = errno;
    if (error == ENOENT) return false;
    return fail(
        fmt::format("Не удалось прочитать ключ защиты данных {}: {}", file.string(), os_error_text(error)));
  }
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) ||
      info.st_size != static_cast<off_t>(key_size)) {
    return fail(damaged_key(file));
  }
  std::size_t done = 0;
  while (done < key_size) {
    const ssize_t n = ::read(fd.get(), key.bytes.data() + done, key_size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return fail(damaged_key(file));
    done += static_cast<std::size_t>(n);
  }
  return true;
}

Status write_all(int fd, const unsigned char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int error = errno;
      return fail(os_error_text(error));
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return {};
}

Status make_private_dir(const std::filesystem::path& dir) {
  std::error_code error;
  std::filesystem::create_directories(dir.parent_path(), error);
  if (error)
    return fail(fmt::format("Не удалось создать папку {}: {}", dir.parent_path().string(),
                            os_error_text(error.value())));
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
  if (auto made = make_private_dir(dir); !made) return made;
  randombytes_buf(key.bytes.data(), key.bytes.size());

  std::string temp = (dir / fmt::format("{}.XXXXXX", key_file_name)).string();
  auto creation_error = [&](const std::string& reason) {
    return fail(fmt::format("Не удалось создать ключ защиты данных {}: {}", file.string(), reason));
  };
  {
    FileDescriptor fd(::mkostemp(temp.data(), O_CLOEXEC));  // mode 0600
    if (fd.get() < 0) return creation_error(os_error_text(errno));
    auto written = write_all(fd.get(), key.bytes.data(), key.bytes.size());
    if (written && ::fsync(fd.get()) != 0) written = fail(os_error_text(errno));
    if (!written) {
      ::unlink(temp.c_str());
      return creation_error(written.error());
    }
  }
  const int linked = ::link(temp.c_str(), file.c_str());
  const int link_errno = errno;
  ::unlink(temp.c_str());
  if (linked != 0) {
    if (link_errno != EEXIST) return creation_error(os_error_text(link_errno));
    auto read = read_key(file, key);
    if (!read) return fail(read.error());
    if (!*read) return creation_error(os_error_text(ENOENT));
    return {};
  }
  FileDescriptor dir_fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir_fd.get() >= 0) ::fsync(dir_fd.get());
  return {};
}

Status load_or_create_key(KeyBytes& key) {
  auto dir = protect_key_dir();
  if (!dir) return fail(dir.error());
  const auto file = *dir / key_file_name;
  auto read = read_key(file, key);
  if (!read) return fail(read.error());
  if (*read) return {};
  return create_key(*dir, file, key);
}

std::string to_base64(const unsigned char* data, std::size_t size) {
  std::string text(sodium_base64_ENCODED_LEN(size, sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(text.data(), text.size(), data, size, sodium_base64_VARIANT_ORIGINAL);
  text.pop_back();  // the terminating NUL
  return text;
}

std::optional<std::vector<unsigned char>> from_base64(std::string_view text) {
  std::vector<unsigned char> bytes(text.size() / 4 * 3 + 3);
  std::size_t size = 0;
  if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &size, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0) {
    return std::nullopt;
  }
  bytes.resize(size);
  return bytes;
}

}  // namespace

Result<std::filesystem::path> protect_key_dir() {
  auto config = config_dir();
  if (!config) return fail(config.error());
  return *config / app_folder;
}

bool is_protected(std::string_view text) { return text.starts_with(protected_marker); }

Result<std::string> protect_text(std::string_view clear) {
  if (auto started = start_sodium(); !started) return fail(started.error());
  KeyBytes key;
  if (auto loaded = load_or_create_key(key); !loaded) return fail(loaded.error());

  std::vector<unsigned char> sealed(nonce_size + mac_size + clear.size());
  randombytes_buf(sealed.data(), nonce_size);
  crypto_secretbox_easy(sealed.data() + nonce_size, reinterpret_cast<const unsigned char*>(clear.data()),
                        clear.size(), sealed.data(), key.bytes.data());
  return std::string(protected_marker) + to_base64(sealed.data(), sealed.size());
}

std::optional<std::string> unprotect_text(std::string_view stored) {
  if (!is_protected(stored)) return std::nullopt;
  if (!start_sodium()) return std::nullopt;
  const auto sealed = from_base64(stored.substr(protected_marker.size()));
  if (!sealed || sealed->size() < nonce_size + mac_size) return std::nullopt;

  auto dir = protect_key_dir();
  if (!dir) return std::nullopt;
  KeyBytes key;
  auto read = read_key(*dir / key_file_name, key);
  if (!read || !*read) return std::nullopt;

  std::string clear(sealed->size() - nonce_size - mac_size, '\0');
  if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(clear.data()), sealed->data() + nonce_size,
                                 sealed->size() - nonce_size, sealed->data(), key.bytes.data()) != 0) {
    return std::nullopt;
  }
  return clear;
}

}  // namespace norvala::platform
