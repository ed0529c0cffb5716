/*
 * Builds real zip and gzip-compressed tar files for tests through libarchive, and makes the bytes
 * for damaged ones. The writer must get its format and filter before it is opened; then each
 * entry's header goes out ahead of its data, and the close comes last. Any step that fails throws.
 */
#include "support/archive_maker.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <memory>
#include <random>
#include <stdexcept>

namespace norvala::testing {

namespace {

// libarchive's codes fall as things get worse: ARCHIVE_WARN lies below ARCHIVE_OK but above
// ARCHIVE_FAILED and ARCHIVE_FATAL. A mere warning therefore passes.
void check(archive* writer, int status) {
  if (status < ARCHIVE_WARN) throw std::runtime_error(archive_error_string(writer));
}

}  // namespace

void make_archive(const std::filesystem::path& path, ArchiveFormat format,
                  const std::vector<ArchiveEntry>& entries) {
  // The deleter frees the writer also when a check below throws.
  std::unique_ptr<archive, decltype(&archive_write_free)> writer(archive_write_new(), archive_write_free);
  if (format == ArchiveFormat::Zip) {
    check(writer.get(), archive_write_set_format_zip(writer.get()));
  } else {
    check(writer.get(), archive_write_set_format_pax_restricted(writer.get()));
    check(writer.get(), archive_write_add_filter_gzip(writer.get()));
  }
  check(writer.get(), archive_write_open_filename(writer.get(), path.c_str()));
  for (const auto& item : entries) {
    std::unique_ptr<archive_entry, decltype(&archive_entry_free)> entry(archive_entry_new(),
                                                                        archive_entry_free);
    archive_entry_set_pathname(entry.get(), item.name.c_str());
    archive_entry_set_perm(entry.get(), static_cast<mode_t>(item.mode));
    switch (item.kind) {
      case ArchiveEntry::Kind::File:
        archive_entry_set_filetype(entry.get(), AE_IFREG);
        // Has to be set before the header is written, since the writer accepts only as many data
        // bytes as the header announced.
        archive_entry_set_size(entry.get(), static_cast<la_int64_t>(item.data.size()));
        break;
      case ArchiveEntry::Kind::Folder:
        archive_entry_set_filetype(entry.get(), AE_IFDIR);
        break;
      case ArchiveEntry::Kind::Symlink:
        archive_entry_set_filetype(entry.get(), AE_IFLNK);
        archive_entry_set_symlink(entry.get(), item.target.c_str());
        break;
      case ArchiveEntry::Kind::Hardlink:
        // A hard link is a regular-file entry with a target; it gets no size, as it carries no
        // data of its own.
        archive_entry_set_filetype(entry.get(), AE_IFREG);
        archive_entry_set_hardlink(entry.get(), item.target.c_str());
        break;
      case ArchiveEntry::Kind::Device:
        archive_entry_set_filetype(entry.get(), AE_IFCHR);
        archive_entry_set_rdev(entry.get(), makedev(1, 3));
        break;
    }
    check(writer.get(), archive_write_header(writer.get(), entry.get()));
    // Data set on a folder, link or device entry is ignored. The call returns a byte count or a
    // negative code, so it is tested here and not by check.
    if (!item.data.empty() && item.kind == ArchiveEntry::Kind::File) {
      if (archive_write_data(writer.get(), item.data.data(), item.data.size()) < 0)
        throw std::runtime_error(archive_error_string(writer.get()));
    }
  }
  // Closing writes the archive's tail, such as a zip's central directory. Left to the deleter, a
  // failure at this point would go unnoticed.
  check(writer.get(), archive_write_close(writer.get()));
}

std::string random_bytes(std::size_t size) {
  // The fixed seed gives the same bytes on every run, so a test that uses them is repeatable.
  std::mt19937 random(11);
  std::string bytes(size, '\0');
  for (auto& byte : bytes) byte = static_cast<char>(random());
  return bytes;
}

std::string half_failing(std::string archive_bytes) {
  // Rounds down: 1001 bytes become 500.
  archive_bytes.resize(archive_bytes.size() / 2);
  return archive_bytes;
}

}  // namespace norvala::testing
