/*
 * Runs parse_admin_key over a table of texts and compares the outcome with the key this build
 * expects. An accepted text must give a signing key whose public half equals
 * policy_verifying_key(), and a refused one must give one of two exact messages. A second test
 * shows that the case of the hex digits does not change the key.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>

#include "policy/admin_key.hpp"
#include "policy/verifying_key.hpp"
#include "test_keys.hpp"

namespace norvala::policy {
namespace {

using testing::build_key_hex;
using testing::other_key_hex;

// Stands for texts in which no line has the form of a key; the message below is for a well-formed
// key whose public half is not this build's.
constexpr const char* not_a_key = "Это не ключ администратора Norvala";
constexpr const char* other_build = "Ключ не подходит к этой сборке Norvala";

std::string upper_cased(std::string text) {
  std::ranges::transform(text, text.begin(), [](unsigned char c) { return std::toupper(c); });
  return text;
}

std::string every_other_upper_cased(std::string text) {
  // Changes positions 0, 2, 4 and so on, leaving decimal digits as they are. The text must be
  // ASCII, because a plain char goes to toupper.
  for (std::size_t i = 0; i < text.size(); i += 2) text[i] = static_cast<char>(std::toupper(text[i]));
  return text;
}

TEST(ParseAdminKey, AcceptsOnlyTheFirstKeyLineOfThisBuild) {
  const std::string key = build_key_hex();
  // The cases below cut the key at fixed places such as 30, 32 and 63, so their names hold only
  // for 64 digits.
  ASSERT_EQ(key.size(), 64u);
  const std::string other = other_key_hex();

  struct Case {
    std::string name;
    std::string text;
    const char* error;  // null when accepted
  };
  // Lines that do not have the form of a key are passed over, but the first that does decides,
  // even if a later one would fit. The "x" case keeps the length at 30 + 1 + 33 = 64, so the
  // refusal comes from the character alone. Neither 65 digits nor two halves of 32 are cut or
  // joined into a key.
  const Case cases[] = {
      {"bare key", key, nullptr},
      {"comment then padded CRLF key", "# administrator of the office\r\n   " + key + " \t\r\n", nullptr},
      {"upper case", upper_cased(key), nullptr},
      {"mixed case", every_other_upper_cased(key), nullptr},
      {"unicode padding", "\u00A0\u3000" + key + "\u2003", nullptr},
      {"short lines and blanks first", "\n\nabc\n" + key.substr(0, 32) + "\n" + key, nullptr},
      {"63 digits", key.substr(0, 63), not_a_key},
      {"65 digits", key + "0", not_a_key},
      {"non-hex among 64", key.substr(0, 30) + "x" + key.substr(31), not_a_key},
      {"digits split by a space", key.substr(0, 32) + " " + key.substr(32), not_a_key},
      {"empty", "", not_a_key},
      {"other build", other, other_build},
      {"other build first wins", other + "\n" + key, other_build},
      {"this build first wins", key + "\n" + other, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Result<SigningKey> parsed = parse_admin_key(c.text);
    if (c.error == nullptr) {
      ASSERT_TRUE(parsed.has_value()) << parsed.error();
      // Comparing public halves shows that the digits were decoded correctly, not merely that the
      // text was accepted.
      EXPECT_EQ(parsed->public_key(), *policy_verifying_key());
    } else {
      ASSERT_FALSE(parsed.has_value());
      EXPECT_EQ(parsed.error(), c.error);
    }
  }
}

TEST(ParseAdminKey, CasesOfTheDigitsGiveTheSameSignatures) {
  const std::string key = build_key_hex();
  const auto lower = parse_admin_key(key);
  const auto upper_case = parse_admin_key(upper_cased(key));
  ASSERT_TRUE(lower && upper_case);
  // This comparison relies on signing being repeatable: one key and one message give the same
  // bytes each time.
  EXPECT_EQ(lower->sign("message"), upper_case->sign("message"));
}

}  // namespace
}  // namespace norvala::policy
