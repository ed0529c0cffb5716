/*
 * Works out where the user's home, data and document folders are and turns typed paths into full
 * ones. The environment is asked first, then the user database for the home folder or
 * user-dirs.dirs for the named folders, then a fixed default. home_folder() reports failure, while
 * user_home_dir() replaces it with "/", so the functions built on the latter always have a path to
 * return. Nothing is cached: each call looks at the environment and the files again.
 */
#include "platform/folders.hpp"

#include <pwd.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <fstream>
#include <string>
#include <optional>
#include <vector>

#include "util/text.hpp"

namespace norvala::platform {
namespace {

constexpr std::string_view unknown_path = "unknown path";

// XDG asks to ignore a variable that is unset, empty or relative.
const char* absolute_env(const char* name) {
  const char* value = std::getenv(name);
  return value && value[0] == '/' ? value : nullptr;
}

struct UserFolderName {
  std::string_view key;
  std::string_view fallback;
};

// Indexed by the numeric value of UserFolder, so the rows must stay in the order of that
// enumeration.
constexpr std::array<UserFolderName, 6> user_folder_names = {{
    {"XDG_DESKTOP_DIR", "Desktop"},
    {"XDG_DOCUMENTS_DIR", "Documents"},
    {"XDG_DOWNLOAD_DIR", "Downloads"},
    {"XDG_PICTURES_DIR", "Pictures"},
    {"XDG_MUSIC_DIR", "Music"},
    {"XDG_VIDEOS_DIR", "Videos"},
}};

std::filesystem::path user_dirs_file(const std::filesystem::path& home) {
  if (const char* config = absolute_env("XDG_CONFIG_HOME")) return std::filesystem::path(config) / "user-dirs.dirs";
  return home / ".config" / "user-dirs.dirs";
}

// The value of `KEY="$HOME/Name"` or `KEY="/abs/path"`, as xdg-user-dirs writes it; nothing for
// any other form (the file is shell syntax, but only these two forms are meant to appear).
std::optional<std::filesystem::path> user_dirs_entry(const std::filesystem::path& home, std::string_view key) {
  std::ifstream file(user_dirs_file(home));
  std::string line;
  while (std::getline(file, line)) {
    std::string_view view = util::trim_whitespace(line);
    if (!view.starts_with(key)) continue;
    view.remove_prefix(key.size());
    // The length test matters for a value that is a lone quote: it would pass as both the opening
    // and the closing one.
    if (!view.starts_with("=\"") || !view.ends_with('"') || view.size() < 3) continue;
    // Drops the equals sign and both quotes: ="$HOME/Docs" has 13 characters, and the 10 from
    // position 2 are $HOME/Docs.
    std::string_view value = view.substr(2, view.size() - 3);
    if (value.starts_with("$HOME")) {
      value.remove_prefix(5);
      while (value.starts_with('/')) value.remove_prefix(1);
      // "$HOME/" alone means the folder is disabled: it falls back like a missing entry.
      if (value.empty()) return std::nullopt;
      // The leading slashes had to go first, because joining an absolute path would replace home
      // instead of extending it.
      return home / std::filesystem::path(std::string(value));
    }
    if (value.starts_with('/')) return std::filesystem::path(std::string(value));
  }
  return std::nullopt;
}

// The path with "." and ".." folded and every existing link on it resolved.
std::filesystem::path real_form(const std::filesystem::path& path) {
  std::error_code error;
  auto real = std::filesystem::weakly_canonical(path, error);
  // When the links cannot be resolved, for example in a loop of links, "." and ".." are still
  // folded, by text alone.
  return error ? path.lexically_normal() : real;
}

}  // namespace

Result<std::filesystem::path> home_folder() {
  if (const char* home = absolute_env("HOME")) return std::filesystem::path(home);
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf gives -1 when the system names no size; 16384 bytes are used then.
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  // A user without a record is not an error for getpwuid_r: it returns 0 and leaves `found` null,
  // so both are tested.
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found ||
      !found->pw_dir || found->pw_dir[0] != '/') {
    return fail(std::string(unknown_path));
  }
  // pw_dir points into `buffer`, which ends with this function; the path takes a copy.
  return std::filesystem::path(found->pw_dir);
}

Result<std::filesystem::path> data_folder() {
  // Comes before the home lookup, so a set XDG_DATA_HOME works even for a user with no home
  // folder.
  if (const char* data_home = absolute_env("XDG_DATA_HOME"))
    return std::filesystem::path(data_home) / app_identifier;
  auto home = NORVALA_TRY(home_folder());
  return home / ".local" / "share" / app_identifier;
}

std::filesystem::path user_home_dir() { return home_folder().value_or(std::filesystem::path("/")); }

std::filesystem::path user_folder(UserFolder folder) {
  const auto& name = user_folder_names.at(static_cast<std::size_t>(folder));
  const auto home = user_home_dir();
  if (auto entry = user_dirs_entry(home, name.key)) return *entry;
  return home / name.fallback;
}

// Surrounding spaces and quotes are dropped first, so "~/a.txt" in quotes becomes a.txt in the
// home folder. A relative notes.txt lands in the documents folder, and an absolute path is
// returned as it is. Nothing here checks that the result exists.
std::filesystem::path resolve_user_path(std::string_view text) {
  text = util::trim_whitespace(text);
  while (text.starts_with('"')) text.remove_prefix(1);
  while (text.ends_with('"')) text.remove_suffix(1);
  if (text.starts_with('~')) {
    text.remove_prefix(1);
    while (text.starts_with('/') || text.starts_with('\\')) text.remove_prefix(1);
    if (text.empty()) return user_home_dir();
    return user_home_dir() / std::filesystem::path(std::string(text));
  }
  std::filesystem::path path{std::string(text)};
  if (path.is_absolute()) return path;
  // Handled apart because joining an empty path would leave a trailing slash.
  if (path.empty()) return user_folder(UserFolder::documents);
  return user_folder(UserFolder::documents) / path;
}

// Compares whole path parts, not characters: /home/u2 is not under /home/u although the text
// begins the same. Links are resolved on both sides first, so a path is judged by where it leads.
// The home folder itself counts as under home.
bool is_under_home(const std::filesystem::path& path) {
  const auto home = real_form(user_home_dir());
  const auto target = real_form(path);
  auto inner = target.begin();
  for (const auto& part : home) {
    // A trailing slash shows up as an empty last part, which has no counterpart to compare.
    if (part.empty()) continue;
    while (inner != target.end() && inner->empty()) ++inner;
    if (inner == target.end() || *inner != part) return false;
    ++inner;
  }
  return true;
}

}  // namespace norvala::platform
