#include "platform/folders.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace norvala::platform {
namespace {

constexpr std::string_view unknown_path = "unknown path";

// XDG asks to ignore a variable that is unset, empty or relative.
const char* absolute_env(const char* name) {
  const char* value = std::getenv(name);
  return value && value[0] == '/' ? value : nullptr;
}

}  // namespace

Result<std::filesystem::path> home_folder() {
  if (const char* home = absolute_env("HOME")) return std::filesystem::path(home);
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found ||
      !found->pw_dir || found->pw_dir[0] != '/') {
    return fail(std::string(unknown_path));
  }
  return std::filesystem::path(found->pw_dir);
}

Result<std::filesystem::path> data_folder() {
  if (const char* data_home = absolute_env("XDG_DATA_HOME"))
    return std::filesystem::path(data_home) / app_identifier;
  auto home = NORVALA_TRY(home_folder());
  return home / ".local" / "share" / app_identifier;
}

}  // namespace norvala::platform
