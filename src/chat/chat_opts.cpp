/*
 * Turns the page's JSON options for one message into a ChatOpts and derives a cloud model's
 * thinking effort from them. A constant table ties each known key to a function built for one
 * field and one reader. Reading walks the incoming object, finds each key in the table and lets
 * that function write its field. The first reader that fails ends the walk, so a caller gets the
 * complete options or an error, not a half-filled struct.
 */
#include "chat/chat_opts.hpp"

#include <algorithm>
#include <string_view>
#include <utility>

#include "command/argument_errors.hpp"
#include "command/arguments.hpp"

namespace norvala::chat {

namespace {

using Json = nlohmann::json;

// T is deduced from both the reader and the field, so a table row that pairs a field with a reader
// of another type does not compile. A null is passed on to the reader here.
template <typename T>
Status read_into(const Json& value, Result<T> (*read)(const Json&), T& out) {
  out = NORVALA_TRY(read(value));
  return {};
}

template <typename T>
Status read_into(const Json& value, Result<T> (*read)(const Json&), std::optional<T>& out) {
  if (!value.is_null()) out = NORVALA_TRY(read(value));
  return {};
}

// One known member: where it goes and how it reads.
template <auto field, auto read>
Status read_member(const Json& value, ChatOpts& opts) {
  return read_into(value, read, opts.*field);
}

using command::read_any;
using command::read_bool;
using command::read_text;
using command::read_u32;

using Member = std::pair<std::string_view, Status (*)(const Json&, ChatOpts&)>;

// A new option needs a field in ChatOpts and a row here; without the row its key is skipped like
// an unknown one.
constexpr Member members[] = {
    {"model", read_member<&ChatOpts::model, read_text>},
    {"think", read_member<&ChatOpts::think, read_bool>},
    {"tools", read_member<&ChatOpts::tools, read_bool>},
    {"use_kb", read_member<&ChatOpts::use_kb, read_bool>},
    {"language", read_member<&ChatOpts::language, read_text>},
    {"num_ctx", read_member<&ChatOpts::num_ctx, read_u32>},
    {"identity", read_member<&ChatOpts::identity, read_text>},
    {"options", read_member<&ChatOpts::options, read_any>},
    {"max_rounds", read_member<&ChatOpts::max_rounds, read_u32>},
    {"pipeline", read_member<&ChatOpts::pipeline, read_any>},
    {"keep_alive", read_member<&ChatOpts::keep_alive, read_text>},
    {"code_root", read_member<&ChatOpts::code_root, read_text>},
};

}  // namespace

Result<ChatOpts> read_chat_opts(const nlohmann::json& value) {
  if (!value.is_object()) return fail(command::invalid_type(value, "struct ChatOpts"));
  ChatOpts opts;
  for (const auto& [key, member] : value.items()) {
    const auto known = std::ranges::find(members, key, &Member::first);
    if (known != std::ranges::end(members)) NORVALA_TRY_VOID(known->second(member, opts));
  }
  return opts;
}

std::string_view cloud_effort(const ChatOpts& opts) {
  if (opts.options && opts.options->is_object()) {
    // A short answer asked for by its length; 512.0 is not the page's short-answer mark.
    const auto found = opts.options->find("num_predict");
    // This mark wins over everything below: with 512 the answer is "low" even when think is set.
    if (found != opts.options->end() && found->is_number_integer() && *found == 512) return "low";
  }
  // With think set, num_ctx 16384 gives "xhigh", while 16383 or no num_ctx gives "high".
  if (opts.think) return opts.num_ctx && *opts.num_ctx >= 16384 ? "xhigh" : "high";
  // Without think the rounds decide: 11 gives "high", 10 or none falls through to "medium".
  if (opts.max_rounds && *opts.max_rounds >= 11) return "high";
  return "medium";
}

}  // namespace norvala::chat
