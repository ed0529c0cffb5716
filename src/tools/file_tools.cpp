/*
 * Carries out the file tools a model can call: read, create a folder, write a document, delete.
 * Each resolves its path argument first, and the tools that change something settle any question
 * to the user before they touch the disk. Creating inside the home folder needs no question unless
 * a file would be overwritten, while deleting needs one everywhere. Failures return as error
 * results.
 */
#include "tools/file_tools.hpp"

#include <string>
#include <system_error>

#include <fmt/format.h>

#include "docs/document_writer.hpp"
#include "docs/extract_text.hpp"
#include "platform/folders.hpp"
#include "platform/trash.hpp"
#include "tools/confirmations.hpp"
#include "tools/tool_output.hpp"
#include "util/os_error.hpp"
#include "util/text.hpp"

namespace norvala::tools {

namespace {

constexpr std::string_view kRefusedByUser = "Отклонено пользователем";

ToolOutput text_output(std::string text) { return ToolOutput{std::move(text), std::nullopt}; }

// What a model meant as "nothing": blanks and quotes only.
bool names_nothing(std::string_view text) {
  // After trimming, an empty text and one made only of quotes both give npos.
  text = util::trim_whitespace(text);
  return text.find_first_not_of('"') == std::string_view::npos;
}

bool same_place(const std::filesystem::path& a, const std::filesystem::path& b) {
  std::error_code error;
  // Compares the places on disk, not the spelling, so a link to the home folder or a path with
  // dots in it matches too. An error counts as different.
  return std::filesystem::equivalent(a, b, error) && !error;
}

}  // namespace

bool path_exists(const std::filesystem::path& path) {
  std::error_code error;
  // The link itself is examined, not its target, so a link that points nowhere still counts as
  // existing.
  return std::filesystem::exists(std::filesystem::symlink_status(path, error));
}

Result<ToolOutput> read_file_tool(const state::AppState& state, const nlohmann::json& args) {
  const auto path = platform::resolve_user_path(str_arg(args, "path"));
  auto text = NORVALA_TRY(docs::extract_text(path, state.data_dir));
  return text_output(truncate_output(text, kReadFileLimit));
}

Result<ToolOutput> create_folder_tool(state::AppState& state, std::int64_t chat_id, const nlohmann::json& args) {
  const auto path = platform::resolve_user_path(str_arg(args, "path"));
  // The question is asked only when the first test finds the path outside the home folder.
  if (!platform::is_under_home(path) &&
      !confirm_tool(state, chat_id, "create_folder",
                    fmt::format("Создать папку вне домашней папки:\n{}", path.string()))) {
    return fail(std::string(kRefusedByUser));
  }
  std::error_code error;
  // Missing parent folders are made too, and a folder that is already there is no error.
  std::filesystem::create_directories(path, error);
  if (error) return fail(util::os_error_text(error));
  return text_output(fmt::format("Папка создана: {}", path.string()));
}

Result<ToolOutput> create_document_tool(state::AppState& state, std::int64_t chat_id, const nlohmann::json& args) {
  const auto path = platform::resolve_user_path(str_arg(args, "path"));
  const bool exists = path_exists(path);
  if (exists || !platform::is_under_home(path)) {
    // Overwriting takes precedence in the title: an existing file outside the home folder is
    // announced as an overwrite.
    const std::string_view title = exists ? "Перезаписать существующий файл" : "Создать файл вне домашней папки";
    if (!confirm_tool(state, chat_id, "create_document", fmt::format("{}:\n{}", title, path.string())))
      return fail(std::string(kRefusedByUser));
  }
  NORVALA_TRY_VOID(docs::save_document(path, str_arg(args, "content"), state.data_dir));
  return text_output(fmt::format("Документ создан: {}", path.string()));
}

Result<ToolOutput> delete_path_tool(state::AppState& state, std::int64_t chat_id, const nlohmann::json& args) {
  const std::string text = str_arg(args, "path");
  const auto path = platform::resolve_user_path(text);
  // An empty path would name Documents, and "~" the whole home folder: never what was meant.
  if (names_nothing(text) || same_place(path, platform::user_home_dir())) return fail("Укажите путь для удаления");
  // Checked before the question, so the user is not asked about something that is not there.
  if (!path_exists(path)) return fail(fmt::format("Не найдено: {}", path.string()));
  if (!confirm_tool(state, chat_id, "delete_path", fmt::format("Удалить в корзину:\n{}", path.string())))
    return fail("Пользователь отклонил удаление");
  NORVALA_TRY_VOID(platform::move_to_trash(path));
  // Success is reported only once the path is really gone, even if the move itself returned no
  // error.
  if (path_exists(path)) return fail("Файл не удалён");
  return text_output(fmt::format("Перемещено в корзину: {}", path.string()));
}

}  // namespace norvala::tools
