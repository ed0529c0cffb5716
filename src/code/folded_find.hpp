#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace norvala::code {

// An ASCII text looked for in bytes with the case of ASCII letters ignored, straight in the bytes
// as read: no lower-cased copy is made. Two of its rarest bytes are compared sixteen places at a
// time, and only where both agree is the whole text compared.
class FoldedNeedle {
 public:
  // `needle` is ASCII and not empty.
  explicit FoldedNeedle(std::string_view needle);

  std::size_t size() const { return m_lowered.size(); }

  // The first place at or after `from` where the needle starts, or npos.
  std::size_t find(std::string_view hay, std::size_t from) const;

 private:
  bool matches_at(const char* at) const;

  std::string m_lowered;
  // 0x20 for a letter, so that or-ing it in folds both cases onto the lower one; 0 otherwise.
  std::string m_fold;
  std::size_t m_first = 0;
  std::size_t m_second = 0;
};

// Whether any byte is 0x80 or above.
bool has_non_ascii(std::string_view bytes);

}  // namespace norvala::code
