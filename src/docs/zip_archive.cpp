/*
 * Reads one entry out of a ZIP held in memory and builds a new ZIP into a string, both through
 * libarchive. Reading walks the headers to the wanted name, then inflates that entry in chunks
 * under a size limit; its errors record which of the two stages failed. Writing sends header, data
 * and finish for each entry in turn, and closing completes the output. Owning pointers with small
 * deleters release libarchive's objects on early returns too.
 */
#include "docs/zip_archive.hpp"

#include <archive.h>
#include <archive_entry.h>

#include <array>
#include <ctime>
#include <memory>

#include <fmt/format.h>

namespace norvala::docs {
namespace {

struct ReadArchiveFree {
  void operator()(archive* a) const { archive_read_free(a); }
};
struct WriteArchiveFree {
  void operator()(archive* a) const { archive_write_free(a); }
};
struct EntryFree {
  void operator()(archive_entry* e) const { archive_entry_free(e); }
};

// Falls back to the error number when libarchive has left no message, so the caller does not get
// an empty error.
std::string error_text(archive* a) {
  const char* text = archive_error_string(a);
  if (text != nullptr && *text != '\0') return text;
  return fmt::format("archive error {}", archive_errno(a));
}

std::unexpected<ZipReadError> read_error(ZipReadError::Stage stage, std::string text) {
  return std::unexpected(ZipReadError{stage, std::move(text)});
}

// The write callback of libarchive: out is the pointer given to archive_write_open, and returning
// size reports the whole block as consumed.
la_ssize_t append_to_string(archive*, void* out, const void* bytes, std::size_t size) {
  static_cast<std::string*>(out)->append(static_cast<const char*>(bytes), size);
  return static_cast<la_ssize_t>(size);
}

}  // namespace

std::expected<std::string, ZipReadError> read_zip_entry(std::string_view archive_bytes, std::string_view name,
                                                        std::size_t max_bytes, std::string_view too_large) {
  using Stage = ZipReadError::Stage;
  std::unique_ptr<archive, ReadArchiveFree> reader(archive_read_new());
  if (!reader) return read_error(Stage::open, "out of memory");
  archive_read_support_format_zip(reader.get());
  // The reader works directly on the caller's bytes without copying them, so they must stay in
  // place until this function returns.
  if (archive_read_open_memory(reader.get(), archive_bytes.data(), archive_bytes.size()) != ARCHIVE_OK)
    return read_error(Stage::open, error_text(reader.get()));

  for (;;) {
    archive_entry* entry = nullptr;
    const int status = archive_read_next_header(reader.get(), &entry);
    if (status == ARCHIVE_EOF) return read_error(Stage::open, std::string(kZipEntryNotFound));
    // Warnings do not fall below this bound and let the walk go on; ARCHIVE_FAILED and
    // ARCHIVE_FATAL do, and end it.
    if (status < ARCHIVE_WARN) return read_error(Stage::open, error_text(reader.get()));
    const char* path = archive_entry_pathname_utf8(entry);
    // The UTF-8 form is null when the stored name cannot be converted; the raw name is compared
    // instead.
    if (path == nullptr) path = archive_entry_pathname(entry);
    if (path != nullptr && std::string_view(path) == name) break;
  }

  std::string data;
  std::array<char, 64 * 1024> buffer{};
  for (;;) {
    const la_ssize_t got = archive_read_data(reader.get(), buffer.data(), buffer.size());
    if (got < 0) return read_error(Stage::read, error_text(reader.get()));
    if (got == 0) return data;
    // Tested before the append, so data does not grow past max_bytes; a total of exactly max_bytes
    // is still accepted.
    if (data.size() + static_cast<std::size_t>(got) > max_bytes) return read_error(Stage::read, std::string(too_large));
    data.append(buffer.data(), static_cast<std::size_t>(got));
  }
}

Result<std::string> write_zip(const std::vector<ZipEntry>& entries) {
  std::unique_ptr<archive, WriteArchiveFree> writer(archive_write_new());
  if (!writer) return fail("out of memory");
  std::string out;
  // One byte in the last block turns off the padding libarchive would otherwise add to fill its
  // final block.
  if (archive_write_set_format_zip(writer.get()) != ARCHIVE_OK ||
      archive_write_set_bytes_in_last_block(writer.get(), 1) != ARCHIVE_OK ||
      archive_write_open(writer.get(), &out, nullptr, append_to_string, nullptr) != ARCHIVE_OK)
    return fail(error_text(writer.get()));

  const std::time_t now = std::time(nullptr);
  for (const auto& [name, data] : entries) {
    std::unique_ptr<archive_entry, EntryFree> entry(archive_entry_new());
    if (!entry) return fail("out of memory");
    archive_entry_set_pathname_utf8(entry.get(), name.c_str());
    archive_entry_set_filetype(entry.get(), AE_IFREG);
    archive_entry_set_perm(entry.get(), 0644);
    // The size is declared before the data, and the check below requires archive_write_data to
    // take exactly that many bytes.
    archive_entry_set_size(entry.get(), static_cast<la_int64_t>(data.size()));
    archive_entry_set_mtime(entry.get(), now, 0);
    if (archive_write_header(writer.get(), entry.get()) != ARCHIVE_OK) return fail(error_text(writer.get()));
    if (!data.empty() &&
        archive_write_data(writer.get(), data.data(), data.size()) != static_cast<la_ssize_t>(data.size()))
      return fail(error_text(writer.get()));
    if (archive_write_finish_entry(writer.get()) != ARCHIVE_OK) return fail(error_text(writer.get()));
  }
  // Closing writes the central directory and flushes it into out; before that the archive is
  // incomplete.
  if (archive_write_close(writer.get()) != ARCHIVE_OK) return fail(error_text(writer.get()));
  return out;
}

}  // namespace norvala::docs
