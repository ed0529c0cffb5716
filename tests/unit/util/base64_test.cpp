/*
 * Checks base64 encoding and decoding from three sides. Encoded bytes must decode to themselves,
 * malformed and well-formed texts must get the verdict that libsodium's strict decoder gives, and
 * the decoder that hands out pieces must match the one that returns a whole string, error texts
 * included.
 */
#include "util/base64.hpp"

#include <gtest/gtest.h>

#include <sodium.h>

#include <string>

namespace norvala::util {
namespace {

// libsodium's strict decoder, the reference the fast table must agree with.
std::optional<std::string> reference_decode(std::string_view text) {
  // The division drops an incomplete last group, so the added 3 makes room for it and keeps the
  // buffer non-empty for empty text: 5 characters give 6 bytes.
  std::string bytes(text.size() / 4 * 3 + 3, '\0');
  std::size_t length = 0;
  const char* end = nullptr;
  // Given an end pointer, libsodium reports success even when it stopped before the end of the
  // text, so the position has to be compared as well.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), text.data(), text.size(),
                        nullptr, &length, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size()) {
    return std::nullopt;
  }
  bytes.resize(length);
  return bytes;
}

TEST(Base64, RoundTripsEveryLengthAndEveryByte) {
  std::string all;
  for (int byte = 0; byte < 256; ++byte) all += static_cast<char>(byte);
  for (std::size_t length = 0; length <= all.size(); ++length) {
    // Taking the tail makes length 1 the byte FF and length 2 FE FF, so high bytes meet every
    // padding form.
    const std::string bytes = all.substr(all.size() - length);
    const std::string text = base64_encode(bytes);
    auto decoded = base64_decode(text);
    ASSERT_TRUE(decoded) << text << ": " << decoded.error();
    EXPECT_EQ(*decoded, bytes) << text;
  }
}

TEST(Base64, AgreesWithTheStrictReferenceOnFaults) {
  const std::string cases[] = {"", "====", "A===", "AB==", "AB=A", "ABC=", "ABCD", "AR==", "ABD=", "AB===",
                               "AB\n==", "ABCDAB==ABCD", "AB=", "ABC", "ABCDA", "ab+/", "ab-_", "ABCDE==="};
  for (const auto& text : cases) {
    const auto decoded = base64_decode(text);
    const auto reference = reference_decode(text);
    ASSERT_EQ(decoded.has_value(), reference.has_value()) << text;
    EXPECT_EQ(is_base64(text), reference.has_value()) << text;
    if (decoded) {
      EXPECT_EQ(*decoded, *reference) << text;
    }
  }
  // R is symbol 17, binary 010001. After "AR" yields one byte, its low four bits are left over and
  // must be zero. 82 is the character code of R.
  EXPECT_EQ(base64_decode("AR==").error(), "Invalid last symbol 82, offset 1.");
  EXPECT_EQ(base64_decode("ABD=").error(), "Invalid last symbol 68, offset 2.");
}

TEST(Base64, PiecesAreTheWholeInOrderAndNothingForAFault) {
  std::string bytes(3 * 1024 * 1024 + 2, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7919 >> 3);
  std::string joined;
  std::size_t pieces = 0;
  auto collect = [&](std::string_view piece) {
    joined += piece;
    ++pieces;
    return Status{};
  };
  ASSERT_TRUE(base64_decode_pieces(base64_encode(bytes), collect));
  EXPECT_EQ(joined, bytes);
  EXPECT_GT(pieces, 3u);

  joined.clear();
  std::string broken = base64_encode(bytes);
  // This is the first symbol of the last group but one. All the text before it is valid, so an
  // empty result shows that faults are found before any piece is handed out.
  broken[broken.size() - 8] = '*';
  auto refused = base64_decode_pieces(broken, collect);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), base64_decode(broken).error());
  EXPECT_TRUE(joined.empty());
  EXPECT_EQ(base64_decode_pieces("AR==", collect).error(), "Invalid last symbol 82, offset 1.");
  // A sink's failure ends the decoding with its text.
  EXPECT_EQ(base64_decode_pieces(base64_encode(bytes), [](std::string_view) -> Status { return fail("полон"); })
                .error(),
            "полон");
}

}  // namespace
}  // namespace norvala::util
