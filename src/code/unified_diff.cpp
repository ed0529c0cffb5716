#include "code/unified_diff.hpp"

#include <algorithm>
#include <cstddef>
#include <unordered_map>
#include <vector>

#include <dtl/dtl.hpp>
#include <fmt/format.h>

namespace norvala::code {
namespace {

constexpr std::size_t kContextLines = 3;

enum class Op { common, removed, added };

struct DiffLine {
  Op op;
  std::string_view text;
};

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' || (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n'))) {
      lines.push_back(text.substr(start, i + 1 - start));
      start = i + 1;
    }
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

// The shortest edit script with the removed lines of each change before the added ones. Lines
// are compared as numbers, one per distinct text.
std::vector<DiffLine> line_diff(const std::vector<std::string_view>& old_lines,
                                const std::vector<std::string_view>& new_lines) {
  std::unordered_map<std::string_view, int> ids;
  const auto numbered = [&](const std::vector<std::string_view>& lines) {
    std::vector<int> numbers;
    numbers.reserve(lines.size());
    for (auto line : lines) numbers.push_back(ids.try_emplace(line, static_cast<int>(ids.size())).first->second);
    return numbers;
  };
  const std::vector<int> old_ids = numbered(old_lines);
  const std::vector<int> new_ids = numbered(new_lines);
  dtl::Diff<int> diff(old_ids, new_ids);
  diff.compose();
  std::vector<DiffLine> lines;
  std::vector<DiffLine> added;
  // The script walks both texts in order: each step takes the next line of its side.
  std::size_t next_old = 0;
  std::size_t next_new = 0;
  for (const auto& [id, info] : diff.getSes().getSequence()) {
    if (info.type == dtl::SES_ADD) {
      added.push_back({Op::added, new_lines[next_new++]});
      continue;
    }
    if (info.type == dtl::SES_COMMON) {
      lines.insert(lines.end(), added.begin(), added.end());
      added.clear();
    }
    const bool common = info.type == dtl::SES_COMMON;
    lines.push_back({common ? Op::common : Op::removed, old_lines[next_old++]});
    if (common) ++next_new;
  }
  lines.insert(lines.end(), added.begin(), added.end());
  return lines;
}

// "start,count", "start" for one line, and the line before the hunk for none.
std::string range_text(std::size_t before, std::size_t count) {
  if (count == 1) return fmt::format("{}", before + 1);
  if (count == 0) return fmt::format("{},0", before);
  return fmt::format("{},{}", before + 1, count);
}

void append_hunk(std::string& out, const std::vector<DiffLine>& lines, std::size_t first, std::size_t last,
                 std::size_t old_before, std::size_t new_before) {
  std::size_t old_count = 0;
  std::size_t new_count = 0;
  for (std::size_t i = first; i <= last; ++i) {
    if (lines[i].op != Op::added) ++old_count;
    if (lines[i].op != Op::removed) ++new_count;
  }
  out += fmt::format("@@ -{} +{} @@\n", range_text(old_before, old_count), range_text(new_before, new_count));
  for (std::size_t i = first; i <= last; ++i) {
    out += lines[i].op == Op::common ? ' ' : lines[i].op == Op::removed ? '-' : '+';
    out += lines[i].text;
    const char end = lines[i].text.back();
    if (end != '\n' && end != '\r') out += "\n\\ No newline at end of file\n";
  }
}

}  // namespace

std::string unified_diff(std::string_view old_text, std::string_view new_text, std::string_view name) {
  const std::vector<DiffLine> lines = line_diff(split_lines(old_text), split_lines(new_text));
  std::vector<std::size_t> changes;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].op != Op::common) changes.push_back(i);
  }
  if (changes.empty()) return {};

  std::string out = fmt::format("--- a/{}\n+++ b/{}\n", name, name);
  // Lines of each side before a position, for the hunks' ranges.
  std::size_t position = 0;
  std::size_t old_before = 0;
  std::size_t new_before = 0;
  const auto advance_to = [&](std::size_t target) {
    for (; position < target; ++position) {
      if (lines[position].op != Op::added) ++old_before;
      if (lines[position].op != Op::removed) ++new_before;
    }
  };
  std::size_t group_start = changes.front();
  std::size_t group_end = changes.front();
  const auto close_group = [&] {
    const std::size_t first = group_start - std::min(group_start, kContextLines);
    const std::size_t last = std::min(lines.size() - 1, group_end + kContextLines);
    advance_to(first);
    append_hunk(out, lines, first, last, old_before, new_before);
  };
  for (std::size_t k = 1; k < changes.size(); ++k) {
    // Up to twice the context between two changes keeps them in one hunk.
    if (changes[k] - group_end - 1 > 2 * kContextLines) {
      close_group();
      group_start = changes[k];
    }
    group_end = changes[k];
  }
  close_group();
  return out;
}

}  // namespace norvala::code
