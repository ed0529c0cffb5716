#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

#include "db/connection.hpp"
#include "util/result.hpp"

namespace norvala::db {

// Fine-tuning lines, one compact JSON object per line, each ending in LF:
// {"messages":[{"content":Q,"role":"user"},{"content":A,"role":"assistant"}]}.
struct Dataset {
  std::string text;
  std::size_t lines = 0;
};

// Every pair rated above 0 with both texts, in table order, used or not. Rows whose texts cannot
// be read are left out.
Result<Dataset> build_dataset(Connection& connection);

// Writes the dataset to `path` in one go (created, or emptied and overwritten; its folder must
// exist) and answers the number of lines. A write failure is the system's message; a path into
// `data_dir`, the program's own folder, is refused (util::write_file_outside).
Result<std::size_t> export_dataset(Connection& connection, const std::filesystem::path& path,
                                   const std::filesystem::path& data_dir);

}  // namespace norvala::db
