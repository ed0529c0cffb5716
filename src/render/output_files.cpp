/*
 * Decides where pictures are stored and under which names, and decodes those that arrive as
 * base64. A result's name is chosen before its file exists, so it is kept in a process-wide set,
 * guarded by one mutex, until its reservation object ends. Temporary inputs are written at once
 * and need no reservation.
 */
#include "render/output_files.hpp"

#include <ctime>
#include <mutex>
#include <set>
#include <system_error>

#include <fmt/format.h>

#include "platform/folders.hpp"
#include "util/base64.hpp"
#include "util/clock.hpp"
#include "util/files.hpp"
#include "util/os_error.hpp"
#include "util/text.hpp"

namespace norvala::render {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kOutputSubfolder = "Norvala Render";

// Names chosen by runs still going; the engine writes its file only some time after the choice.
std::mutex held_names_mutex;
std::set<fs::path> held_names;

std::string local_stamp() {
  const std::time_t now = std::time(nullptr);
  std::tm parts{};
  localtime_r(&now, &parts);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d_%H-%M-%S", &parts);
  return stamp;
}

fs::path temporary_folder() {
  std::error_code error;
  fs::path folder = fs::temp_directory_path(error);
  return error ? fs::path("/tmp") : folder;
}

}  // namespace

Result<fs::path> output_folder() {
  fs::path pictures = platform::user_folder(platform::UserFolder::pictures);
  // A relative folder would make the result depend on the working directory, so it is treated like
  // a missing one.
  if (pictures.empty() || pictures.is_relative()) pictures = temporary_folder();
  const fs::path folder = pictures / kOutputSubfolder;
  std::error_code error;
  fs::create_directories(folder, error);
  if (error) return fail(util::os_error_text(error));
  return folder;
}

ReservedOutput::ReservedOutput(const fs::path& folder, std::string_view prefix) {
  const std::string stamp = local_stamp();
  // Held over both the search and the insert, so two threads cannot find the same name free.
  std::lock_guard lock(held_names_mutex);
  for (int copy = 1;; ++copy) {
    m_path = folder / (copy == 1 ? fmt::format("{}_{}.png", prefix, stamp)
                                 : fmt::format("{}_{}-{}.png", prefix, stamp, copy));
    std::error_code error;
    // symlink_status does not follow links, so even a dangling link counts as a taken name.
    if (!held_names.contains(m_path) && !fs::exists(fs::symlink_status(m_path, error))) break;
  }
  held_names.insert(m_path);
}

ReservedOutput::~ReservedOutput() {
  std::lock_guard lock(held_names_mutex);
  // A finished picture now blocks the name by lying on disk; if the run left no file, the name is
  // free again.
  held_names.erase(m_path);
}

Result<fs::path> write_temporary_input(std::string_view stem, std::string_view bytes) {
  const fs::path folder = temporary_folder();
  const std::string base = fmt::format("{}_{}", stem, util::now_ms());
  const auto name = [&](int attempt) {
    return folder / (attempt == 0 ? base + ".png" : fmt::format("{}-{}.png", base, attempt + 1));
  };
  return util::write_new_file_under_free_name(name, bytes, 0600);
}

Result<std::string> decode_picture(std::string_view base64) {
  auto bytes = util::base64_decode(base64);
  if (!bytes) return fail("Неверные данные base64");
  return std::move(*bytes);
}

std::string display_path(const fs::path& path) { return util::repair_utf8(path.native()); }

}  // namespace norvala::render
