#include "code/project_search.hpp"

#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "code/project_paths.hpp"
#include "util/files.hpp"
#include "util/text.hpp"

namespace norvala::code {
namespace {

namespace fs = std::filesystem;

bool is_ascii(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

void ascii_lower_into(std::string_view text, std::string& out) {
  out.resize(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    out[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c;
  }
}

class Search {
 public:
  Search(const std::string& root, std::string_view query) : m_root(root), m_query(util::to_lower(query)) {}

  std::vector<std::string> run() && {
    walk(m_root);
    return std::move(m_hits);
  }

 private:
  bool done() const { return m_hits.size() >= kMostSearchHits || m_files > kMostSearchedFiles; }

  void walk(const fs::path& folder) {
    std::error_code error;
    fs::directory_iterator listing(folder, error);
    if (error) return;
    for (; listing != fs::directory_iterator(); listing.increment(error)) {
      if (error || done()) return;
      const fs::path& path = listing->path();
      if (is_ignored_name(path.filename().native())) continue;
      std::error_code kind_error;
      const bool is_link = listing->is_symlink(kind_error);
      if (listing->is_directory(kind_error)) {
        // A folder link could lead out of the project or round in a circle.
        if (!is_link) walk(path);
        continue;
      }
      ++m_files;
      if (is_link) {
        auto inside = lies_inside_project(m_root, path);
        if (!inside || !*inside) continue;
      }
      search_file(path);
    }
  }

  void search_file(const fs::path& path) {
    // FIFOs, devices and sockets are refused here before a byte is read.
    const auto bytes = util::read_file(path, kLargestSearchedFile);
    if (!bytes) return;
    const std::string_view text = *bytes;
    if (is_ascii(text)) {
      search_ascii(path, text);
    } else if (util::is_utf8(text)) {
      search_lines(path, text);
    }
  }

  // The whole file lower-cased at once; each place the query occurs is checked against the
  // bounds of its line.
  void search_ascii(const fs::path& path, std::string_view text) {
    if (m_query.find('\n') != std::string::npos) return;
    ascii_lower_into(text, m_lowered);
    const std::string_view lowered = m_lowered;
    std::size_t line_start = 0;
    std::size_t line_number = 1;
    std::size_t counted_to = 0;
    std::size_t from = 0;
    while (from <= lowered.size() && !done()) {
      const std::size_t found = lowered.find(m_query, from);
      if (found == std::string_view::npos) return;
      for (; counted_to < found; ++counted_to) {
        if (text[counted_to] == '\n') {
          ++line_number;
          line_start = counted_to + 1;
        }
      }
      const std::size_t line_end = std::min(text.find('\n', line_start), text.size());
      if (line_start == text.size()) return;  // a final line feed starts no line
      const std::string_view line = line_content(text, line_start, line_end);
      if (found + m_query.size() <= line_start + line.size()) {
        add_hit(path, line_number, line);
        from = line_end + 1;
      } else {
        from = found + 1;
      }
    }
  }

  void search_lines(const fs::path& path, std::string_view text) {
    std::size_t line_start = 0;
    std::size_t line_number = 1;
    while (line_start < text.size() && !done()) {
      const std::size_t line_end = std::min(text.find('\n', line_start), text.size());
      const std::string_view line = line_content(text, line_start, line_end);
      if (is_ascii(line)) {
        ascii_lower_into(line, m_lowered);
      } else {
        m_lowered = util::to_lower(line);
      }
      if (m_lowered.find(m_query) != std::string::npos) add_hit(path, line_number, line);
      line_start = line_end + 1;
      ++line_number;
    }
  }

  // The line without its line feed, and without a carriage return before one.
  static std::string_view line_content(std::string_view text, std::size_t start, std::size_t end) {
    std::string_view line = text.substr(start, end - start);
    if (end < text.size() && line.ends_with('\r')) line.remove_suffix(1);
    return line;
  }

  void add_hit(const fs::path& path, std::size_t line_number, std::string_view line) {
    if (m_rel_path_of != path) {
      m_rel_path_of = path;
      m_rel_path = project_rel_path(m_root, path);
    }
    m_hits.push_back(
        fmt::format("{}:{}: {}", m_rel_path, line_number, util::truncate_chars(util::trim_whitespace(line), kHitTextChars)));
  }

  const std::string& m_root;
  const std::string m_query;
  std::vector<std::string> m_hits;
  std::size_t m_files = 0;
  std::string m_lowered;
  fs::path m_rel_path_of;
  std::string m_rel_path;
};

}  // namespace

std::vector<std::string> project_search(const std::string& root, std::string_view query) {
  return Search(root, query).run();
}

}  // namespace norvala::code
