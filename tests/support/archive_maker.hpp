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

}  // namespace norvala::testing
