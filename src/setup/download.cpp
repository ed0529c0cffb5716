/*
 * Streams a URL into a part file beside its destination and renames it into place only after a
 * successful response and, when a digest was given, a match. The internet setting is checked
 * before the disk or the network is touched. The progress callback keeps the counters that the
 * last event reports, and one cancel flag, the caller's or one registered here, travels to the
 * HTTP client inside the request. Failures other than a cancel, an oversized body or a mismatch
 * leave the part file alone here, so a later try with a digest can continue it.
 */
#include "setup/download.hpp"

#include <fmt/format.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <system_error>

#include "setup/file_digest.hpp"
#include "util/http_client.hpp"
#include "util/json_text.hpp"
#include "util/os_error.hpp"

namespace norvala::setup {

namespace {

namespace http = util::http;
using Clock = std::chrono::steady_clock;

constexpr auto kProgressInterval = std::chrono::milliseconds(200);
constexpr int kRangeNotSatisfiable = 416;

void emit_progress(const state::AppState& state, std::string_view what, std::uint64_t completed,
                   std::uint64_t total, bool done) {
  nlohmann::ordered_json payload{{"what", what}, {"completed", completed}, {"total", total}};
  if (done) payload["done"] = true;
  state::emit_event(state, "download-progress", util::json_text(payload));
}

void remove_quietly(const std::filesystem::path& path) {
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
}

// The size of a part file an earlier try left, 0 when there is none to continue.
std::uint64_t resumable_size(const std::filesystem::path& part) {
  std::error_code error;
  // symlink_status doesn't follow links, so a link at the part path counts as nothing to continue.
  if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(part, error))) return 0;
  const auto size = std::filesystem::file_size(part, error);
  // On failure file_size returns the largest value, which must not be used as an offset.
  return error ? 0 : size;
}

}  // namespace

http::Request release_query(std::string_view url, const std::atomic<bool>* cancel) {
  http::Request request{.url = std::string(url), .cancel = cancel, .idle_timeout = kDownloadIdleLimit};
  request.headers.emplace_back("Accept", "application/vnd.github+json");
  return request;
}

std::filesystem::path part_file_path(const std::filesystem::path& destination) {
  std::filesystem::path part = destination;
  const std::string name = destination.filename().string();
  const auto dot = name.rfind('.');
  // Cutting at a leading dot would leave an empty stem, and all hidden names in a folder would
  // share one ".part" file.
  if (dot == std::string::npos || dot == 0) return part += ".part";
  return part.replace_filename(name.substr(0, dot) + ".part");
}

Status download_with_progress(state::AppState& state, std::string_view url,
                              const std::filesystem::path& destination, std::string_view what,
                              const DownloadCheck& check) {
  if (!state::settings_snapshot(state).allow_internet) return fail(std::string(kInternetOff));
  if (destination.has_parent_path()) {
    std::error_code error;
    std::filesystem::create_directories(destination.parent_path(), error);
    if (error) return fail(util::os_error_text(error));
  }
  state::CancelRegistration registration;
  // Declared at function scope because the request keeps a raw pointer to its flag through both
  // download calls below.
  if (check.cancel == nullptr) registration = state::register_cancel(state, state::cancel_key::download(what));
  const std::filesystem::path part = part_file_path(destination);

  http::Request request;
  request.url = std::string(url);
  request.cancel = check.cancel != nullptr ? check.cancel : registration.flag().get();
  request.max_body = check.size > 0 ? check.size : check.ceiling;
  request.idle_timeout = kDownloadIdleLimit;
  auto last_event = Clock::now();
  std::uint64_t completed = 0;
  std::uint64_t total = 0;
  const http::Progress on_progress = [&](std::uint64_t done, std::uint64_t announced) {
    completed = done;
    total = announced;
    const auto now = Clock::now();
    if (now - last_event > kProgressInterval) {
      last_event = now;
      emit_progress(state, what, completed, total, false);
    }
  };

  // Only a file whose digest will be checked may carry bytes over from an earlier try.
  const auto& sha256 = check.sha256;
  std::uint64_t resume_from = sha256 ? resumable_size(part) : 0;
  auto response = state.http->download(request, part, on_progress, resume_from);
  // The server has nothing at that offset, for instance because the part file is already whole.
  // One fresh try from byte 0 follows; the resume_from test keeps a request that began at 0 from
  // being repeated.
  if (response && response->status == kRangeNotSatisfiable && resume_from > 0) {
    resume_from = 0;
    response = state.http->download(request, part, on_progress, resume_from);
  }
  // The size error is recognised by its exact text, so it must be rebuilt from the same URL and
  // limit the request carried.
  if (!response) {
    // A cancelled or oversized body is of no use to a later try.
    if (http::is_cancelled(response.error()) ||
        response.error() == http::body_too_large_text(request.url, request.max_body))
      remove_quietly(part);
    return fail(std::move(response).error());
  }
  if (!response->ok()) {
    return fail(fmt::format("Загрузка {}: HTTP {} {}", what, response->status,
                            http::reason_phrase(response->status)));
  }
  // When a 206 answer leaves the counter at 0, the last event would report nothing done; with 700
  // bytes carried over it reports 700 instead.
  if (completed == 0 && resume_from > 0 && response->status == 206) completed = resume_from;

  if (sha256) {
    // The whole part file is hashed, so wrong bytes carried over from an earlier try are caught
    // too. Deleting it on a mismatch keeps the next try from continuing them.
    const std::string actual = NORVALA_TRY(file_sha256(part));
    if (!same_sha256(*sha256, actual)) {
      remove_quietly(part);
      return fail(fmt::format("Загрузка {}: контрольная сумма не совпадает", what));
    }
  }
  std::error_code error;
  std::filesystem::rename(part, destination, error);
  if (error) return fail(util::os_error_text(error));
  emit_progress(state, what, completed, total, true);
  return {};
}

}  // namespace norvala::setup
