/*
 * Builds a Messages API conversation from stored chat rows in one forward pass, choosing a
 * conversion by each row's role. System rows gather in one text, while the other rows become turns
 * made of content blocks. Ids of tool calls are queued as assistant rows are read, and later tool
 * rows without an id take them from the front, so the rows must come in the order they were
 * spoken.
 */
#include "cloud/anthropic_messages.hpp"

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "cloud/openai_messages.hpp"
#include "util/json_reader.hpp"
#include "util/text.hpp"

namespace norvala::cloud {

namespace {

using Json = nlohmann::json;

// A member of the wrong type counts as a missing one, so a null or numeric `content` reads as the
// fallback.
std::string text_or(const Json& message, const char* key, std::string fallback = {}) {
  const Json* value = object_member(message, key);
  return value && value->is_string() ? value->get<std::string>() : fallback;
}

bool has_words(std::string_view text) { return !util::trim_whitespace(text).empty(); }

Json text_block(std::string text) { return {{"text", std::move(text)}, {"type", "text"}}; }

// A stream can leave a text block that never got a piece, and the API refuses a request that
// holds one ("text content blocks must be non-empty"), so such blocks are not replayed.
bool is_empty_text_entry(const Json& entry) {
  if (!entry.is_object() || entry.value("type", Json()) != "text") return false;
  const Json* text = object_member(entry, "text");
  // A text block with no `text` member counts as empty too; one whose `text` is not a string is
  // kept.
  return !text || (text->is_string() && text->get_ref<const std::string&>().empty());
}

// The stored blocks of an earlier answer of this API, without the empty text blocks; an empty
// list when nothing is left to replay.
Json replayed_blocks(const Json& message) {
  const Json* stored = object_member(message, "anthropic_content");
  Json blocks = Json::array();
  if (!stored || !stored->is_array()) return blocks;
  for (const auto& entry : *stored) {
    if (!is_empty_text_entry(entry)) blocks.push_back(entry);
  }
  return blocks;
}

// Arguments may be stored as JSON text or as a parsed value. The text `{"a":1}` becomes an object,
// text that does not parse becomes `{}`, and a value that is no string is passed on unchanged.
Json tool_input(const Json* function) {
  const Json* arguments = function ? object_member(*function, "arguments") : nullptr;
  if (!arguments || arguments->is_null()) return nullptr;
  if (!arguments->is_string()) return *arguments;
  auto parsed = util::parse_json(arguments->get_ref<const std::string&>());
  return parsed ? std::move(*parsed) : Json::object();
}

// The id is both written into the block and queued in `pending`, which is how a later tool row
// without an id finds its call.
Json tool_use_block(const Json& call, std::size_t m, std::size_t c, std::deque<std::string>& pending) {
  const Json* id = object_member(call, "id");
  // `m` is the row's index in the input and `c` the call's index in that row: the first call of
  // the third row becomes "toolu_2_0", so two generated ids never coincide.
  std::string use_id = id && id->is_string() ? id->get<std::string>() : fmt::format("toolu_{}_{}", m, c);
  // Queued as a copy, since the id is moved into the block below.
  pending.push_back(use_id);
  const Json* function = object_member(call, "function");
  const Json* name = function ? object_member(*function, "name") : nullptr;
  return {{"id", std::move(use_id)},
          {"input", tool_input(function)},
          {"name", name ? *name : Json(nullptr)},
          {"type", "tool_use"}};
}

Json image_block(const Json& image) {
  std::string data = image.is_string() ? image.get<std::string>() : std::string();
  // Chosen from the opening characters of the base64 text without decoding it, and before `data`
  // is moved into the block.
  const char* media_type = data.starts_with("/9j/") ? "image/jpeg" : "image/png";
  return {{"source", {{"data", std::move(data)}, {"media_type", media_type}, {"type", "base64"}}},
          {"type", "image"}};
}

// Tells whether another tool result may join this turn. A user turn with text or an image does not
// qualify, so a result after it opens a turn of its own.
bool holds_only_tool_results(const Json& turn) {
  if (turn.value("role", Json()) != "user") return false;
  const Json* content = object_member(turn, "content");
  if (!content || !content->is_array()) return false;
  for (const auto& block : *content) {
    if (!block.is_object() || block.value("type", Json()) != "tool_result") return false;
  }
  return true;
}

Json turn(const char* role, Json blocks) { return {{"content", std::move(blocks)}, {"role", role}}; }

}  // namespace

AnthropicConversation to_anthropic_messages(const Json& messages) {
  AnthropicConversation out;
  if (!messages.is_array()) return out;
  std::deque<std::string> pending_use_ids;
  for (std::size_t m = 0; m < messages.size(); ++m) {
    const Json& message = messages[m];
    // A row without a role is read as the user's, and a role not named below ends in the same last
    // branch.
    const std::string role = text_or(message, "role", "user");
    std::string text = text_or(message, "content");
    if (role == "system") {
      if (!out.system.empty()) out.system += "\n\n";
      out.system += text;
    } else if (role == "assistant") {
      // Stored blocks win over the row's `content` and `tool_calls`, which are then not read at
      // all; using both would send the same answer twice.
      Json replay = replayed_blocks(message);
      if (!replay.empty()) {
        for (const auto& block : replay) {
          if (block.is_object() && block.value("type", Json()) == "tool_use") {
            // Replayed calls keep the ids the service gave them, and these must be queued as well,
            // or the tool rows that follow would have none to take.
            pending_use_ids.push_back(text_or(block, "id"));
          }
        }
        out.messages.push_back(turn("assistant", std::move(replay)));
        continue;
      }
      Json blocks = Json::array();
      if (has_words(text)) blocks.push_back(text_block(std::move(text)));
      if (const Json* calls = object_member(message, "tool_calls"); calls && calls->is_array()) {
        for (std::size_t c = 0; c < calls->size(); ++c) {
          blocks.push_back(tool_use_block((*calls)[c], m, c, pending_use_ids));
        }
      }
      // A row with neither words nor calls leaves no turn, as a turn without blocks would carry
      // nothing.
      if (!blocks.empty()) out.messages.push_back(turn("assistant", std::move(blocks)));
    } else if (role == "tool") {
      std::string id = text_or(message, "tool_call_id");
      // The oldest waiting id is taken: with "a" and "b" queued, the first row without an id
      // answers "a" and the next one "b".
      if (id.empty() && !pending_use_ids.empty()) {
        id = std::move(pending_use_ids.front());
        pending_use_ids.pop_front();
      }
      Json block = {{"content", text.empty() ? std::string(kEmptyToolResult) : std::move(text)},
                    {"tool_use_id", std::move(id)},
                    {"type", "tool_result"}};
      // The API expects the results of parallel calls together in the user turn after them, so two
      // tool rows in a row give one turn with two blocks.
      if (!out.messages.empty() && holds_only_tool_results(out.messages.back())) {
        out.messages.back()["content"].push_back(std::move(block));
      } else {
        // The explicit `Json::array` matters: plain braces around a single JSON value may be read
        // as a copy of that value instead of a list of one.
        out.messages.push_back(turn("user", Json::array({std::move(block)})));
      }
    } else {
      Json blocks = Json::array();
      if (const Json* images = object_member(message, "images"); images && images->is_array()) {
        // Images go before the text of the same row, and a row of images alone still makes a turn.
        for (const auto& image : *images) blocks.push_back(image_block(image));
      }
      if (has_words(text)) blocks.push_back(text_block(std::move(text)));
      if (!blocks.empty()) out.messages.push_back(turn("user", std::move(blocks)));
    }
  }
  return out;
}

}  // namespace norvala::cloud
