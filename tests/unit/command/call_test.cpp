/*
 * Checks how a Call turns a command's JSON arguments into typed values or into one refusal text.
 * Each table row names a kind of argument, the arguments object and the expected outcome; read
 * picks the matching reader, one unpacks its single value, and the shown functions flatten value
 * or error into a string that can be compared. Separate tests cover several arguments in one read
 * and a bytes payload sent in place of the arguments.
 */
#include "command/call.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "command/argument_errors.hpp"

namespace {

using norvala::Result;
using norvala::command::Call;
namespace arg = norvala::command::arg;
using Json = nlohmann::json;

// Lets a table row choose a reader at run time, since the readers return different types. A new
// kind needs a case in read and an entry in the list of the bytes payload test, which is written
// out by hand.
enum class Kind {
  text,
  optional_text,
  integer,
  optional_integer,
  u32,
  boolean,
  texts,
  integers,
  value,
  optional_number,
  optional_boolean,
  record
};

struct Sample {
  std::string title;
};

// A record reader as a record's owner writes one.
Result<Sample> read_sample(const Json& value) {
  // Has to come before the lookup: find on a value that is no object just returns end(), so the
  // string "t" would be refused for a missing title and not for its type.
  if (!value.is_object()) return norvala::fail(norvala::command::invalid_type(value, "struct Sample"));
  auto title = value.find("title");
  if (title == value.end()) return norvala::fail("missing field `title`");
  // get throws on a value of another type, so the type is checked first and the mismatch becomes
  // an ordinary error.
  if (!title->is_string()) return norvala::fail(norvala::command::invalid_type(*title, "a string"));
  return Sample{title->get<std::string>()};
}

// Puts success and failure into one string, such as `ok "a"` or `err ...`; the prefix keeps a text
// value from passing for an error. T can't be deduced from a lambda through std::function, so
// callers that pass one spell T out.
template <typename T>
std::string shown(const Result<T>& result, const std::function<Json(const T&)>& to_json) {
  return result ? "ok " + to_json(*result).dump() : "err " + result.error();
}

template <typename T>
std::string shown(const Result<T>& result) {
  return shown<T>(result, [](const T& value) { return Json(value); });
}

// An empty optional becomes JSON null, so both an absent key and a null one show as "ok null".
template <typename T>
std::string shown_optional(const Result<std::optional<T>>& result) {
  return shown<std::optional<T>>(result,
                                 [](const std::optional<T>& value) { return value ? Json(*value) : Json(); });
}

// The one value of a single-argument read.
template <typename Arg>
Result<typename Arg::Value> one(const Call& call, const Arg& arg) {
  // A read gives a tuple even for one argument, hence the get<0> below once the error has been
  // passed on.
  auto read = call.read(arg);
  if (!read) return norvala::fail(read.error());
  return std::get<0>(std::move(*read));
}

// The key is fixed to `k`, which the table rows and the texts made by bad rely on too.
std::string read(const Call& call, Kind kind) {
  const std::string key = "k";
  switch (kind) {
    case Kind::text:
      return shown(one(call, arg::text(key)));
    case Kind::optional_text:
      return shown_optional(one(call, arg::optional_text(key)));
    case Kind::integer:
      return shown(one(call, arg::integer(key)));
    case Kind::optional_integer:
      return shown_optional(one(call, arg::optional_integer(key)));
    case Kind::u32:
      return shown(one(call, arg::u32(key)));
    case Kind::boolean:
      return shown(one(call, arg::boolean(key)));
    case Kind::texts:
      return shown(one(call, arg::texts(key)));
    case Kind::integers:
      return shown(one(call, arg::integers(key)));
    case Kind::value:
      return shown(one(call, arg::value(key)));
    case Kind::optional_number:
      return shown_optional(one(call, arg::optional_number(key)));
    case Kind::optional_boolean:
      return shown_optional(one(call, arg::optional_boolean(key)));
    case Kind::record:
      // Sample has no conversion to JSON, so its type is spelled out and only the title is shown.
      return shown<Sample>(one(call, arg::record(key, read_sample)),
                           [](const Sample& s) { return Json(s.title); });
  }
  // Reached only by a value outside the enumerators. The switch has no default, which lets a
  // compiler warn about a kind without a case.
  return {};
}

struct ArgCase {
  Kind kind;
  const char* args;  // the arguments object as the page sent it
  // The whole string that read returns, with its "ok " or "err " prefix.
  std::string expected;
};

// Wraps a reason as a refused read of key `k` in command `cmd` does; both names must match those
// the tests use.
std::string bad(const std::string& reason) { return "err invalid args `k` for command `cmd`: " + reason; }
// An absent key goes through the same wrapper as a wrong type, so the command and the key are each
// named twice in the full text.
const std::string missing = bad("command cmd missing required key k");

class ArgumentKinds : public ::testing::TestWithParam<ArgCase> {};

// The last argument of Call is the bytes payload; nullopt means the arguments came as JSON.
TEST_P(ArgumentKinds, ReadOrRefuse) {
  norvala::state::AppState state;
  Call call(state, "cmd", "main", Json::parse(GetParam().args), std::nullopt);
  EXPECT_EQ(read(call, GetParam().kind), GetParam().expected) << GetParam().args;
}

// An empty text counts as present, and keys are matched by case, so `K` does not supply `k`.
// Optional kinds take an absent key or null as none, but still refuse a value of the wrong type.
INSTANTIATE_TEST_SUITE_P(
    Text, ArgumentKinds,
    ::testing::Values(ArgCase{Kind::text, R"({"k":"a\"b"})", R"(ok "a\"b")"},
                      ArgCase{Kind::text, R"({"k":""})", R"(ok "")"}, ArgCase{Kind::text, R"({})", missing},
                      ArgCase{Kind::text, R"({"k":null})", bad("invalid type: null, expected a string")},
                      ArgCase{Kind::text, R"({"k":5})", bad("invalid type: integer `5`, expected a string")},
                      ArgCase{Kind::text, R"({"k":["a"]})", bad("invalid type: sequence, expected a string")},
                      ArgCase{Kind::text, R"({"K":"a"})", missing},
                      ArgCase{Kind::optional_text, R"({"k":"a"})", R"(ok "a")"},
                      ArgCase{Kind::optional_text, R"({})", "ok null"},
                      ArgCase{Kind::optional_text, R"({"k":null})", "ok null"},
                      ArgCase{Kind::optional_text, R"({"k":true})",
                              bad("invalid type: boolean `true`, expected a string")}));

