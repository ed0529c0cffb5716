/*
 * Decides whether a path stays inside the project and converts between the forms a path takes.
 * Cleaning looks at the text alone; resolving then walks the disk name by name, and the result is
 * compared with the root resolved the same way. No descriptor is held, so an answer describes the
 * disk only at the moment of asking, and project_open guards the open itself.
 */
#include "code/project_paths.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <system_error>
#include <vector>

#include "util/files.hpp"
#include "util/os_error.hpp"
#include "util/text.hpp"

namespace norvala::code {
namespace {

namespace fs = std::filesystem;

// As many links as the kernel follows in one path before it answers ELOOP.
constexpr int kMostLinks = 40;

bool is_separator(char c) { return c == '/' || c == '\\'; }

// Without this "/src" would stay absolute, and joining an absolute path to the root with
// fs::path's "/" operator replaces the root.
std::string_view trim_leading_slashes(std::string_view text) {
  while (!text.empty() && is_separator(text.front())) text.remove_prefix(1);
  return text;
}

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// "C:\x" and "C:x" alike: either names a drive, never a place in the project.
bool has_drive_prefix(std::string_view text) { return text.size() >= 2 && is_ascii_letter(text[0]) && text[1] == ':'; }

// Empty parts are dropped: "a//b/" gives "a" and "b". Without `backslash_separates` a backslash
// stays part of the name, as the kernel treats it.
std::vector<std::string> split_components(std::string_view text, bool backslash_separates) {
  std::vector<std::string> parts;
  std::string part;
  for (char c : text) {
    if (c == '/' || (backslash_separates && c == '\\')) {
      if (!part.empty()) parts.push_back(std::move(part));
      part.clear();
    } else {
      part += c;
    }
  }
  if (!part.empty()) parts.push_back(std::move(part));
  return parts;
}

// The path with every existing component resolved the way the kernel would, links included
// (a dangling link too, to the place it names); from the first missing name on, the rest is
// taken as written.
Result<std::string> resolve_existing(const fs::path& path) {
  std::error_code error;
  const fs::path absolute = fs::absolute(path, error);
  if (error) return fail(util::os_error_text(error));
  std::deque<std::string> pending;
  for (auto& part : split_components(absolute.native(), false)) pending.push_back(std::move(part));
  std::string resolved;
  int links = 0;
  bool missing = false;
  while (!pending.empty()) {
    std::string name = std::move(pending.front());
    pending.pop_front();
    if (name == ".") continue;
    if (name == "..") {
      const auto slash = resolved.rfind('/');
      // `resolved` holds no links, so cutting its last name gives the true parent: "/a/b" becomes
      // "/a", and "/a" becomes "", which stands for "/". A further ".." stays there.
      resolved.resize(slash == std::string::npos ? 0 : slash);
      continue;
    }
    std::string candidate = resolved + "/" + name;
    if (!missing) {
      struct stat info {};
      if (::lstat(candidate.c_str(), &info) != 0) {
        // ENOTDIR, a name below a plain file, counts as missing too. Other errors, such as EACCES,
        // leave open what lies there, so the resolution fails.
        if (errno != ENOENT && errno != ENOTDIR) return fail(util::os_error_text(errno));
        missing = true;
      } else if (S_ISLNK(info.st_mode)) {
        if (++links > kMostLinks) return fail(util::os_error_text(ELOOP));
        // Some file systems, /proc among them, report size 0 for a link, hence the spare bytes.
        // readlink adds no terminating zero, so its returned length sets the final size.
        std::string target(static_cast<std::size_t>(std::max<off_t>(info.st_size, 0)) + 256, '\0');
        const ssize_t length = ::readlink(candidate.c_str(), target.data(), target.size());
        if (length < 0) return fail(util::os_error_text(errno));
        target.resize(static_cast<std::size_t>(length));
        // A relative target continues from the link's own folder, which `resolved` still names
        // because the link's name was never added.
        if (target.starts_with('/')) resolved.clear();
        auto parts = split_components(target, false);
        // The target goes ahead of the names still waiting, so links inside it are resolved too.
        // For "/p/l/x" with "l" pointing to "../q", `resolved` is "/p" and "..", "q", "x" are
        // pending, which ends at "/q/x".
        pending.insert(pending.begin(), std::make_move_iterator(parts.begin()), std::make_move_iterator(parts.end()));
        continue;
      }
    }
    resolved = std::move(candidate);
  }
  return resolved.empty() ? std::string("/") : resolved;
}

// The separator test keeps "/p/application" out of "/p/app". The index is in range, since a path
// that starts with the folder and differs from it is longer. "/" is handled first because it
// already ends in the separator.
bool starts_with_folder(std::string_view path, std::string_view folder) {
  if (folder == "/") return true;
  return path == folder || (path.starts_with(folder) && path[folder.size()] == '/');
}

// A trailing slash makes fs::path yield an empty last part; dropping it lets "/p/" and "/p"
// compare alike.
std::vector<std::string> path_components(const fs::path& path) {
  std::vector<std::string> parts;
  for (const auto& part : path) {
    if (!part.empty()) parts.push_back(part.native());
  }
  return parts;
}

}  // namespace

bool is_ignored_name(std::string_view name) { return std::ranges::find(IGNORED_NAMES, name) != IGNORED_NAMES.end(); }

std::string outside_project_text(std::string_view cleaned) {
  return "Путь вне проекта: " + std::string(cleaned);
}

Result<bool> lies_inside_project(const std::string& root, const fs::path& path) {
  // The root may itself be reached through a link; compared unresolved, its own files would seem
  // to lie outside.
  const std::string resolved_root = NORVALA_TRY(resolve_existing(root));
  const std::string resolved = NORVALA_TRY(resolve_existing(path));
  return starts_with_folder(resolved, resolved_root);
}

Result<std::string> clean_project_rel(std::string_view rel) {
  const std::string_view cleaned = trim_leading_slashes(util::trim_whitespace(rel));
  // System calls read a name only up to its first zero byte, so the name used would be shorter
  // than the one checked.
  if (cleaned.find('\0') != std::string_view::npos) return fail(std::string(util::kNulInName));
  if (has_drive_prefix(cleaned)) return fail(outside_project_text(cleaned));
  const auto parts = split_components(cleaned, true);
  // Only whole components count: "a..b" passes, while "a/../b" is refused although it would stay
  // inside.
  if (std::ranges::find(parts, "..") != parts.end()) return fail(outside_project_text(cleaned));
  std::string joined(cleaned);
  std::ranges::replace(joined, '\\', '/');
  return joined;
}

Result<fs::path> resolve_project_path(const std::string& root, std::string_view rel) {
  const std::string joined = NORVALA_TRY(clean_project_rel(rel));
  const std::string_view cleaned = trim_leading_slashes(util::trim_whitespace(rel));
  fs::path full = joined.empty() ? fs::path(root) : fs::path(root) / joined;
  if (!NORVALA_TRY(lies_inside_project(root, full))) return fail(outside_project_text(cleaned));
  // Handed back with its links unresolved; the resolved form serves the check alone.
  return full;
}

Result<std::string> resolve_project_rel(const std::string& root, std::string_view rel) {
  const std::string joined = NORVALA_TRY(clean_project_rel(rel));
  const std::string_view cleaned = trim_leading_slashes(util::trim_whitespace(rel));
  const std::string resolved_root = NORVALA_TRY(resolve_existing(root));
  const std::string resolved = NORVALA_TRY(resolve_existing(joined.empty() ? fs::path(root) : fs::path(root) / joined));
  if (!starts_with_folder(resolved, resolved_root)) return fail(outside_project_text(cleaned));
  // The prefix test has passed, so equal lengths mean the root itself.
  if (resolved.size() == resolved_root.size()) return std::string();
  // Skips the root and its slash: "/p/src/a" below "/p" gives "src/a". The root "/" is its own
  // slash, so one character is enough.
  return resolved.substr(resolved_root == "/" ? 1 : resolved_root.size() + 1);
}

std::string project_rel_path(const std::string& root, const fs::path& path) {
  const auto root_parts = path_components(root);
  const auto parts = path_components(path);
  std::string text;
  // Compares whole names as written, without reading the disk, so links are not resolved here.
  // With root "/p/app", "/p/app/src/a" gives "src/a", while "/p/application/a" is kept whole.
  if (parts.size() >= root_parts.size() && std::equal(root_parts.begin(), root_parts.end(), parts.begin())) {
    for (std::size_t i = root_parts.size(); i < parts.size(); ++i) {
      if (!text.empty()) text += '/';
      text += parts[i];
    }
  } else {
    text = path.native();
  }
  text = util::repair_utf8(text);
  std::ranges::replace(text, '\\', '/');
  return text;
}

}  // namespace norvala::code
