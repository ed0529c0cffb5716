#include "code/unified_diff.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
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

  std::size_t size() const { return m_size; }
  std::string_view operator[](std::size_t i) const {
    return {m_text.data() + m_starts[i], m_starts[i + 1] - m_starts[i]};
  }
  // The bytes of lines [first, last).
  std::size_t bytes(std::size_t first, std::size_t last) const { return m_starts[last] - m_starts[first]; }

 private:
  std::string_view m_text;
  // Written through a pointer: a vector's push_back would reload its end at every line.
  std::unique_ptr<std::size_t[]> m_starts;
  std::size_t m_size = 0;
};

// The high bit of each of the eight bytes from `bytes` that is a line feed, and of no other:
// line feeds are found a word at a time, since a call per line would cost more than the search.
std::uint64_t line_feeds(const char* bytes) {
  static_assert(std::endian::native == std::endian::little, "the first byte of a word is its lowest");
  constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;
  std::uint64_t word = 0;
  std::memcpy(&word, bytes, 8);
  const std::uint64_t x = word ^ 0x0A0A0A0A0A0A0A0Aull;
  return ~(((x & kLow7) + kLow7) | x | kLow7);
}

bool ends_line(std::string_view text, std::size_t i) {
  return text[i] == '\n' || (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n'));
}

Lines::Lines(std::string_view text) : m_text(text) {
  const bool feeds_only = text.find('\r') == std::string_view::npos;
  const std::size_t words_end = feeds_only ? text.size() & ~std::size_t{7} : 0;
  // Room for every line, so that the list is written once.
  std::size_t ends = 0;
  // The marks moved to the low bits and summed by one product (a call to popcount would cost
  // more than the search without a CPU flag the build does not assume).
  constexpr std::uint64_t kOnes = 0x0101010101010101ull;
  for (std::size_t i = 0; i < words_end; i += 8) ends += ((line_feeds(&text[i]) >> 7) * kOnes) >> 56;
  for (std::size_t i = words_end; i < text.size(); ++i) ends += ends_line(text, i) ? 1 : 0;
  m_starts = std::make_unique_for_overwrite<std::size_t[]>(ends + 2);
  std::size_t* next = m_starts.get();
  *next++ = 0;
  for (std::size_t i = 0; i < words_end; i += 8) {
    for (std::uint64_t found = line_feeds(&text[i]); found != 0; found &= found - 1)
      *next++ = i + static_cast<std::size_t>(std::countr_zero(found)) / 8 + 1;
  }
  for (std::size_t i = words_end; i < text.size(); ++i) {
    if (ends_line(text, i)) *next++ = i + 1;
  }
  // Text after the last ending is a last line without one.
  if (next[-1] < text.size()) *next++ = text.size();
  m_size = static_cast<std::size_t>(next - m_starts.get()) - 1;
}

// Each line as a number, one per distinct text of the old side, so the edit script compares
// integers; kNoPartner for a line the other side lacks, which can never be common. Leaving those
// out keeps the script shortest and spares the search most of its work.
constexpr int kNoPartner = -1;

struct NumberedLines {
  std::vector<int> old_ids;
  std::vector<int> new_ids;
};

// Numbers given in the order the texts are first met on the old side, through one flat table
// with room for half as many lines again, so that a probe rarely passes more than a slot or two.
NumberedLines number_lines(const Lines& old_lines, const Lines& new_lines) {
  std::size_t slots = 16;
  while (slots < old_lines.size() * 3 / 2) slots *= 2;
  // Half a hash is enough to pass over nearly every other text; eight bytes a slot keep the
  // table small enough to stay in the cache.
  struct Slot {
    std::uint32_t hash = 0;
    int id = -1;
  };
  std::vector<Slot> table(slots);
  // The old line where each text was first met.
  std::vector<std::size_t> first;
  first.reserve(old_lines.size());
  const std::hash<std::string_view> hasher;
  // The slot of the line's text, or the empty one where it would go.
  const auto slot_of = [&](std::string_view line, std::size_t full_hash) -> Slot& {
    const auto hash = static_cast<std::uint32_t>(full_hash >> 32);
    std::size_t at = full_hash & (slots - 1);
    while (table[at].id >= 0 &&
           (table[at].hash != hash || old_lines[first[static_cast<std::size_t>(table[at].id)]] != line))
      at = (at + 1) & (slots - 1);
    return table[at];
  };
  NumberedLines numbered;
  numbered.old_ids.reserve(old_lines.size());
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
    Slot& slot = slot_of(old_lines[i], hash);
    if (slot.id < 0) {
      slot = {static_cast<std::uint32_t>(hash >> 32), static_cast<int>(first.size())};
      first.push_back(i);
    }
    numbered.old_ids.push_back(slot.id);
  }
  // A new line is most often the old line after the one its predecessor matched: that one is
  // compared first, which spares the table most of the new side.
  std::vector<bool> on_new(first.size(), false);
  numbered.new_ids.reserve(new_lines.size());
  std::size_t expected = 0;
  for (std::size_t i = 0; i < new_lines.size(); ++i) {
    const std::string_view line = new_lines[i];
    int id = kNoPartner;
    if (expected < old_lines.size() && old_lines[expected] == line) {
      id = numbered.old_ids[expected++];
    } else if (const Slot& slot = slot_of(line, hasher(line)); slot.id >= 0) {
      id = slot.id;
      expected = first[static_cast<std::size_t>(id)] + 1;
    }
    if (id != kNoPartner) on_new[static_cast<std::size_t>(id)] = true;
    numbered.new_ids.push_back(id);
  }
  for (int& id : numbered.old_ids) {
    if (!on_new[static_cast<std::size_t>(id)]) id = kNoPartner;
  }
  return numbered;
}

std::vector<int> with_partner(const std::vector<int>& ids) {
  std::vector<int> kept;
  kept.reserve(ids.size());
  std::copy_if(ids.begin(), ids.end(), std::back_inserter(kept), [](int id) { return id != kNoPartner; });
  return kept;
}

// The unchanged lines of a shortest edit script, as runs of line numbers on both sides.
std::vector<CommonRun> unchanged_runs(const Lines& old_lines, const Lines& new_lines) {
  const NumberedLines numbered = number_lines(old_lines, new_lines);
  const std::vector<CommonRun> kept_runs =
      common_runs(with_partner(numbered.old_ids), with_partner(numbered.new_ids));
  // The kept lines are walked in step with all lines: a run among them breaks where a line was
  // left out between two of its lines.
  std::vector<CommonRun> runs;
  std::size_t old_at = 0;
  std::size_t new_at = 0;
  std::size_t old_kept = 0;
  std::size_t new_kept = 0;
  const auto to_kept = [](const std::vector<int>& ids, std::size_t& at, std::size_t& kept,
                          std::size_t target) {
    for (;; ++at) {
      if (ids[at] == kNoPartner) continue;
      if (kept == target) return;
      ++kept;
    }
  };
  for (const CommonRun& kept_run : kept_runs) {
    for (std::size_t i = 0; i < kept_run.length; ++i) {
      to_kept(numbered.old_ids, old_at, old_kept, kept_run.old_start + i);
      to_kept(numbered.new_ids, new_at, new_kept, kept_run.new_start + i);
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
