#include "chat/chat_opts.hpp"

#include <limits>

#include "app/argument_errors.hpp"

namespace norvala::chat {

namespace {

using Json = nlohmann::json;

Status read_text(const Json& value, std::string& out) {
  if (!value.is_string()) return fail(app::invalid_type(value, "a string"));
  out = value.get<std::string>();
  return {};
}

Status read_flag(const Json& value, bool& out) {
  if (!value.is_boolean()) return fail(app::invalid_type(value, "a boolean"));
  out = value.get<bool>();
  return {};
}

Status read_u32(const Json& value, std::optional<std::uint32_t>& out) {
  if (value.is_null()) return {};
  if (value.is_number_unsigned()) {
    const auto number = value.get<std::uint64_t>();
    if (number > std::numeric_limits<std::uint32_t>::max()) return fail(app::invalid_value(value, "u32"));
    out = static_cast<std::uint32_t>(number);
    return {};
  }
  if (value.is_number_integer()) return fail(app::invalid_value(value, "u32"));
  return fail(app::invalid_type(value, "u32"));
}

Status read_optional_text(const Json& value, std::optional<std::string>& out) {
  if (value.is_null()) return {};
  if (!value.is_string()) return fail(app::invalid_type(value, "a string"));
  out = value.get<std::string>();
  return {};
}

void read_optional_value(const Json& value, std::optional<Json>& out) {
  if (!value.is_null()) out = value;
}

}  // namespace

Result<ChatOpts> read_chat_opts(const nlohmann::json& value) {
  if (!value.is_object()) return fail(app::invalid_type(value, "struct ChatOpts"));
  ChatOpts opts;
  for (const auto& [key, member] : value.items()) {
    Status read;
    if (key == "model") read = read_text(member, opts.model);
    else if (key == "think") read = read_flag(member, opts.think);
    else if (key == "tools") read = read_flag(member, opts.tools);
    else if (key == "use_kb") read = read_flag(member, opts.use_kb);
    else if (key == "language") read = read_text(member, opts.language);
    else if (key == "num_ctx") read = read_u32(member, opts.num_ctx);
    else if (key == "identity") read = read_text(member, opts.identity);
    else if (key == "options") read_optional_value(member, opts.options);
    else if (key == "max_rounds") read = read_u32(member, opts.max_rounds);
    else if (key == "pipeline") read_optional_value(member, opts.pipeline);
    else if (key == "keep_alive") read = read_optional_text(member, opts.keep_alive);
    else if (key == "code_root") read = read_optional_text(member, opts.code_root);
    if (!read) return fail(std::move(read.error()));
  }
  return opts;
}

}  // namespace norvala::chat