// The wording depends on what failed: another JSON type is an "invalid type", an integer out of
// range an "invalid value". 9223372036854775808 is 2^63, one past the largest i64, yet the parser
// still holds it as an unsigned integer, so it is refused by value. Floats are refused even when
// whole, as 5.0 and 2.0 show. For u32 the accepted ends are 0 and 4294967295, with -1 and
// 4294967296 just outside.
INSTANTIATE_TEST_SUITE_P(
    Integer, ArgumentKinds,
    ::testing::Values(
        ArgCase{Kind::integer, R"({"k":-9223372036854775808})", "ok -9223372036854775808"},
        ArgCase{Kind::integer, R"({"k":9223372036854775807})", "ok 9223372036854775807"},
        ArgCase{Kind::integer, R"({})", missing},
        ArgCase{Kind::integer, R"({"k":null})", bad("invalid type: null, expected i64")},
        ArgCase{Kind::integer, R"({"k":"5"})", bad(R"(invalid type: string "5", expected i64)")},
        ArgCase{Kind::integer, R"({"k":5.5})", bad("invalid type: floating point `5.5`, expected i64")},
        ArgCase{Kind::integer, R"({"k":5.0})", bad("invalid type: floating point `5.0`, expected i64")},
        ArgCase{Kind::integer, R"({"k":9223372036854775808})",
                bad("invalid value: integer `9223372036854775808`, expected i64")},
        ArgCase{Kind::integer, R"({"k":{}})", bad("invalid type: map, expected i64")},
        ArgCase{Kind::optional_integer, R"({"k":7})", "ok 7"},
        ArgCase{Kind::optional_integer, R"({})", "ok null"},
        ArgCase{Kind::optional_integer, R"({"k":null})", "ok null"},
        ArgCase{Kind::optional_integer, R"({"k":"7"})", bad(R"(invalid type: string "7", expected i64)")},
        ArgCase{Kind::u32, R"({"k":0})", "ok 0"}, ArgCase{Kind::u32, R"({"k":4294967295})", "ok 4294967295"},
        ArgCase{Kind::u32, R"({"k":-1})", bad("invalid value: integer `-1`, expected u32")},
        ArgCase{Kind::u32, R"({"k":4294967296})", bad("invalid value: integer `4294967296`, expected u32")},
        ArgCase{Kind::u32, R"({"k":2.0})", bad("invalid type: floating point `2.0`, expected u32")},
        ArgCase{Kind::u32, R"({"k":null})", bad("invalid type: null, expected u32")},
        ArgCase{Kind::u32, R"({})", missing}));

