/*
 * Answers the document command by extracting a file's text and replying with JSON. The path comes
 * from the call and the data folder from the shared state; a failed argument read or extraction
 * returns its error before a reply is built.
 */
#include "docs/docs_commands.hpp"

#include <string>

#include <nlohmann/json.hpp>

#include "docs/extract_text.hpp"
#include "docs/file_name.hpp"
#include "util/json_text.hpp"

namespace norvala::docs {
namespace {

std::size_t code_points(std::string_view utf8) {
  std::size_t count = 0;
  for (const char c : utf8) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return count;
}

// {name, text, chars}, in that order; chars counts characters, not bytes.
Result<std::string> extract_document_body(command::Call& call) {
  auto [path] = NORVALA_TRY(call.read(command::arg::text("path")));
  std::string text = NORVALA_TRY(extract_text(path, call.state().data_dir));
  // Counted before the text is moved into the reply, after which its content can no longer be
  // relied on.
  const std::size_t chars = code_points(text);
  nlohmann::ordered_json reply;
  reply["name"] = file_name_text(path);
  reply["text"] = std::move(text);
  reply["chars"] = chars;
  return util::json_text(reply);
}

}  // namespace

std::vector<command::CommandSpec> docs_commands() {
  return {{"extract_document", command::Runs::task, extract_document_body}};
}

}  // namespace norvala::docs
