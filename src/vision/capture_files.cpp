/*
 * Names the two picture files of a capture and keeps their folder from growing. A capture asks for
 * the folder, then for a fresh pair of names, writes both files itself and prunes last, so that
 * the new pair is counted too. The number in a name is the only record of age: pruning parses it
 * back and ignores file times.
 */
#include "vision/capture_files.hpp"

#include <algorithm>
#include <charconv>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "util/clock.hpp"
#include "util/os_error.hpp"

namespace norvala::vision {
namespace {

namespace fs = std::filesystem;

struct CaptureFile {
  std::int64_t number;
  // Within one capture the full picture counts as the older file.
  int kind;
  fs::path path;
};

// full_<digits>.png (kind 0) and scaled_<digits>.png (kind 1); nothing else is ours.
std::optional<CaptureFile> capture_file(const fs::path& path) {
  const std::string name = path.filename().string();
  constexpr std::string_view prefixes[] = {"full_", "scaled_"};
  constexpr std::string_view suffix = ".png";
  for (int kind = 0; kind < 2; ++kind) {
    const auto prefix = prefixes[kind];
    if (!name.starts_with(prefix) || !name.ends_with(suffix)) continue;
    // Prefix and suffix cannot overlap, as one ends in "_" and the other starts with ".", so the
    // length never wraps: "full_.png" gives 9 - 5 - 4 = 0 digits.
    const std::string_view digits(name.data() + prefix.size(), name.size() - prefix.size() - suffix.size());
    if (digits.empty() || !std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
    std::int64_t number = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    // A number too big for 64 bits fails here, so that file is neither counted nor deleted.
    if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return CaptureFile{number, kind, path};
  }
  return std::nullopt;
}

// Links are not followed, so even a dangling link takes its name.
bool taken(const fs::path& path) {
  std::error_code error;
  return fs::exists(fs::symlink_status(path, error));
}

CaptureFiles files_numbered(const fs::path& folder, std::int64_t number) {
  return {number, folder / ("full_" + std::to_string(number) + ".png"),
          folder / ("scaled_" + std::to_string(number) + ".png")};
}

}  // namespace

Result<fs::path> capture_folder() {
  std::error_code error;
  const fs::path temporary = fs::temp_directory_path(error);
  if (error) return fail(util::os_error_text(error));
  return temporary / "norvala_vision";
}

CaptureFiles new_capture_files(const fs::path& folder) {
  static std::mutex mutex;
  static std::int64_t previous = 0;
  std::lock_guard lock(mutex);
  // When the clock stands still or steps back, counting goes on from the last number: after 1000,
  // a clock of 990 starts the search at 1001.
  std::int64_t number = std::max(util::now_ms(), previous + 1);
  // Another process (the windowless host, a second start) may have taken a number already.
  while (taken(files_numbered(folder, number).full) || taken(files_numbered(folder, number).scaled)) ++number;
  previous = number;
  return files_numbered(folder, number);
}

void prune_capture_files(const fs::path& folder, const CaptureFiles& latest) {
  std::error_code error;
  fs::directory_iterator entries(folder, error);
  if (error) return;
  std::vector<CaptureFile> files;
  for (; entries != fs::directory_iterator(); entries.increment(error)) {
    if (error) break;
    if (auto file = capture_file(entries->path())) files.push_back(std::move(*file));
  }
  if (files.size() <= kept_capture_files) return;
  // Compared as numbers, not as names: 999 sorts before 1000, which a text order would reverse.
  std::ranges::sort(files, [](const CaptureFile& a, const CaptureFile& b) {
    return a.number != b.number ? a.number < b.number : a.kind < b.kind;
  });
  std::size_t surplus = files.size() - kept_capture_files;
  for (const auto& file : files) {
    if (surplus == 0) break;
    // Skipped without lowering the surplus, so the next oldest file goes instead. This matters
    // when the latest number sorts among the old ones.
    if (file.number == latest.number) continue;
    fs::remove(file.path, error);
    --surplus;
  }
}

}  // namespace norvala::vision
