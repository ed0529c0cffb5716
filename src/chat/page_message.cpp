/*
 * Stores a message with its images in two steps, files first and then the row that names them, and
 * undoes the first step when the second fails.
 */
#include "chat/page_message.hpp"

#include <mutex>

#include "chat/chat_images.hpp"
#include "db/messages.hpp"

namespace norvala::chat {

Result<std::int64_t> add_chat_message(state::AppState& state, std::int64_t chat_id, const std::string& role,
                                      const std::string& content, const std::vector<std::string>& images,
                                      const nlohmann::json& meta) {
  auto paths = NORVALA_TRY(store_chat_images(state.data_dir, images));
  auto stored = state::with_db(
      state, [&](db::Connection& db) { return db::add_message(db, chat_id, role, content, "", paths, meta); });
  // The files were written for this row alone, so they are removed when it was not stored; the
  // error itself is passed on.
  if (!stored) remove_chat_images(paths);
  return stored;
}

}  // namespace norvala::chat
