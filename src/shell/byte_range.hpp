#pragma once

#include <cstdint>
#include <string_view>

namespace norvala::shell {

struct ByteRange {
  std::uint64_t first;
  std::uint64_t last;  // inclusive
};

// What a Range header asks of a body of `size` bytes. One "bytes=a-b", "bytes=a-" or "bytes=-n"
// is a part; no header, another unit, several ranges or a header we cannot read ask for the
// whole body, which a server may always send instead.
struct RangeAsk {
  enum class Kind { whole, part, unsatisfiable };
  Kind kind = Kind::whole;
  ByteRange range{};
};

RangeAsk read_range(std::string_view header, std::uint64_t size);

}  // namespace norvala::shell
