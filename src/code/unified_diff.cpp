#include "code/unified_diff.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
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
  // Without a carriage return every line ends at a line feed, found a word at a time.
  if (text.find('\r') == std::string_view::npos) {
    std::size_t start = 0;
    for (std::size_t end = text.find('\n'); end != std::string_view::npos; end = text.find('\n', start)) {
      lines.push_back(text.substr(start, end + 1 - start));
      start = end + 1;
    }
    if (start < text.size()) lines.push_back(text.substr(start));
    return lines;
  }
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
// with room for half as many lines again, so that a probe rarely passes more than a slot or two.
NumberedLines number_lines(const std::vector<std::string_view>& old_lines,
                           const std::vector<std::string_view>& new_lines) {
  std::size_t slots = 16;
  while (slots < (old_lines.size() + new_lines.size()) * 3 / 2) slots *= 2;
  // Half a hash is enough to pass over nearly every other text; eight bytes a slot keep the
  // table small enough to stay in the cache.
  struct Slot {
    std::uint32_t hash = 0;
    int id = -1;
  };
  std::vector<Slot> table(slots);
  std::vector<std::string_view> texts;
  texts.reserve(old_lines.size() + new_lines.size());
  // Where on the old side each text was first met, for the texts met there.
  std::vector<std::size_t> old_position;
  old_position.reserve(old_lines.size());
  const std::hash<std::string_view> hasher;
  const auto number_of = [&](std::string_view line, std::size_t full_hash) {
    const auto hash = static_cast<std::uint32_t>(full_hash >> 32);
    std::size_t at = full_hash & (slots - 1);
    while (table[at].id >= 0 && (table[at].hash != hash || texts[static_cast<std::size_t>(table[at].id)] != line))
      at = (at + 1) & (slots - 1);
    if (table[at].id < 0) {
      table[at] = {hash, static_cast<int>(texts.size())};
      texts.push_back(line);
    }
    return table[at].id;
  };
  NumberedLines numbered;
  numbered.old_ids.reserve(old_lines.size());
  // The old side's slots are asked for a few lines ahead, so their fetches overlap.
  constexpr std::size_t kAhead = 8;
  std::vector<std::size_t> old_hashes(old_lines.size());
  for (std::size_t i = 0; i < old_lines.size(); ++i) old_hashes[i] = hasher(old_lines[i]);
  for (std::size_t i = 0; i < old_lines.size(); ++i) {
    if (i + kAhead < old_lines.size()) __builtin_prefetch(&table[old_hashes[i + kAhead] & (slots - 1)]);
    const int id = number_of(old_lines[i], old_hashes[i]);
    if (static_cast<std::size_t>(id) == old_position.size()) old_position.push_back(i);
    numbered.old_ids.push_back(id);
  }
  // A new line is most often the old line after the one its predecessor matched: that one is
  // compared first, which spares the table most of the new side.
  numbered.new_ids.reserve(new_lines.size());
  std::size_t expected = 0;
  for (const auto line : new_lines) {
    if (expected < old_lines.size() && old_lines[expected] == line) {
      numbered.new_ids.push_back(numbered.old_ids[expected++]);
      continue;
    }
    const int id = number_of(line, hasher(line));
    if (static_cast<std::size_t>(id) < old_position.size()) expected = old_position[static_cast<std::size_t>(id)] + 1;
    numbered.new_ids.push_back(id);
  }
  numbered.distinct = texts.size();
  return numbered;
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
