/*
 * Reads small system files leniently, turning a failed open into empty text, and rounds figures
 * for display.
 */
#include "hw/system_roots.hpp"

#include <cmath>
#include <fstream>
#include <sstream>

#include "util/text.hpp"

namespace norvala::hw {

std::string read_system_file(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return {};
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

std::string read_trimmed_file(const std::filesystem::path& path) {
  return std::string(util::trim_whitespace(read_system_file(path)));
}

// 12.25 becomes 122.5, then 123, then 12.3.
double one_decimal(double value) { return std::round(value * 10.0) / 10.0; }

}  // namespace norvala::hw
