#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace norvala::render {

// Pictures/"Norvala Render" (the temporary folder's when there is no Pictures folder), created
// with its parents. Generated and upscaled pictures both go here.
Result<std::filesystem::path> output_folder();

// "<prefix>_<local time>.png" in `folder`, or with "-2", "-3" … when that name lies on disk or is
// held by another run of this process. Held until this object ends, so two runs in one second
// keep both pictures, and a run never takes a file it finds as its own.
class ReservedOutput {
 public:
  ReservedOutput(const std::filesystem::path& folder, std::string_view prefix);
  ReservedOutput(const ReservedOutput&) = delete;
  ReservedOutput& operator=(const ReservedOutput&) = delete;
  ~ReservedOutput();

  const std::filesystem::path& path() const { return m_path; }

 private:
  std::filesystem::path m_path;
};

// Writes `bytes` to a new file "<stem>_<ms>.png" (or "-2", "-3" …) in the temporary folder.
Result<std::filesystem::path> write_temporary_input(std::string_view stem, std::string_view bytes);

// The decoded picture of a request: "Неверные данные base64" when the text is no strict base64.
Result<std::string> decode_picture(std::string_view base64);

// A file's path as text for the pages; what cannot be shown becomes U+FFFD.
std::string display_path(const std::filesystem::path& path);

}  // namespace norvala::render
