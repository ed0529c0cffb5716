#include "chat/chat_images.hpp"

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>

#include <fmt/format.h>

#include "util/clock.hpp"
#include "util/os_error.hpp"

namespace norvala::chat {

namespace {

constexpr int not_base64 = -1;

constexpr std::array<int, 256> base64_values = [] {
  std::array<int, 256> values{};
  values.fill(not_base64);
  constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (std::size_t i = 0; i < alphabet.size(); ++i)
    values[static_cast<unsigned char>(alphabet[i])] = static_cast<int>(i);
  return values;
}();

int symbol_value(char c) { return base64_values[static_cast<unsigned char>(c)]; }

// Standard alphabet with canonical padding: padding only at the end and exactly as much as the
// last group needs, and no stray bits in the last symbol.
Result<std::string> decode_base64(std::string_view text) {
  const std::size_t symbols = std::min(text.find('='), text.size());
  for (std::size_t i = 0; i < symbols; ++i) {
    if (symbol_value(text[i]) == not_base64) {
      return fail(fmt::format("Invalid symbol {}, offset {}.", static_cast<unsigned char>(text[i]), i));
    }
  }
  for (std::size_t i = symbols; i < text.size(); ++i) {
    if (text[i] != '=')
      return fail(fmt::format("Invalid symbol {}, offset {}.", static_cast<int>('='), symbols));
  }
  if (symbols % 4 == 1) return fail(fmt::format("Invalid input length: {}", symbols));
  if (text.size() - symbols != (4 - symbols % 4) % 4) return fail("Invalid padding");
  if (symbols % 4 != 0) {
    const int last = symbol_value(text[symbols - 1]);
    const int stray_bits = symbols % 4 == 2 ? 0x0F : 0x03;
    if ((last & stray_bits) != 0) {
      return fail(fmt::format("Invalid last symbol {}, offset {}.",
                              static_cast<unsigned char>(text[symbols - 1]), symbols - 1));
    }
  }
  std::string bytes;
  bytes.reserve(symbols / 4 * 3 + 2);
  std::uint32_t buffer = 0;
  int bits = 0;
  for (std::size_t i = 0; i < symbols; ++i) {
    buffer = (buffer << 6) | static_cast<std::uint32_t>(symbol_value(text[i]));
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      bytes.push_back(static_cast<char>((buffer >> bits) & 0xFF));
    }
  }
  return bytes;
}

Status write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return fail(util::os_error_text(errno));
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

// Two requests within one millisecond compute the same name; the later one takes a numbered
// name beside it so that no stored message loses its picture.
Result<std::string> write_image(const std::filesystem::path& folder, std::size_t index,
                                std::string_view bytes) {
  const std::string stem = fmt::format("{}_{}", util::now_ms(), index);
  std::filesystem::path path = folder / (stem + ".png");
  int fd = -1;
  for (int suffix = 1;; ++suffix) {
    const int opened = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (opened >= 0) {
      fd = opened;
      break;
    }
    if (errno != EEXIST) return fail(util::os_error_text(errno));
    path = folder / fmt::format("{}_{}.png", stem, suffix);
  }
  auto written = write_all(fd, bytes);
  const int closed = ::close(fd);
  if (written && closed != 0) written = fail(util::os_error_text(errno));
  if (!written) {
    // A half-written picture that no message names is only litter.
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
    return fail(std::move(written.error()));
  }
  return path.string();
}

}  // namespace

Result<std::vector<std::string>> store_chat_images(const std::filesystem::path& data_dir,
                                                   const std::vector<std::string>& images) {
  const std::filesystem::path folder = data_dir / "images";
  std::vector<std::string> paths;
  paths.reserve(images.size());
  for (std::size_t index = 0; index < images.size(); ++index) {
    auto bytes = decode_base64(images[index]);
    if (!bytes) return fail(std::move(bytes.error()));
    auto path = write_image(folder, index, *bytes);
    if (!path) return fail(std::move(path.error()));
    paths.push_back(std::move(*path));
  }
  return paths;
}

}  // namespace norvala::chat
