#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace norvala::testing {

// One entry of an archive a test makes: a file with its bytes and mode, a folder (name ending
// in '/'), or a link.
struct ArchiveEntry {
  enum class Kind { File, Folder, Symlink, Hardlink, Device };
  std::string name;
  std::string data;
  Kind kind = Kind::File;
  // The target of a link.
  std::string target;
  int mode = 0644;
};

enum class ArchiveFormat { Zip, TarGz };

// Writes the entries in order as a real archive; throws on any failure of the writer.
void make_archive(const std::filesystem::path& path, ArchiveFormat format,
                  const std::vector<ArchiveEntry>& entries);

// Bytes that do not compress, so an entry of them keeps its size inside an archive.
std::string random_bytes(std::size_t size);

// An archive's first half: it opens and its first entries unpack, then the reading fails. Put a
// large entry of random_bytes last so the cut lies in it.
std::string half_failing(std::string archive_bytes);

}  // namespace norvala::testing
