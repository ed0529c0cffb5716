#include "code/unified_diff.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "code/edit_script.hpp"

namespace norvala::code {
namespace {

constexpr std::size_t kContextLines = 3;

// The lines of a text, each with its ending, kept as the places where they start: the pages a
// diff touches cost it more than its comparisons, so nothing is copied or grown twice.
class Lines {
 public:
  explicit Lines(std::string_view text);

  std::size_t size() const { return m_starts.size() - 1; }
  std::string_view operator[](std::size_t i) const {
    return m_text.substr(m_starts[i], m_starts[i + 1] - m_starts[i]);
  }
  // The bytes of lines [first, last).
  std::size_t bytes(std::size_t first, std::size_t last) const { return m_starts[last] - m_starts[first]; }

 private:
  std::string_view m_text;
  std::vector<std::size_t> m_starts;
};

Lines::Lines(std::string_view text) : m_text(text) {
  const auto feeds = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
  const bool carriage_returns = text.find('\r') != std::string_view::npos;
  const auto returns =
      carriage_returns ? static_cast<std::size_t>(std::count(text.begin(), text.end(), '\r')) : 0;
  m_starts.reserve(feeds + returns + 2);
  m_starts.push_back(0);
  if (!carriage_returns) {
    for (std::size_t end = text.find('\n'); end != std::string_view::npos; end = text.find('\n', end + 1))
      m_starts.push_back(end + 1);
  } else {
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '\n' || (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n')))
        m_starts.push_back(i + 1);
    }
  }
  // Text after the last ending is a last line without one.
  if (m_starts.back() < text.size()) m_starts.push_back(text.size());
}

// Each line as a number, one per distinct text, so the edit script compares integers.
struct NumberedLines {
  std::vector<int> old_ids;
  std::vector<int> new_ids;
  std::size_t distinct = 0;
};

// Numbers given in the order the texts are first met, old side first, through one flat table
// with room for half as many lines again, so that a probe rarely passes more than a slot or two.
NumberedLines number_lines(const Lines& old_lines, const Lines& new_lines) {
  std::size_t slots = 16;
  while (slots < (old_lines.size() + new_lines.size()) * 3 / 2) slots *= 2;
  // Half a hash is enough to pass over nearly every other text; eight bytes a slot keep the
  // table small enough to stay in the cache.
  struct Slot {
    std::uint32_t hash = 0;
    int id = -1;
  };
  std::vector<Slot> table(slots);
  // Where each text was first met: the old line for the numbers below old_first.size(), else
  // the new line.
  std::vector<std::size_t> old_first;
  std::vector<std::size_t> new_first;
  const auto text_of = [&](int id) {
    const auto at = static_cast<std::size_t>(id);
    return at < old_first.size() ? old_lines[old_first[at]] : new_lines[new_first[at - old_first.size()]];
  };
  const std::hash<std::string_view> hasher;
  const auto number_of = [&](std::string_view line, std::size_t full_hash, std::vector<std::size_t>& first,
                             std::size_t index) {
    const auto hash = static_cast<std::uint32_t>(full_hash >> 32);
    std::size_t at = full_hash & (slots - 1);
    while (table[at].id >= 0 && (table[at].hash != hash || text_of(table[at].id) != line))
      at = (at + 1) & (slots - 1);
    if (table[at].id < 0) {
      table[at] = {hash, static_cast<int>(old_first.size() + new_first.size())};
      first.push_back(index);
    }
    return table[at].id;
  };
  NumberedLines numbered;
  numbered.old_ids.reserve(old_lines.size());
  old_first.reserve(old_lines.size());
  // The old side's slots are asked for a few lines ahead, so their fetches overlap.
  constexpr std::size_t kAhead = 8;
  std::array<std::size_t, kAhead> ahead{};
  for (std::size_t i = 0; i < std::min(kAhead, old_lines.size()); ++i) ahead[i] = hasher(old_lines[i]);
  for (std::size_t i = 0; i < old_lines.size(); ++i) {
    const std::size_t hash = ahead[i % kAhead];
    if (i + kAhead < old_lines.size()) {
      ahead[i % kAhead] = hasher(old_lines[i + kAhead]);
      __builtin_prefetch(&table[ahead[i % kAhead] & (slots - 1)]);
    }
    numbered.old_ids.push_back(number_of(old_lines[i], hash, old_first, i));
  }
  // A new line is most often the old line after the one its predecessor matched: that one is
  // compared first, which spares the table most of the new side.
  numbered.new_ids.reserve(new_lines.size());
  std::size_t expected = 0;
  for (std::size_t i = 0; i < new_lines.size(); ++i) {
    const std::string_view line = new_lines[i];
    if (expected < old_lines.size() && old_lines[expected] == line) {
      numbered.new_ids.push_back(numbered.old_ids[expected++]);
      continue;
    }
    const int id = number_of(line, hasher(line), new_first, i);
    if (static_cast<std::size_t>(id) < old_first.size())
      expected = old_first[static_cast<std::size_t>(id)] + 1;
    numbered.new_ids.push_back(id);
  }
  numbered.distinct = old_first.size() + new_first.size();
  return numbered;
}

// Leaves in `ids` only the lines whose text the other side has too, and answers where they
// were. A line without a partner can never be common, so leaving it out keeps the script
// shortest and spares the search most of its work.
std::vector<std::size_t> keep_lines_with_partner(std::vector<int>& ids,
                                                 const std::vector<bool>& on_other_side) {
  std::vector<std::size_t> kept;
  kept.reserve(ids.size());
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (on_other_side[static_cast<std::size_t>(ids[i])]) {
      ids[kept.size()] = ids[i];
      kept.push_back(i);
    }
  }
  ids.resize(kept.size());
  return kept;
}

std::vector<bool> present(const std::vector<int>& ids, std::size_t distinct) {
  std::vector<bool> seen(distinct, false);
  for (const int id : ids) seen[static_cast<std::size_t>(id)] = true;
  return seen;
}

// The unchanged lines of a shortest edit script, as runs of line numbers on both sides.
std::vector<CommonRun> unchanged_runs(const Lines& old_lines, const Lines& new_lines) {
  NumberedLines numbered = number_lines(old_lines, new_lines);
  const std::vector<bool> on_old = present(numbered.old_ids, numbered.distinct);
  const std::vector<bool> on_new = present(numbered.new_ids, numbered.distinct);
  const std::vector<std::size_t> old_kept = keep_lines_with_partner(numbered.old_ids, on_new);
  const std::vector<std::size_t> new_kept = keep_lines_with_partner(numbered.new_ids, on_old);
  // Runs among the kept lines break where a line was left out between them.
  std::vector<CommonRun> runs;
  for (const CommonRun& kept_run : common_runs(numbered.old_ids, numbered.new_ids)) {
    for (std::size_t i = 0; i < kept_run.length; ++i) {
      const std::size_t old_at = old_kept[kept_run.old_start + i];
      const std::size_t new_at = new_kept[kept_run.new_start + i];
      if (!runs.empty() && runs.back().old_start + runs.back().length == old_at &&
          runs.back().new_start + runs.back().length == new_at) {
        ++runs.back().length;
      } else {
        runs.push_back({old_at, new_at, 1});
      }
    }
  }
  return runs;
}

// Lines between two unchanged runs, [old_begin, old_end) removed and [new_begin, new_end) added.
struct Change {
  std::size_t old_begin;
  std::size_t old_end;
  std::size_t new_begin;
  std::size_t new_end;
};

std::vector<Change> changes_between(const std::vector<CommonRun>& runs, std::size_t old_size,
                                    std::size_t new_size) {
  std::vector<Change> changes;
  changes.reserve(runs.size() + 1);
  std::size_t old_at = 0;
  std::size_t new_at = 0;
  for (const CommonRun& run : runs) {
    if (run.old_start > old_at || run.new_start > new_at)
      changes.push_back({old_at, run.old_start, new_at, run.new_start});
    old_at = run.old_start + run.length;
    new_at = run.new_start + run.length;
  }
  if (old_at < old_size || new_at < new_size) changes.push_back({old_at, old_size, new_at, new_size});
  return changes;
}

// Changes [first, last] with their context: up to twice the context between two changes keeps
// them in one hunk.
struct Hunk {
  std::size_t first;
  std::size_t last;
  std::size_t context_before;
  std::size_t context_after;
};

std::vector<Hunk> hunks_of(const std::vector<Change>& changes, std::size_t old_size) {
  std::vector<Hunk> hunks;
  for (std::size_t first = 0; first < changes.size();) {
    std::size_t last = first;
    while (last + 1 < changes.size() &&
           changes[last + 1].old_begin - changes[last].old_end <= 2 * kContextLines)
      ++last;
    const std::size_t unchanged_before =
        changes[first].old_begin - (first == 0 ? 0 : changes[first - 1].old_end);
    const std::size_t unchanged_after =
        (last + 1 < changes.size() ? changes[last + 1].old_begin : old_size) - changes[last].old_end;
    hunks.push_back(
        {first, last, std::min(unchanged_before, kContextLines), std::min(unchanged_after, kContextLines)});
    first = last + 1;
  }
  return hunks;
}

// "start,count", "start" for one line, and the line before the hunk for none.
void append_range(std::string& out, std::size_t before, std::size_t count) {
  if (count == 1) {
    fmt::format_to(std::back_inserter(out), "{}", before + 1);
  } else if (count == 0) {
    fmt::format_to(std::back_inserter(out), "{},0", before);
  } else {
    fmt::format_to(std::back_inserter(out), "{},{}", before + 1, count);
  }
}

constexpr std::string_view kNoEnding = "\n\\ No newline at end of file\n";
// A hunk's header and the two markers of a last line without ending take at most this much.
constexpr std::size_t kHunkOverhead = 2 * kNoEnding.size() + 96;

void append_lines(std::string& out, char mark, const Lines& lines, std::size_t first, std::size_t last) {
  for (std::size_t i = first; i < last; ++i) {
    out += mark;
    const std::string_view line = lines[i];
    out += line;
    if (line.back() != '\n' && line.back() != '\r') out += kNoEnding;
  }
}

class HunkWriter {
 public:
  HunkWriter(const Lines& old_lines, const Lines& new_lines, const std::vector<Change>& changes)
      : m_old(old_lines), m_new(new_lines), m_changes(changes) {}

