#include "policy/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "util/os_error.hpp"

namespace norvala::policy {
namespace {

class Descriptor {
 public:
  explicit Descriptor(int fd) : m_fd(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (m_fd >= 0) ::close(m_fd);
  }
  int get() const { return m_fd; }

 private:
  int m_fd;
};

Status write_all(int fd, std::string_view content) {
  while (!content.empty()) {
    const ssize_t written = ::write(fd, content.data(), content.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return fail(util::os_error_text(errno));
    }
    content.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

}  // namespace

Result<SecretText> read_secret_file(const std::filesystem::path& path) {
  const Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return fail(util::os_error_text(errno));
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return fail(util::os_error_text(errno));

  // Sized from the file up front; should the file grow meanwhile, the bytes move to a larger
  // buffer and the old one is zeroed, never reallocated behind our back.
  SecretText content(std::string(static_cast<std::size_t>(info.st_size > 0 ? info.st_size : 0) + 1, '\0'));
  std::size_t filled = 0;
  while (true) {
    std::string& buffer = content.text();
    if (filled == buffer.size()) {
      SecretText larger(std::string(buffer.size() * 2, '\0'));
      std::memcpy(larger.text().data(), buffer.data(), filled);
      content = std::move(larger);
      continue;
    }
    const ssize_t got = ::read(fd.get(), buffer.data() + filled, buffer.size() - filled);
    if (got < 0) {
      if (errno == EINTR) continue;
      return fail(util::os_error_text(errno));
    }
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  std::string& buffer = content.text();
  std::memset(buffer.data() + filled, 0, buffer.size() - filled);
  buffer.resize(filled);
  return content;
}

Status replace_private_file(const std::filesystem::path& path, std::string_view content) {
  std::string temporary = path.string() + ".XXXXXX";
  const Descriptor fd(::mkostemp(temporary.data(), O_CLOEXEC));
  if (fd.get() < 0) return fail(util::os_error_text(errno));
  Status written = write_all(fd.get(), content);
  if (written && ::fsync(fd.get()) != 0) written = fail(util::os_error_text(errno));
  if (written && ::rename(temporary.c_str(), path.c_str()) != 0) written = fail(util::os_error_text(errno));
  if (!written) ::unlink(temporary.c_str());
  return written;
}

Status write_file(const std::filesystem::path& path, std::string_view content) {
  const Descriptor fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (fd.get() < 0) return fail(util::os_error_text(errno));
  return write_all(fd.get(), content);
}

}  // namespace norvala::policy
