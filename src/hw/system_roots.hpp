#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace norvala::hw {

// Where the machine is read from, so that a test can hand over a fixture tree instead.
struct SystemRoots {
  std::filesystem::path proc = "/proc";
  std::filesystem::path sys = "/sys";
  std::filesystem::path etc = "/etc";
  // The file system whose free space is reported.
  std::filesystem::path disk = "/";
  // The PCI id list that names the adapters; libpci's own when unset.
  std::optional<std::filesystem::path> pci_ids;
};

// A small text file of /proc, /sys or /etc whole; "" when it cannot be read. These files report
// no size, so they are read to their end.
std::string read_system_file(const std::filesystem::path& path);

// The same, white space trimmed at both ends.
std::string read_trimmed_file(const std::filesystem::path& path);

// Halves away from zero, as the pages show the figures.
double one_decimal(double value);

}  // namespace norvala::hw