  // The lines of each side the hunk spans.
  std::size_t old_first(const Hunk& hunk) const {
    return m_changes[hunk.first].old_begin - hunk.context_before;
  }
  std::size_t old_last(const Hunk& hunk) const { return m_changes[hunk.last].old_end + hunk.context_after; }
  std::size_t new_first(const Hunk& hunk) const {
    return m_changes[hunk.first].new_begin - hunk.context_before;
  }
  std::size_t new_last(const Hunk& hunk) const { return m_changes[hunk.last].new_end + hunk.context_after; }

  // At least the bytes `write` adds.
  std::size_t size_bound(const Hunk& hunk) const {
    const std::size_t old_count = old_last(hunk) - old_first(hunk);
    std::size_t size = m_old.bytes(old_first(hunk), old_last(hunk)) + old_count + kHunkOverhead;
    for (std::size_t i = hunk.first; i <= hunk.last; ++i) {
      const Change& change = m_changes[i];
      size += m_new.bytes(change.new_begin, change.new_end) + (change.new_end - change.new_begin);
    }
    return size;
  }

  void write(std::string& out, const Hunk& hunk) const {
    out += "@@ -";
    append_range(out, old_first(hunk), old_last(hunk) - old_first(hunk));
    out += " +";
    append_range(out, new_first(hunk), new_last(hunk) - new_first(hunk));
    out += " @@\n";
    append_lines(out, ' ', m_old, old_first(hunk), m_changes[hunk.first].old_begin);
    for (std::size_t i = hunk.first; i <= hunk.last; ++i) {
      const Change& change = m_changes[i];
      append_lines(out, '-', m_old, change.old_begin, change.old_end);
      append_lines(out, '+', m_new, change.new_begin, change.new_end);
      const std::size_t unchanged_end = i < hunk.last ? m_changes[i + 1].old_begin : old_last(hunk);
      append_lines(out, ' ', m_old, change.old_end, unchanged_end);
    }
  }

 private:
  const Lines& m_old;
  const Lines& m_new;
  const std::vector<Change>& m_changes;
};

}  // namespace

std::string unified_diff(std::string_view old_text, std::string_view new_text, std::string_view name) {
  const Lines old_lines(old_text);
  const Lines new_lines(new_text);
  const std::vector<Change> changes =
      changes_between(unchanged_runs(old_lines, new_lines), old_lines.size(), new_lines.size());
  if (changes.empty()) return {};

  const std::vector<Hunk> hunks = hunks_of(changes, old_lines.size());
  const HunkWriter writer(old_lines, new_lines, changes);
  std::size_t size = 2 * name.size() + 16;
  for (const Hunk& hunk : hunks) size += writer.size_bound(hunk);
  std::string out;
  out.reserve(size);
  fmt::format_to(std::back_inserter(out), "--- a/{}\n+++ b/{}\n", name, name);
  for (const Hunk& hunk : hunks) writer.write(out, hunk);
  return out;
}

}  // namespace norvala::code
