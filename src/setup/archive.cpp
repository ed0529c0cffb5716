#include "setup/archive.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <memory>
#include <string>
#include <system_error>

#include "util/http_client.hpp"
#include "util/os_error.hpp"
#include "util/text.hpp"

namespace norvala::setup {

namespace {

constexpr std::size_t kArchiveBlockSize = 1 << 16;

struct ReaderDeleter {
  void operator()(archive* reader) const { archive_read_free(reader); }
};
struct WriterDeleter {
  void operator()(archive* writer) const { archive_write_free(writer); }
};
using Reader = std::unique_ptr<archive, ReaderDeleter>;
using Writer = std::unique_ptr<archive, WriterDeleter>;

// The library's own words are English and name its internals; a system error keeps its text. The
// library marks a damaged archive with EILSEQ and its own faults with EINVAL or -1.
std::string archive_error(archive* handle) {
  const int number = archive_errno(handle);
  if (number > 0 && number != EILSEQ && number != EINVAL)
    return fmt::format("Архив не распакован: {}", util::os_error_text(number));
  return "Архив повреждён или не распаковывается";
}

// A library link such as libvulkan.so -> libvulkan.so.1 points at a neighbour by its bare name;
// anything else could reach out of the folder the archive is unpacked into.
bool is_allowed_entry(archive_entry* entry) {
  if (archive_entry_hardlink(entry) != nullptr) return false;
  const auto type = archive_entry_filetype(entry);
  if (type == AE_IFREG || type == AE_IFDIR) return true;
  if (type != AE_IFLNK) return false;
  const char* target = archive_entry_symlink(entry);
  if (target == nullptr) return false;
  const std::string_view name(target);
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos;
}

std::string entry_name(archive_entry* entry) {
  const char* name = archive_entry_pathname(entry);
  return name != nullptr ? name : "";
}

// Bytes unpacked so far against the limits of one archive.
class UnpackBudget {
 public:
  UnpackBudget(const UnpackLimits& limits, std::uint64_t archive_size)
      : m_limits(limits),
        m_by_ratio(archive_size > std::numeric_limits<std::uint64_t>::max() / std::max<std::uint64_t>(1, limits.max_ratio)
                       ? std::numeric_limits<std::uint64_t>::max()
                       : archive_size * limits.max_ratio) {}

  // Whether `bytes` more would fit (an entry's announced size, before any of it is written); the
  // text of the limit they would break when not.
  Status allows(std::uint64_t bytes) const {
    if (m_limits.cancel != nullptr && m_limits.cancel->load()) return fail(std::string(util::http::kCancelled));
    if (bytes > m_limits.max_total - std::min(m_limits.max_total, m_used))
      return fail(unpacked_too_large_text(m_limits.max_total));
    if (bytes > m_by_ratio - std::min(m_by_ratio, m_used)) return fail(unpack_ratio_text(m_limits.max_ratio));
    return {};
  }

  Status take(std::uint64_t bytes) {
    NORVALA_TRY_VOID(allows(bytes));
    m_used += bytes;
    return {};
  }