// Nothing is coerced: 1, 0 and "true" are no booleans, and "40" is no number. An integer is
// accepted where a number is wanted and becomes a double, which is why 40 shows as 40.0.
INSTANTIATE_TEST_SUITE_P(
    BooleanAndNumber, ArgumentKinds,
    ::testing::Values(
        ArgCase{Kind::boolean, R"({"k":false})", "ok false"}, ArgCase{Kind::boolean, R"({})", missing},
        ArgCase{Kind::boolean, R"({"k":null})", bad("invalid type: null, expected a boolean")},
        ArgCase{Kind::boolean, R"({"k":1})", bad("invalid type: integer `1`, expected a boolean")},
        ArgCase{Kind::boolean, R"({"k":"true"})", bad(R"(invalid type: string "true", expected a boolean)")},
        ArgCase{Kind::optional_boolean, R"({"k":true})", "ok true"},
        ArgCase{Kind::optional_boolean, R"({"k":null})", "ok null"},
        ArgCase{Kind::optional_boolean, R"({})", "ok null"},
        ArgCase{Kind::optional_boolean, R"({"k":0})", bad("invalid type: integer `0`, expected a boolean")},
        ArgCase{Kind::optional_number, R"({"k":40})", "ok 40.0"},
        ArgCase{Kind::optional_number, R"({"k":-2.5})", "ok -2.5"},
        ArgCase{Kind::optional_number, R"({"k":null})", "ok null"},
        ArgCase{Kind::optional_number, R"({})", "ok null"},
        ArgCase{Kind::optional_number, R"({"k":"40"})", bad(R"(invalid type: string "40", expected f64)")}));

// The first bad element refuses the whole sequence: in ["a",1,null] the reason names 1 and never
// gets to null. It gives the type expected of an element, whereas a value that is no array is told
// "a sequence" was expected. An empty array is a valid value.
INSTANTIATE_TEST_SUITE_P(
    Sequences, ArgumentKinds,
    ::testing::Values(
        ArgCase{Kind::texts, R"({"k":["a","b"]})", R"(ok ["a","b"])"},
        ArgCase{Kind::texts, R"({"k":[]})", "ok []"}, ArgCase{Kind::texts, R"({})", missing},
        ArgCase{Kind::texts, R"({"k":null})", bad("invalid type: null, expected a sequence")},
        ArgCase{Kind::texts, R"({"k":"a"})", bad(R"(invalid type: string "a", expected a sequence)")},
        ArgCase{Kind::texts, R"({"k":["a",1,null]})", bad("invalid type: integer `1`, expected a string")},
        ArgCase{Kind::integers, R"({"k":[1,-2]})", "ok [1,-2]"},
        ArgCase{Kind::integers, R"({"k":[1,"2"]})", bad(R"(invalid type: string "2", expected i64)")},
        ArgCase{Kind::integers, R"({"k":[1.5]})", bad("invalid type: floating point `1.5`, expected i64")},
        ArgCase{Kind::integers, R"({"k":{"a":1}})", bad("invalid type: map, expected a sequence")}));

