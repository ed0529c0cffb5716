/*
 * Turns a name into something started: an existing absolute path, else the best-scoring desktop
 * entry, else a URI, else a program on PATH. The first kind that matches decides, and when its
 * launch fails the later kinds are not tried. Every failure gives the same text, built from the
 * trimmed name. The entry search walks the application folders afresh on each call, so there is no
 * cache to keep current.
 */
#include "platform/launcher.hpp"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <system_error>

#include <fmt/format.h>

#include "platform/folders.hpp"
#include "util/text.hpp"

namespace norvala::platform {

namespace {

// Roots are at depth 0, so folders up to five levels below one are still listed. The limit also
// ends the descent through folder links that form a loop, since is_directory follows links.
constexpr unsigned kMaxLauncherDepth = 5;

struct GFreeDeleter {
  void operator()(void* pointer) const { g_free(pointer); }
};
using GText = std::unique_ptr<char, GFreeDeleter>;

struct KeyFileFree {
  void operator()(GKeyFile* file) const { g_key_file_free(file); }
};

// An unset or empty value takes the fallback; empty and relative parts are dropped. For example
// "/a::b:/c" gives "/a" and "/c".
std::vector<std::string> split_dirs(const char* value, std::string_view fallback) {
  std::string text = value && value[0] != '\0' ? value : std::string(fallback);
  std::vector<std::string> dirs;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find(':', start);
    if (end == std::string::npos) end = text.size();
    std::string dir = text.substr(start, end - start);
    if (!dir.empty() && dir.front() == '/') dirs.push_back(std::move(dir));
    start = end + 1;
  }
  return dirs;
}

void collect_entries(const std::filesystem::path& folder, unsigned depth, std::vector<std::filesystem::path>& found) {
  if (depth > kMaxLauncherDepth) return;
  std::error_code error;
  std::filesystem::directory_iterator listing(folder, error);
  // A root that does not exist or cannot be read adds nothing, and the search goes on with the
  // others.
  if (error) return;
  for (const auto& entry : listing) {
    std::error_code type_error;
    if (entry.is_directory(type_error)) {
      collect_entries(entry.path(), depth + 1, found);
    } else if (entry.path().extension() == ".desktop") {
      found.push_back(entry.path());
    }
  }
}

// The entry's score by its file stem and its (localised) Name; nothing for an entry kept from menus.
std::optional<unsigned> entry_score(std::string_view query, const std::filesystem::path& path) {
  std::unique_ptr<GKeyFile, KeyFileFree> file(g_key_file_new());
  if (!g_key_file_load_from_file(file.get(), path.c_str(), G_KEY_FILE_NONE, nullptr)) return std::nullopt;
  constexpr const char* group = G_KEY_FILE_DESKTOP_GROUP;
  // A missing key reads as false, so an entry that sets neither stays eligible.
  if (g_key_file_get_boolean(file.get(), group, G_KEY_FILE_DESKTOP_KEY_NO_DISPLAY, nullptr) ||
      g_key_file_get_boolean(file.get(), group, G_KEY_FILE_DESKTOP_KEY_HIDDEN, nullptr)) {
    return std::nullopt;
  }
  auto best = match_score(query, path.stem().string());
  GText name(g_key_file_get_locale_string(file.get(), group, G_KEY_FILE_DESKTOP_KEY_NAME, nullptr, nullptr));
  if (name) {
    auto by_name = match_score(query, name.get());
    if (by_name && (!best || *by_name > *best)) best = by_name;
  }
  return best;
}

bool launch_entry(const std::filesystem::path& path) {
  GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(path.c_str());
  if (!info) return false;
  const bool launched = g_app_info_launch(G_APP_INFO(info), nullptr, nullptr, nullptr);
  g_object_unref(info);
  return launched;
}

bool open_uri(const std::string& uri) { return g_app_info_launch_default_for_uri(uri.c_str(), nullptr, nullptr); }

// Started on its own, no arguments, no shell; GLib reaps it.
bool spawn_detached(const std::string& program) {
  // No path-search flag is set, so the program must come as a path; both callers pass an absolute
  // one.
  char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
  return g_spawn_async(nullptr, argv, nullptr, G_SPAWN_STDIN_FROM_DEV_NULL, nullptr, nullptr, nullptr, nullptr);
}

// The extension is tested first, so a desktop file marked executable is still launched as an
// entry. What is neither an entry nor an executable regular file, such as a document or a folder,
// goes to the default application for its URI.
bool launch_path(const std::filesystem::path& path) {
  if (path.extension() == ".desktop") return launch_entry(path);
  std::error_code error;
  if (std::filesystem::is_regular_file(path, error) && ::access(path.c_str(), X_OK) == 0)
    return spawn_detached(path.string());
  GText uri(g_filename_to_uri(path.c_str(), nullptr, nullptr));
  return uri && open_uri(uri.get());
}

}  // namespace

