/*
 * Cuts the bytes of a descriptor into lines inside one growing buffer and hands out views into it,
 * not copies. next() searches what is already buffered and calls read_more() only when no line
 * break is left there. read_more() may shift or reallocate the buffer, which is why a view lasts
 * only until the following call.
 */
#include "app/input_lines.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

namespace norvala::app {
namespace {

constexpr std::size_t kFirstCapacity = std::size_t{64} << 10;

}  // namespace

InputLines::~InputLines() { std::free(m_buffer); }

std::optional<std::string_view> InputLines::next() {
  for (;;) {
    const void* end =
        m_scanned < m_end ? std::memchr(m_buffer + m_scanned, '\n', m_end - m_scanned) : nullptr;
    if (end != nullptr) {
      const auto length = static_cast<std::size_t>(static_cast<const char*>(end) - (m_buffer + m_start));
      const std::string_view line(m_buffer + m_start, length);
      // With "ab\ncd" buffered and m_start 0, length is 2 and the next line starts at 3, past the
      // break.
      m_start = m_scanned = m_start + length + 1;
      return line;
    }
    // Bytes searched once are not searched again when a long line arrives over several reads.
    m_scanned = m_end;
    if (m_ended || !read_more()) {
      m_ended = true;
      // Input that ends in "\n" gives no extra empty line.
      if (m_start == m_end) return std::nullopt;
      const std::string_view line(m_buffer + m_start, m_end - m_start);
      m_start = m_scanned = m_end;
      return line;
    }
  }
}

bool InputLines::read_more() {
  // The line begun moves to the front; a line as long as the buffer doubles it.
  if (m_start > 0) {
    std::memmove(m_buffer, m_buffer + m_start, m_end - m_start);
    m_end -= m_start;
    m_scanned -= m_start;
    m_start = 0;
  }
  if (m_end == m_capacity) {
    const std::size_t capacity = m_capacity == 0 ? kFirstCapacity : 2 * m_capacity;
    void* grown = std::realloc(m_buffer, capacity);
    // m_buffer still owns the old block here, since a failed realloc leaves it allocated; the
    // destructor frees it.
    if (grown == nullptr) throw std::bad_alloc();
    m_buffer = static_cast<char*>(grown);
    m_capacity = capacity;
  }
  for (;;) {
    // At least one byte is free by now, so a result of 0 can only mean the end of the input.
    const ssize_t got = ::read(m_fd, m_buffer + m_end, m_capacity - m_end);
    if (got > 0) {
      m_end += static_cast<std::size_t>(got);
      return true;
    }
    if (got < 0 && errno == EINTR) continue;
    return false;
  }
}

}  // namespace norvala::app
