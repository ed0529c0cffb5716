#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace norvala::app {

// The lines of a file descriptor (the windowless host's standard input), as std::getline splits
// them: at each "\n", which is not part of the line; text after the last one is a last line.
// One request line may carry two whole files, so the buffer is reused from line to line and
// grows through realloc, which moves a large block by remapping its pages: a line's bytes are
// written once, where getline's doubling string copies them and touches fresh pages each time.
class InputLines {
 public:
  explicit InputLines(int fd) : m_fd(fd) {}
  ~InputLines();
  InputLines(const InputLines&) = delete;
  InputLines& operator=(const InputLines&) = delete;

  // The next line, valid until the next call; none once the input has ended or fails.
  std::optional<std::string_view> next();

 private:
  // False when nothing more can be read.
  bool read_more();

  int m_fd;
  char* m_buffer = nullptr;
  std::size_t m_capacity = 0;
  // The line being read starts at m_start; [m_start, m_scanned) holds no line break yet, and
  // bytes up to m_end have been read.
  std::size_t m_start = 0;
  std::size_t m_scanned = 0;
  std::size_t m_end = 0;
  bool m_ended = false;
};

}  // namespace norvala::app