// For the value kind, null is a value like others and only an absent key is missing, while
// optional kinds treat the two alike. Keys come back sorted because nlohmann::json keeps objects
// ordered by key. The record's extra field passes since read_sample looks only at title, and the
// reader's own reason ends up inside the usual wrapper.
INSTANTIATE_TEST_SUITE_P(
    ValueAndRecord, ArgumentKinds,
    ::testing::Values(
        ArgCase{Kind::value, R"({"k":{"b":1,"a":[null]}})", R"(ok {"a":[null],"b":1})"},
        ArgCase{Kind::value, R"({"k":null})", "ok null"}, ArgCase{Kind::value, R"({})", missing},
        ArgCase{Kind::record, R"({"k":{"title":"t","extra":1}})", R"(ok "t")"},
        ArgCase{Kind::record, R"({})", missing},
        ArgCase{Kind::record, R"({"k":null})", bad("invalid type: null, expected struct Sample")},
        ArgCase{Kind::record, R"({"k":"t"})", bad(R"(invalid type: string "t", expected struct Sample)")},
        ArgCase{Kind::record, R"({"k":{}})", bad("missing field `title`")}));

// Arguments that are no object have no keys: required kinds are missing, optional ones none.
INSTANTIATE_TEST_SUITE_P(NotAnObject, ArgumentKinds,
                         ::testing::Values(ArgCase{Kind::text, R"(["k"])", missing},
                                           ArgCase{Kind::integer, R"(5)", missing},
                                           ArgCase{Kind::value, R"(null)", missing},
                                           ArgCase{Kind::optional_text, R"([1])", "ok null"},
                                           ArgCase{Kind::optional_integer, R"("k")", "ok null"}));

TEST(ArgumentKinds, SeveralAreReadInOrderAndTheFirstRefusalAnswers) {
  norvala::state::AppState state;
  Call call(state, "cmd", "main", Json::parse(R"({"id":3,"title":"t","tags":["a"]})"), std::nullopt);
  // One read gives a tuple in the order of the readers, not of the keys in the JSON; the absent
  // note takes its place as an empty optional.
  auto [id, title, note, tags] =
      call.read(arg::integer("id"), arg::text("title"), arg::optional_text("note"), arg::texts("tags"))
          .value();
  EXPECT_EQ(id, 3);
  EXPECT_EQ(title, "t");
  EXPECT_EQ(note, std::nullopt);
  EXPECT_EQ(tags, std::vector<std::string>{"a"});
  // Both `title` and `missing` would be refused here; only the earlier one is reported. The next
  // check puts the absent key first and gets the other answer.
  EXPECT_EQ(call.read(arg::integer("id"), arg::integer("title"), arg::text("missing")).error(),
            R"(invalid args `title` for command `cmd`: invalid type: string "t", expected i64)");
  EXPECT_EQ(call.read(arg::text("missing"), arg::integer("title")).error(),
            "invalid args `missing` for command `cmd`: command cmd missing required key missing");
}

// A bytes payload in place of the arguments refuses every key, optional ones too.
TEST(ArgumentKinds, BytesPayloadRefusesEveryKind) {
  norvala::state::AppState state;
  // The arguments are an empty object, for which optional kinds would normally give none, so their
  // refusal can only come from the payload.
  Call call(state, "cmd", "main", Json::object(), std::string("\x01\x02", 2));
  const std::string reason =
      bad("command cmd expected a value for key k but the IPC call used a bytes payload");
  for (Kind kind : {Kind::text, Kind::optional_text, Kind::integer, Kind::optional_integer, Kind::u32,
                    Kind::boolean, Kind::texts, Kind::integers, Kind::value, Kind::optional_number,
                    Kind::optional_boolean, Kind::record}) {
    EXPECT_EQ(read(call, kind), reason);
  }
  // The refused reads leave the payload in place, and raw hands it back byte for byte.
  ASSERT_TRUE(call.raw());
  EXPECT_EQ(*call.raw(), std::string("\x01\x02", 2));
}

}  // namespace
