/*
 * Carries out the code tools a model calls on a project folder: listing, searching, reading,
 * writing and running commands. run_code_tool picks the tool by name and takes its texts from the
 * JSON arguments. Reading tools answer directly, while a write or a command first waits for the
 * user's consent and returns an error if it is refused. The outcome is a text meant for the model,
 * so long files are cut and marked as cut.
 */
#include "chat/code_tools.hpp"

#include <vector>

#include <fmt/format.h>

#include "code/command_runner.hpp"
#include "code/project_files.hpp"
#include "code/project_open.hpp"
#include "code/project_search.hpp"
#include "code/unified_diff.hpp"
#include "code/version_store.hpp"
#include "tools/confirmations.hpp"
#include "util/files.hpp"
#include "util/json_text.hpp"
#include "util/text.hpp"

namespace norvala::chat {
namespace {

using Json = nlohmann::json;

constexpr std::size_t kShownFileChars = 40000;
// Limits only the diff shown for consent; the content written to the file is not cut.
constexpr std::size_t kShownDiffChars = 20000;

// Arguments come from a model, so neither the object nor the kind of the value is taken for
// granted.
std::string text_argument(const Json& args, const char* key) {
  if (!args.is_object()) return {};
  const auto found = args.find(key);
  return found != args.end() && found->is_string() ? found->get<std::string>() : std::string();
}

std::string joined_or(const std::vector<std::string>& lines, std::string_view none) {
  if (lines.empty()) return std::string(none);
  return fmt::format("{}", fmt::join(lines, "\n"));
}

Result<std::string> read_file_tool(const state::AppState& state, const std::string& root, const std::string& path) {
  std::string text = NORVALA_TRY(code::read_project_file(root, path, state.data_dir));
  const std::string shown = util::truncate_chars(text, kShownFileChars);
  // Equal byte sizes mean nothing was cut, and the text goes back without the mark.
  if (shown.size() == text.size()) return text;
  return shown + "…\n[файл обрезан]";
}

// What the file holds now, for the diff; any failure reads as a new file.
std::string current_text(const state::AppState& state, const std::string& root, const std::string& path) {
  const auto fd = code::open_project_file_for_reading(root, path, state.data_dir);
  if (!fd) return {};
  auto bytes = util::read_open_file(fd->get(), code::kLargestProjectFile);
  // Bytes that are not UTF-8 count as no text, since the diff goes into JSON and a message, which
  // need valid text.
  if (!bytes || !util::is_utf8(*bytes)) return {};
  return std::move(*bytes);
}

Result<std::string> write_file_tool(state::AppState& state, std::int64_t chat_id, const std::string& root,
                                    const std::string& path, const std::string& content) {
  // Read before the question because the diff has to compare the file as it is with the proposed
  // content.
  const std::string old = current_text(state, root, path);
  const std::string diff = code::unified_diff(old, content, path);
  std::string shown_diff = util::truncate_chars(diff, kShownDiffChars);
  if (shown_diff.size() < diff.size()) shown_diff += "\n… (обрезано)";
  const std::string label = (old.empty() ? "Новый файл: " : "Изменения в ") + path;
  // Everything above only prepares the question. A refusal leaves here before the write, so the
  // file stays as it was and no event is sent.
  if (!tools::confirm_tool(state, chat_id, "code_write", label + "\n\n" + shown_diff))
    return fail("Пользователь не принял изменения");
  const auto previous = NORVALA_TRY(code::write_project_file(root, path, content, state.data_dir));
  // Reached only after a successful write; a failed one has already returned its error.
  state::emit_event(state, "code-changed", util::json_text(Json{{"path", path}}));
  // The model is told whether the earlier content went into the history, because a previous
  // version that was too large is not kept there.
  if (previous == code::PreviousVersion::too_large)
    return "Записано: " + path + " (прежнее содержимое больше 3 МБ и не сохранено в истории)";
  return "Записано: " + path + " (прежняя версия сохранена в истории)";
}

Result<std::string> run_tool(state::AppState& state, std::int64_t chat_id, const std::string& root,
                             const std::string& command) {
  if (!tools::confirm_tool(state, chat_id, "code_run", "Команда в папке проекта:\n" + command))
    return fail("Пользователь отклонил команду");
  // The emergency stop reaches a command the model started as it reaches one the user typed.
  const auto cancel = state::register_cancel(state, state::cancel_key::code_run);
  const auto result = NORVALA_TRY(code::run_project_command(root, command, cancel.flag().get()));
  // The exit code is not judged here: a command that ends with code 1 still returns a result with
  // both outputs, and the model reads the code from the text. A missing code is written as "null".
  const std::string code = result.code ? std::to_string(*result.code) : "null";
  return "Код выхода: " + code + "\n" + result.out + "\n" + result.err;
}

}  // namespace

Result<std::string> run_code_tool(state::AppState& state, std::int64_t chat_id, const std::string& root,
                                  std::string_view name, const Json& args) {
  if (name == "code_tree") {
    std::vector<std::string> lines;
    // The tree is collected into lines, starting from the root itself at depth 0.
    code::project_tree(root, "", 0, lines);
    return joined_or(lines, "(проект пуст)");
  }
  if (name == "code_search") return joined_or(code::project_search(root, text_argument(args, "query"), state.data_dir),
                                                "Ничего не найдено");
  if (name == "code_read_file") return read_file_tool(state, root, text_argument(args, "path"));
  if (name == "code_write_file")
    return write_file_tool(state, chat_id, root, text_argument(args, "path"), text_argument(args, "content"));
  if (name == "code_run") return run_tool(state, chat_id, root, text_argument(args, "command"));
  // Chat turns route by the "code_" prefix alone, so a made-up name such as "code_delete" ends
  // here as an error for the model.
  return fail("Неизвестный инструмент " + std::string(name));
}

}  // namespace norvala::chat
