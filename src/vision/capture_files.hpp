#pragma once

#include <cstdint>
#include <filesystem>

#include "util/result.hpp"

namespace norvala::vision {

// How many capture files (20 captures) stay in the folder after each capture.
inline constexpr std::size_t kept_capture_files = 40;

// The folder of the capture files: norvala_vision in the temporary folder ($TMPDIR honoured).
// Not created here.
Result<std::filesystem::path> capture_folder();

// The two files of one capture: full_{number}.png and scaled_{number}.png.
struct CaptureFiles {
  std::int64_t number = 0;
  std::filesystem::path full;
  std::filesystem::path scaled;
};

// Any thread. Files for a new capture in `folder`, numbered by the time in milliseconds: never a
// number this process has used before, nor one whose files are already there.
CaptureFiles new_capture_files(const std::filesystem::path& folder);

// Deletes the oldest capture files beyond the newest `kept_capture_files`, never those of
// `latest`. Only full_<digits>.png and scaled_<digits>.png count; other files stay. Failures to
// list or delete are ignored: pruning never fails a capture.
void prune_capture_files(const std::filesystem::path& folder, const CaptureFiles& latest);

}  // namespace norvala::vision
