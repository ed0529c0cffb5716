#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "chat/chat_opts.hpp"
#include "state/app_state.hpp"
#include "util/result.hpp"

namespace norvala::chat {

inline constexpr std::string_view kNoModel = "Модель не выбрана. Скачайте модель в разделе «Модели».";

// One chat turn: stores the user's message, builds the conversation, runs the model rounds and
// the tools they ask for, stores the answer and tells the pages (`gen-status`, `chat-token`,
// `chat-tool`, `chat-done`). Answers nothing, or the error that ended the turn. Blocks the
// calling task; the database lock is never held across a wait.
Status chat_send(state::AppState& state, std::int64_t chat_id, const std::string& content,
                 const std::vector<std::string>& images, const ChatOpts& opts);

}  // namespace norvala::chat