 private:
  const UnpackLimits& m_limits;
  std::uint64_t m_by_ratio;
  std::uint64_t m_used = 0;
};

Status copy_data(archive* reader, archive* writer, UnpackBudget& budget) {
  const void* block = nullptr;
  std::size_t size = 0;
  la_int64_t offset = 0;
  for (;;) {
    const int status = archive_read_data_block(reader, &block, &size, &offset);
    if (status == ARCHIVE_EOF) return {};
    if (status < ARCHIVE_WARN) return fail(archive_error(reader));
    NORVALA_TRY_VOID(budget.take(size));
    if (archive_write_data_block(writer, block, size, offset) < ARCHIVE_WARN)
      return fail(archive_error(writer));
  }
}

}  // namespace

std::string unpacked_too_large_text(std::uint64_t max_total) {
  return fmt::format("Файлы архива занимают больше {}: распаковка остановлена", util::byte_size_text(max_total));
}

std::string unpack_ratio_text(std::uint64_t max_ratio) {
  return fmt::format("Архив разворачивается больше чем в {} раз своего размера: распаковка остановлена",
                     max_ratio);
}

Status unzip_archive(const std::filesystem::path& archive_path, const std::filesystem::path& destination,
                     const UnpackLimits& limits) {
  Reader reader(archive_read_new());
  Writer writer(archive_write_disk_new());
  if (!reader || !writer) return fail(util::os_error_text(ENOMEM));
  archive_read_support_format_zip(reader.get());
  archive_read_support_format_tar(reader.get());
  archive_read_support_filter_gzip(reader.get());
  if (archive_read_open_filename(reader.get(), archive_path.c_str(), kArchiveBlockSize) != ARCHIVE_OK)
    return fail(archive_error(reader.get()));

  // Permissions beyond the umask (set-user-id among them) and owners are never taken over.
  archive_write_disk_set_options(writer.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_SECURE_NODOTDOT |
                                                   ARCHIVE_EXTRACT_SECURE_SYMLINKS | ARCHIVE_EXTRACT_UNLINK);
  std::error_code error;
  const std::uint64_t archive_size = std::filesystem::file_size(archive_path, error);
  if (error) return fail(util::os_error_text(error));
  UnpackBudget budget(limits, archive_size);
  std::filesystem::create_directories(destination, error);
  if (error) return fail(util::os_error_text(error));
  // Entries are written by absolute path; the link check then walks a path without links of its own.
  const std::filesystem::path root =
      std::filesystem::weakly_canonical(std::filesystem::absolute(destination), error);
  if (error) return fail(util::os_error_text(error));

  for (;;) {
    archive_entry* entry = nullptr;
    const int status = archive_read_next_header(reader.get(), &entry);
    if (status == ARCHIVE_EOF) break;
    if (status < ARCHIVE_WARN) return fail(archive_error(reader.get()));
    const std::string name = entry_name(entry);
    if (!is_allowed_entry(entry)) return fail(fmt::format("Архив содержит недопустимую ссылку: {}", name));
    // The entry is placed below the folder by hand, so an absolute one or one that climbs is
    // refused here; the secure flags stay as a second guard.
    if (name.empty() || name.front() == '/' || std::ranges::count(std::filesystem::path(name), "..") > 0)
      return fail(fmt::format("Недопустимый путь в архиве: {}", name));
    if (archive_entry_size_is_set(entry) != 0 && archive_entry_size(entry) > 0)
      NORVALA_TRY_VOID(budget.allows(static_cast<std::uint64_t>(archive_entry_size(entry))));
    archive_entry_set_pathname(entry, (root / name).c_str());
    if (archive_write_header(writer.get(), entry) < ARCHIVE_WARN) return fail(archive_error(writer.get()));
    // A zip written as a stream announces no size before its data, so every file is copied.
    if (archive_entry_filetype(entry) == AE_IFREG) NORVALA_TRY_VOID(copy_data(reader.get(), writer.get(), budget));
    if (archive_write_finish_entry(writer.get()) < ARCHIVE_WARN) return fail(archive_error(writer.get()));
  }
  if (archive_write_close(writer.get()) != ARCHIVE_OK) return fail(archive_error(writer.get()));
  return {};
}

Status extract_zip(const std::filesystem::path& archive_path, const std::filesystem::path& destination,
                   const UnpackLimits& limits) {
  NORVALA_TRY_VOID(unzip_archive(archive_path, destination, limits));
  std::error_code ignored;
  std::filesystem::remove(archive_path, ignored);
  return {};
}

std::optional<std::filesystem::path> find_file_recursive(const std::filesystem::path& folder,
                                                         const std::vector<std::string_view>& names) {
  std::error_code error;
  std::filesystem::directory_iterator listing(folder, error);
  if (error) return std::nullopt;
  std::vector<std::filesystem::path> subfolders;
  for (auto it = listing; it != std::filesystem::directory_iterator(); it.increment(error)) {
    if (error) break;
    std::error_code entry_error;
    const auto status = it->symlink_status(entry_error);
    if (entry_error) continue;
    if (std::filesystem::is_directory(status)) {
      subfolders.push_back(it->path());
      continue;
    }
    if (std::filesystem::is_symlink(status) && std::filesystem::is_directory(it->path(), entry_error))
      continue;
    const std::string name = it->path().filename().string();
    if (!util::is_utf8(name)) continue;
    for (const auto wanted : names) {
      if (util::equals_ascii_ignoring_case(name, wanted)) return folder / name;
    }
  }
  for (const auto& subfolder : subfolders) {
    if (auto found = find_file_recursive(subfolder, names)) return found;
  }
  return std::nullopt;
}

}  // namespace norvala::setup