// The order matters to find_application, where a later root wins some ties: system folders, then
// the user's own, then the desktop.
std::vector<std::filesystem::path> application_roots() {
  std::vector<std::filesystem::path> roots;
  for (const auto& dir : split_dirs(std::getenv("XDG_DATA_DIRS"), "/usr/local/share:/usr/share"))
    roots.push_back(std::filesystem::path(dir) / "applications");
  const char* data_home = std::getenv("XDG_DATA_HOME");
  roots.push_back(data_home && data_home[0] == '/' ? std::filesystem::path(data_home) / "applications"
                                                   : user_home_dir() / ".local" / "share" / "applications");
  roots.push_back(user_folder(UserFolder::desktop));
  return roots;
}

// Only the text is lowered, so the query must already be in lower case. Against "Firefox Web
// Browser", "fire" gives 80, "fox" 60, and "web fire" 50, as each word occurs but the whole does
// not.
std::optional<unsigned> match_score(std::string_view query, std::string_view text) {
  const std::string lower = util::to_lower(text);
  if (lower == query) return 100;
  if (lower.starts_with(query)) return 80;
  if (lower.find(query) != std::string::npos) return 60;
  bool any_word = false;
  std::size_t at = 0;
  while (at < query.size()) {
    while (at < query.size() && (query[at] == ' ' || query[at] == '\t')) ++at;
    std::size_t end = at;
    while (end < query.size() && query[end] != ' ' && query[end] != '\t') ++end;
    if (end > at) {
      if (lower.find(query.substr(at, end - at)) == std::string::npos) return std::nullopt;
      any_word = true;
    }
    at = end;
  }
  // Reached without a word when the query is only blanks; an empty query has already scored as a
  // prefix above.
  if (!any_word) return std::nullopt;
  return 50;
}

std::optional<std::filesystem::path> find_application(std::string_view query) {
  std::vector<std::filesystem::path> candidates;
  for (const auto& root : application_roots()) collect_entries(root, 0, candidates);
  std::optional<std::filesystem::path> best;
  unsigned best_score = 0;
  for (const auto& candidate : candidates) {
    auto score = entry_score(query, candidate);
    if (!score) continue;
    // On equal scores the shorter path wins, and between equal lengths the one collected later.
    if (!best || *score > best_score ||
        (*score == best_score && candidate.native().size() <= best->native().size())) {
      best = candidate;
      best_score = *score;
    }
  }
  return best;
}

Result<std::string> launch_program(std::string_view name) {
  const std::string trimmed(util::trim_whitespace(name));
  const std::string not_found = fmt::format("Не удалось найти или запустить «{}»", trimmed);
  if (trimmed.empty()) return fail(not_found);
  const std::filesystem::path as_path(trimmed);
  std::error_code error;
  if (as_path.is_absolute() && std::filesystem::exists(as_path, error)) {
    if (!launch_path(as_path)) return fail(not_found);
    return fmt::format("Запущено: {}", trimmed);
  }
  // Matching is loose and comes before PATH, so a program there is tried only when no entry
  // matches at all.
  if (auto entry = find_application(util::to_lower(trimmed))) {
    if (!launch_entry(*entry)) return fail(not_found);
    // A file name may hold bytes that are not UTF-8, so the path is repaired before it goes into
    // the text.
    return fmt::format("Запущено: {}", util::repair_utf8(entry->string()));
  }
  // Null for a plain name without a scheme and colon, which then falls through to PATH.
  if (GText scheme(g_uri_parse_scheme(trimmed.c_str())); scheme) {
    if (!open_uri(trimmed)) return fail(not_found);
    return fmt::format("Запущено: {}", trimmed);
  }
  GText program(g_find_program_in_path(trimmed.c_str()));
  if (!program || !spawn_detached(program.get())) return fail(not_found);
  return fmt::format("Запущено: {}", trimmed);
}

}  // namespace norvala::platform
