/*
 * Checks the signed policy document from signing to export. Helpers build documents with the
 * build's administrator key and a fixed issue time, and the tests pass them, whole or altered, to
 * the verifier and compare its exact error texts. Verified payloads then go to the version reader.
 * The time formatter, the default status and the export text are compared with literal strings, so
 * a change of key order, spacing or wording fails here.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <string>

#include <nlohmann/json.hpp>

#include "policy/admin_key.hpp"
#include "policy/signed_policy.hpp"
#include "test_keys.hpp"
#include "util/json_text.hpp"

namespace norvala::policy {
namespace {

using nlohmann::json;

constexpr const char* not_admin = "Подпись не принадлежит администратору Norvala";

// Dereferences the parse result unchecked, so the build key file must hold a line of 64 lowercase
// hex digits; otherwise build_key_hex() answers an empty string.
SigningKey admin_key() { return *parse_admin_key(testing::build_key_hex()); }

std::chrono::system_clock::time_point moment(int y, unsigned m, unsigned d, int hh, int mm, int ss,
                                             std::chrono::nanoseconds fraction = {}) {
  using namespace std::chrono;
  // The sum has nanosecond precision and converts to the return type implicitly, which compiles
  // only where the system clock counts in nanoseconds or finer.
  return sys_days{year{y} / month{m} / day{d}} + hours{hh} + minutes{mm} + seconds{ss} + fraction;
}

// The issue time is fixed, so two calls with the same arguments sign the same payload bytes. The
// default version 1 is also what the changed-character case searches for.
json signed_document(const json& published = json::object(), std::int64_t version = 1) {
  return sign_policy(published, "http://127.0.0.1:1/policy.json", version, moment(2025, 3, 4, 5, 6, 7), admin_key());
}

// A document over any payload text, signed by the build's administrator key.
json signed_text(const std::string& payload) {
  // The signature covers exactly these bytes, which need not be JSON. The norvala_policy marker is
  // left out, as verification does not ask for it.
  return {{"payload", payload}, {"signature", encode_hex(admin_key().sign(payload))}};
}

TEST(SignedPolicy, SignedDocumentHasItsFixedFormAndVerifies) {
  // The keys are written out of order on purpose: nlohmann's json sorts them by bytes, giving
  // cloud, sys:gpu, имя, since UTF-8 Cyrillic bytes are above ASCII.
  const json published = {{"sys:gpu", false}, {"cloud", true}, {"имя", "значение \"в кавычках\""}};
  const json document = signed_document(published, 7);

  // The payload travels as a string, not as a nested object, so it is escaped a second time here.
  // Verification then sees the signed bytes unchanged, whatever happens to the outer layout.
  EXPECT_EQ(document.dump(),
            R"({"norvala_policy":2,"payload":)" + json(document["payload"]).dump() + R"(,"signature":")" +
                document["signature"].get<std::string>() + R"("})");
  EXPECT_EQ(document["payload"].get<std::string>(),
            "{\"issued_at\":\"2025-03-04T05:06:07+00:00\",\"policy_url\":\"http://127.0.0.1:1/policy.json\","
            "\"published\":{\"cloud\":true,\"sys:gpu\":false,\"имя\":\"значение \\\"в кавычках\\\"\"},\"version\":7}");
  const std::string signature = document["signature"].get<std::string>();
  // An Ed25519 signature has 64 bytes, written as two hex digits each.
  EXPECT_EQ(signature.size(), 128u);
  EXPECT_EQ(signature.find_first_not_of("0123456789abcdef"), std::string::npos);

  const Result<json> payload = verify_signed_policy(document);
  ASSERT_TRUE(payload.has_value()) << payload.error();
  EXPECT_EQ((*payload)["published"], published);
  EXPECT_EQ(payload_version(*payload), 7);
  // Ed25519 signs without randomness: the same payload gives the same signature.
  EXPECT_EQ(signed_document(published, 7)["signature"], document["signature"]);
}

TEST(SignedPolicy, ChecksRunInOrderWithTheirTexts) {
  const json good = signed_document();
  const std::string payload = good["payload"];
  const std::string signature = good["signature"];
  std::string one_char_changed = payload;
  // The text "version": with its quotes and colon takes 10 characters, so offset 10 is the digit.
  // The payload stays valid JSON and only the signature can fail.
  one_char_changed[one_char_changed.find("\"version\":1") + 10] = '2';

  struct Case {
    std::string name;
    json document;
    std::string error;
  };
  // Payload is checked before signature, and the signature's form before its key. The
  // bad-character rows keep 128 bytes so that length alone cannot refuse them: я takes two bytes
  // in UTF-8, so 126 digits plus я make 128.
  const Case cases[] = {
      {"not an object", json::array({payload, signature}), "Нет содержимого политики"},
      {"no payload", {{"signature", signature}}, "Нет содержимого политики"},
      {"payload not text", {{"payload", json::parse(payload)}, {"signature", signature}}, "Нет содержимого политики"},
      {"no signature", {{"payload", payload}}, "Нет подписи"},
      {"signature not text", {{"payload", payload}, {"signature", 5}}, "Нет подписи"},
      {"127 digits", {{"payload", payload}, {"signature", signature.substr(0, 127)}}, "Повреждённая подпись"},
      {"odd count before a bad character", {{"payload", payload}, {"signature", "zz" + signature.substr(0, 125)}},
       "Повреждённая подпись"},
      {"126 digits", {{"payload", payload}, {"signature", signature.substr(0, 126)}}, "Повреждённая подпись"},
      {"130 digits", {{"payload", payload}, {"signature", signature + "00"}}, "Повреждённая подпись"},
      {"empty signature", {{"payload", payload}, {"signature", ""}}, "Повреждённая подпись"},
      {"letter g", {{"payload", payload}, {"signature", signature.substr(0, 5) + "g" + signature.substr(6)}},
       "Повреждённая подпись"},
      {"cyrillic letter", {{"payload", payload}, {"signature", signature.substr(0, 126) + "я"}},
       "Повреждённая подпись"},
      {"line feed", {{"payload", payload}, {"signature", "\n" + signature.substr(1)}},
       "Повреждённая подпись"},
      {"one changed character", {{"payload", one_char_changed}, {"signature", signature}}, not_admin},
      {"payload of another document", {{"payload", signed_document(json::object(), 2)["payload"]}, {"signature", signature}},
       not_admin},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Result<json> result = verify_signed_policy(c.document);
    // ASSERT rather than EXPECT, because error() below is meaningful only on a failed result.
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), c.error);
  }
}

TEST(SignedPolicy, AcceptsWhatTheSignatureCoversAndNothingElse) {
  const json good = signed_document();

  // Hex digits are read in either case, although signing writes lowercase.
  json upper_case = good;
  std::string digits = good["signature"];
  for (char& c : digits) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  upper_case["signature"] = digits;
  EXPECT_TRUE(verify_signed_policy(upper_case).has_value());

  // Members outside the payload are not signed, so dropping the marker or adding a comment changes
  // nothing.
  json without_marker = good;
  without_marker.erase("norvala_policy");
  without_marker["comment"] = "kept, not checked";
  EXPECT_TRUE(verify_signed_policy(without_marker).has_value());

  const std::string payload = good["payload"];
  // The signature is well formed and matches the payload, but comes from a random key, so only the
  // comparison with the built-in key refuses it.
  const json by_other_key = {{"payload", payload},
                             {"signature", encode_hex(testing::key_from_hex(testing::other_key_hex()).sign(payload))}};
  EXPECT_EQ(verify_signed_policy(by_other_key).error(), not_admin);

  // The signature is good, so the error comes from parsing. The text has 11 characters, and the
  // column named is the one just after its end.
  const Result<json> not_json = verify_signed_policy(signed_text("{\"version\":"));
  ASSERT_FALSE(not_json.has_value());
  EXPECT_EQ(not_json.error(), "JSON оборван в строке 1, столбце 12");

  const Result<json> no_version = verify_signed_policy(signed_text(R"({"published":{}})"));
  ASSERT_TRUE(no_version.has_value());
  EXPECT_EQ(payload_version(*no_version), 0);
}

TEST(SignedPolicy, VersionIsASigned64BitIntegerOrZero) {
  // 9223372036854775808 is one above the largest signed 64-bit value and reads as 0 instead of
  // wrapping to a negative version. Fractions, strings, null and payloads that are not objects
  // read as 0 too.
  const struct {
    const char* payload;
    std::int64_t version;
  } cases[] = {
      {R"({"version":3})", 3},
      {R"({"version":-3})", -3},
      {R"({"version":9223372036854775807})", std::numeric_limits<std::int64_t>::max()},
      {R"({"version":-9223372036854775808})", std::numeric_limits<std::int64_t>::min()},
      {R"({"version":9223372036854775808})", 0},
      {R"({"version":2.5})", 0},
      {R"({"version":"3"})", 0},
      {R"({"version":null})", 0},
      {R"({})", 0},
      {R"([3])", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.payload);
    EXPECT_EQ(payload_version(json::parse(c.payload)), c.version);
  }
}

TEST(SignedPolicy, IssuedAtShowsTheShortestExactFraction) {
  using namespace std::chrono;
  // The fraction has 0, 3, 6 or 9 digits, the fewest that lose nothing: 120 ms gives .120, not
  // .12, and 123456780 ns needs all nine.
  const struct {
    system_clock::time_point at;
    const char* text;
  } cases[] = {
      {moment(2025, 1, 2, 3, 4, 5), "2025-01-02T03:04:05+00:00"},
      {moment(2025, 1, 2, 3, 4, 5, milliseconds{120}), "2025-01-02T03:04:05.120+00:00"},
      {moment(2025, 1, 2, 3, 4, 5, microseconds{1}), "2025-01-02T03:04:05.000001+00:00"},
      {moment(2025, 1, 2, 3, 4, 5, nanoseconds{123456780}), "2025-01-02T03:04:05.123456780+00:00"},
      {moment(2024, 2, 29, 23, 59, 59, milliseconds{999}), "2024-02-29T23:59:59.999+00:00"},
      {system_clock::time_point{}, "1970-01-01T00:00:00+00:00"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_issued_at(c.at), c.text);
}

TEST(SignedPolicy, DefaultStatus) {
  EXPECT_EQ(util::json_text(default_policy_status()), R"({"policy_url":"","published":{},"version":0})");
}

TEST(SignedPolicy, ExportLayout) {
  const json document = {{"signature", "ab"},
                         {"payload", "{\"a\":1}"},
                         {"norvala_policy", 2},
                         {"extra", {{"z", json::array()}, {"b", json::object()}, {"list", {1, "я"}}}}};
  // Keys are sorted at each level, the indent is two spaces, empty containers stay on one line and
  // no line feed ends the text.
  EXPECT_EQ(export_text(document),
            "{\n"
            "  \"extra\": {\n"
            "    \"b\": {},\n"
            "    \"list\": [\n"
            "      1,\n"
            "      \"я\"\n"
            "    ],\n"
            "    \"z\": []\n"
            "  },\n"
            "  \"norvala_policy\": 2,\n"
            "  \"payload\": \"{\\\"a\\\":1}\",\n"
            "  \"signature\": \"ab\"\n"
            "}");
}

}  // namespace
}  // namespace norvala::policy
