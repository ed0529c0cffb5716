#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "state/app_state.hpp"
#include "util/http_client.hpp"
#include "util/result.hpp"

namespace norvala::setup {

inline constexpr std::string_view kInternetOff =
    "Доступ в интернет выключен. Включите его в Настройки → Конфиденциальность.";

// Where a download streams before it is complete: the destination with its extension replaced by
// "part" (x.tar.gz gives x.tar.part), or ".part" appended to a name without one (README, .cache).
std::filesystem::path part_file_path(const std::filesystem::path& destination);

// How a download is bounded and checked.
struct DownloadCheck {
  // The finished file's SHA-256 (hex, "sha256:" allowed). With one, a part file an earlier try
  // left is continued and a mismatch deletes the file; without one every try starts over.
  std::optional<std::string> sha256;
  // The size the source announced beforehand (a release's asset size), 0 when none did.
  std::uint64_t size = 0;
  // The most bytes when no size was announced beforehand.
  std::uint64_t ceiling = std::uint64_t{1} << 30;
  // The caller's own hold on "dl:" + what, kept across its release query and its unpacking;
  // without one the helper registers the key for the download alone. Must outlive the call.
  const std::atomic<bool>* cancel = nullptr;
};

// No byte for this long ends a download or a release query.
inline constexpr std::chrono::seconds kDownloadIdleLimit{60};

// The GET of a code host's release list (JSON, "Accept: application/vnd.github+json"), bounded
// like every download: the in-memory cap of an API answer, the idle limit and the caller's cancel
// flag (which must outlive the call).
util::http::Request release_query(std::string_view url, const std::atomic<bool>* cancel);

// Fetches `url` into `destination` through a part file beside it, announcing `download-progress`
// {what, completed, total} at most every 200 ms and a last one with `done` after the file is in
// place. Cancelled through "dl:" + what within a tenth of a second, stalls included, which deletes
// the part file ("Отменено"). The body may bring at most `check.size` bytes, or `check.ceiling`
// when no size is known: a server announcing more is refused before the first byte, one sending
// more is stopped as the bytes stream, and the part file goes. Any thread but the main one: it
// blocks for the whole transfer.
Status download_with_progress(state::AppState& state, std::string_view url,
                              const std::filesystem::path& destination, std::string_view what,
                              const DownloadCheck& check = {});

}  // namespace norvala::setup
