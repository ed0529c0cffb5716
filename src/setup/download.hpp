#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "state/app_state.hpp"
#include "util/result.hpp"

namespace norvala::setup {

inline constexpr std::string_view kInternetOff =
    "Доступ в интернет выключен. Включите его в Настройки → Конфиденциальность.";

// Where a download streams before it is complete: the destination with its extension replaced by
// "part" (x.tar.gz gives x.tar.part), or ".part" appended to a name without one (README, .cache).
std::filesystem::path part_file_path(const std::filesystem::path& destination);

// Fetches `url` into `destination` through a part file beside it, announcing `download-progress`
// {what, completed, total} at most every 200 ms and a last one with `done` after the file is in
// place. Cancelled through "dl:" + what, which deletes the part file ("Отменено"). With a known
// `sha256` (hex, "sha256:" allowed) a part file left by an earlier try is continued, and the
// finished file must match the digest or it is deleted; without one every try starts over.
// Any thread but the main one: it blocks for the whole transfer.
Status download_with_progress(state::AppState& state, std::string_view url,
                              const std::filesystem::path& destination, std::string_view what,
                              std::optional<std::string_view> sha256 = std::nullopt);

}  // namespace norvala::setup
