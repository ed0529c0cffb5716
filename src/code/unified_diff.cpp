#include "code/unified_diff.hpp"

#include <algorithm>
#include <cstddef>
#include <functional>
#include <string>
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

// Each line as a number, one per distinct text, so the edit script compares integers.
struct NumberedLines {
  std::vector<int> old_ids;
  std::vector<int> new_ids;
  std::size_t distinct = 0;
};

// Numbers given in the order the texts are first met, old side first, through one flat table
// with room for twice the lines, so that a probe rarely passes more than a slot or two.
NumberedLines number_lines(const std::vector<std::string_view>& old_lines,
                           const std::vector<std::string_view>& new_lines) {
  std::size_t slots = 16;
  while (slots < 2 * (old_lines.size() + new_lines.size())) slots *= 2;
  struct Slot {
    std::size_t hash = 0;
    int id = -1;
  };
  std::vector<Slot> table(slots);
  std::vector<std::string_view> texts;
  texts.reserve(old_lines.size() + new_lines.size());
  const std::hash<std::string_view> hasher;
  const auto numbered = [&](const std::vector<std::string_view>& lines) {
    std::vector<int> numbers;
    numbers.reserve(lines.size());
    for (const auto line : lines) {
      const std::size_t hash = hasher(line);
      std::size_t at = hash & (slots - 1);
      while (table[at].id >= 0 && (table[at].hash != hash || texts[static_cast<std::size_t>(table[at].id)] != line))
        at = (at + 1) & (slots - 1);
      if (table[at].id < 0) {
        table[at] = {hash, static_cast<int>(texts.size())};
        texts.push_back(line);
      }
      numbers.push_back(table[at].id);
    }
    return numbers;
  };
  NumberedLines numbered_lines{.old_ids = numbered(old_lines), .new_ids = numbered(new_lines)};
  numbered_lines.distinct = texts.size();
  return numbered_lines;
}

// The positions of the lines whose text the other side has too. A line without a partner can
// never be common, so leaving it out keeps the script shortest and spares the search most of
// its work.
std::vector<std::size_t> lines_with_partner(const std::vector<int>& ids, const std::vector<bool>& on_other_side) {
  std::vector<std::size_t> kept;
  kept.reserve(ids.size());
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (on_other_side[static_cast<std::size_t>(ids[i])]) kept.push_back(i);
  }
  return kept;
}

std::vector<bool> present(const std::vector<int>& ids, std::size_t distinct) {
  std::vector<bool> seen(distinct, false);
  for (const int id : ids) seen[static_cast<std::size_t>(id)] = true;
  return seen;
}

std::vector<int> pick(const std::vector<int>& ids, const std::vector<std::size_t>& positions) {
  std::vector<int> picked;
  picked.reserve(positions.size());
  for (const std::size_t position : positions) picked.push_back(ids[position]);
  return picked;
}

// The shortest edit script with the removed lines of each change before the added ones.
std::vector<DiffLine> line_diff(const std::vector<std::string_view>& old_lines,
                                const std::vector<std::string_view>& new_lines) {
  const NumberedLines numbered = number_lines(old_lines, new_lines);
  const std::vector<std::size_t> old_kept =
      lines_with_partner(numbered.old_ids, present(numbered.new_ids, numbered.distinct));
  const std::vector<std::size_t> new_kept =
      lines_with_partner(numbered.new_ids, present(numbered.old_ids, numbered.distinct));
  dtl::Diff<int> diff(pick(numbered.old_ids, old_kept), pick(numbered.new_ids, new_kept));
  diff.compose();

  std::vector<DiffLine> lines;
  lines.reserve(old_lines.size() + new_lines.size());
  std::size_t next_old = 0;
  std::size_t next_new = 0;
  // Every line between two common ones is a change: the old side's go first.
  const auto change_until = [&](std::size_t old_end, std::size_t new_end) {
    for (; next_old < old_end; ++next_old) lines.push_back({Op::removed, old_lines[next_old]});
    for (; next_new < new_end; ++next_new) lines.push_back({Op::added, new_lines[next_new]});
  };
  // The script walks both kept lists in order: each step takes the next entry of its side.
  std::size_t kept_old = 0;
  std::size_t kept_new = 0;
  for (const auto& step : diff.getSes().getSequence()) {
    const auto type = step.second.type;
    if (type == dtl::SES_ADD) {
      ++kept_new;
    } else if (type == dtl::SES_DELETE) {
      ++kept_old;
    } else {
      change_until(old_kept[kept_old], new_kept[kept_new]);
      lines.push_back({Op::common, old_lines[next_old]});
      ++next_old;
      ++next_new;
      ++kept_old;
      ++kept_new;
    }
  }
  change_until(old_lines.size(), new_lines.size());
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
