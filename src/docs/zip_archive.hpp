#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.hpp"

namespace norvala::docs {

// ZIP packages in memory through libarchive (zip format only). Errors are libarchive's own texts.

struct ZipEntry {
  std::string name;
  std::string data;
};

inline constexpr std::string_view kZipEntryNotFound = "specified file not found in archive";

// Why an entry could not be had: the archive or the entry could not be opened (the caller names
// the document kind before the text), or its data could not be read whole (the text alone).
struct ZipReadError {
  enum class Stage { open, read } stage;
  std::string text;
};

// The bytes of the first entry named exactly `name`, inflated and checked against its CRC-32.
// More than `max_bytes` inflated bytes is refused with `too_large` as a read error, however small
// the entry's header claims it is.
std::expected<std::string, ZipReadError> read_zip_entry(std::string_view archive, std::string_view name,
                                                        std::size_t max_bytes, std::string_view too_large);

// A whole archive of the entries in their order, each with the writer's default options.
Result<std::string> write_zip(const std::vector<ZipEntry>& entries);

}  // namespace norvala::docs
