#include "code/version_store.hpp"

#include <algorithm>
#include <ctime>
#include <system_error>

#include <fmt/chrono.h>
#include <fmt/format.h>

#include "code/project_paths.hpp"
#include "util/files.hpp"
#include "util/os_error.hpp"
#include "util/text.hpp"

namespace norvala::code {
namespace {

namespace fs = std::filesystem;

// The store lives inside the project; a store folder that links lead elsewhere is not used.
Result<fs::path> store_path(const std::string& root, fs::path path) {
  if (!NORVALA_TRY(lies_inside_project(root, path))) return fail(outside_project_text(project_rel_path(root, path)));
  return path;
}

// "2026-03-07_09-05-41.207": byte order is time order while the local clock runs forward.
std::string version_stamp() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  std::tm local{};
  ::localtime_r(&now.tv_sec, &local);
  return fmt::format("{:%Y-%m-%d_%H-%M-%S}.{:03}", local, now.tv_nsec / 1'000'000);
}

Status save_version(const std::string& root, std::string_view rel, const fs::path& file) {
  const fs::path dir = NORVALA_TRY(store_path(root, history_dir(root, rel)));
  std::error_code error;
  fs::create_directories(dir, error);
  if (error) return fail(util::os_error_text(error));
  const std::string old = NORVALA_TRY(util::read_file(file, util::no_size_limit));
  const std::string stamp = version_stamp();
  // Two saves in one millisecond: the second gets "-001" and so on, after the first in byte order.
  const auto names = [&](int attempt) {
    return attempt == 0 ? dir / stamp : dir / fmt::format("{}-{:03}", stamp, attempt);
  };
  auto written = util::write_new_file_under_free_name(names, old, 0666);
  if (!written) return fail(std::move(written.error()));
  return {};
}

}  // namespace

fs::path history_dir(const std::string& root, std::string_view rel) {
  std::string key;
  for (char c : rel) {
    if (c == '%') {
      key += "%25";
    } else if (c == '_') {
      key += "%5F";
    } else if (c == '/' || c == '\\') {
      key += "__";
    } else {
      key += c;
    }
  }
  return fs::path(root) / ".norvala" / "history" / key;
}

Status write_project_file(const std::string& root, std::string_view rel, std::string_view content) {
  const fs::path path = NORVALA_TRY(resolve_project_path(root, rel));
  std::error_code error;
  if (fs::exists(fs::status(path, error))) NORVALA_TRY_VOID(save_version(root, rel, path));
  if (path.has_parent_path()) {
    fs::create_directories(path.parent_path(), error);
    if (error) return fail(util::os_error_text(error));
  }
  return util::write_file(path, content);
}

std::vector<std::string> list_versions(const std::string& root, std::string_view rel) {
  std::vector<std::string> names;
  const auto dir = store_path(root, history_dir(root, rel));
  if (!dir) return names;
  std::error_code error;
  fs::directory_iterator listing(*dir, error);
  if (error) return names;
  for (; listing != fs::directory_iterator(); listing.increment(error)) {
    if (error) break;
    names.push_back(util::repair_utf8(listing->path().filename().native()));
  }
  std::ranges::sort(names, std::greater<>());
  return names;
}

Result<std::string> read_version(const std::string& root, std::string_view rel, std::string_view version) {
  std::string name;
  for (char c : version) {
    if (c != '/' && c != '\\') name += c;
  }
  const fs::path path = NORVALA_TRY(store_path(root, history_dir(root, rel) / name));
  std::string text = NORVALA_TRY(util::read_file(path, util::no_size_limit));
  if (!util::is_utf8(text)) return fail(std::string(kVersionNotUtf8));
  return text;
}

Status restore_version(const std::string& root, std::string_view rel, std::string_view version) {
  const std::string content = NORVALA_TRY(read_version(root, rel, version));
  return write_project_file(root, rel, content);
}

}  // namespace norvala::code
