/*
 * Carries one user message from storage to the announced answer. chat_send settles the model, the
 * switches and the prompt context, then gives a Turn a callback that builds the opening messages,
 * so the slow lookups inside it already run under the turn's stop flag. The Turn sends the whole
 * conversation each round, adds the reply to its totals, runs the requested tools and appends
 * their results for the next round. The rounds end with a reply without tool calls, an error, a
 * stop or the round limit. What was gathered until then is stored and the closing events go out.
 */
#include "chat/chat_turn.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <iterator>
#include <mutex>
#include <optional>

#include <nlohmann/json.hpp>

#include "chat/chat_images.hpp"
#include "chat/chat_records.hpp"
#include "chat/code_tools.hpp"
#include "chat/system_prompt.hpp"
#include "cloud/cloud_chat.hpp"
#include "cloud/cloud_config.hpp"
#include "db/chat_context.hpp"
#include "db/chats.hpp"
#include "db/messages.hpp"
#include "kb/search.hpp"
#include "ollama/chat_stream.hpp"
#include "ollama/server_endpoint.hpp"
#include "tools/code_tool_schemas.hpp"
#include "tools/tool_executor.hpp"
#include "tools/tool_table.hpp"
#include "util/base64.hpp"
#include "util/files.hpp"
#include "util/json_text.hpp"

namespace norvala::chat {

namespace {

using Json = nlohmann::json;

// Sent to the model as the tool's result in place of running a call marked invalid, asking it to
// repeat the call.
constexpr std::string_view kInvalidArguments =
    "Ошибка INVALID_JSON: аргументы инструмента повреждены или обрезаны. Повтори вызов с корректными "
    "аргументами.";
constexpr std::string_view kScreenshotNote =
    "[Скриншот экрана приложен. Опиши/проанализируй его по запросу пользователя.]";
constexpr std::size_t kKnowledgeFragments = 4;
// A knowledge search waits this long for the embedding server at most.
constexpr std::chrono::seconds kKnowledgeSearchLimit{60};

bool is_cloud(std::string_view model) { return model.starts_with(cloud::kCloudPrefix); }

// An unreadable file gives nullopt rather than an error, so the caller can leave that picture out
// and go on.
std::optional<std::string> file_as_base64(const std::string& path) {
  auto bytes = util::read_file(path, util::no_size_limit);
  if (!bytes) return std::nullopt;
  return util::base64_encode(*bytes);
}

std::string local_datetime() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  // localtime_r fills the caller's struct; localtime would share one buffer between turns running
  // at the same time.
  localtime_r(&now, &local);
  return prompt_datetime(local);
}

// A knowledge base that cannot be searched costs the answer its fragments, not the answer; a
// search the user stopped is no failure to report.
std::vector<kb::KbHit> knowledge_fragments(state::AppState& state, std::int64_t chat_id,
                                           const std::string& query, const std::atomic<bool>& cancel) {
  auto hits = kb::kb_search_chunks(state, query, kKnowledgeFragments,
                                   {.cancel = &cancel, .timeout = kKnowledgeSearchLimit});
  // An empty list from a successful search also returns here, without a notice.
  if (hits) return std::move(*hits);
  if (!cancel.load()) {
    state::emit_event(state, "chat-notice",
                      util::json_text(Json{{"chat_id", chat_id}, {"text", "База знаний: " + hits.error()}}));
  }
  return {};
}

// Without a choice the limit is 30 rounds for admin and 6 otherwise. A request for 50 stays 50 for
// admin and becomes 20 for others; 0 becomes 1, so the model is asked at least once unless the
// turn is stopped first.
std::uint32_t round_limit(const std::optional<std::uint32_t>& max_rounds, bool admin) {
  if (admin) return std::clamp<std::uint32_t>(max_rounds.value_or(30), 1, 100);
  return std::clamp<std::uint32_t>(max_rounds.value_or(6), 1, 20);
}

// The conversation's opening: the system message, then the newest stored rows of the chat as
// {role, content}; only the newest row brings its pictures along.
Json opening_messages(const std::string& system_prompt, const std::vector<db::MessageRow>& history) {
  Json messages = Json::array({{{"role", "system"}, {"content", system_prompt}}});
  for (std::size_t i = 0; i < history.size(); ++i) {
    const auto& row = history[i];
    // Rows with other roles are left out; the system message built for this turn is the only one
    // sent.
    if (row.role != "user" && row.role != "assistant") continue;
    Json message = {{"role", row.role}, {"content", row.content}};
    // Newest is judged by the position in the history, before any filtering, so the rows must come
    // oldest first with the current message last.
    if (i + 1 == history.size() && !row.images.empty()) {
      Json images = Json::array();
      for (const auto& path : row.images) {
        if (auto encoded = file_as_base64(path)) images.push_back(std::move(*encoded));
      }
      message["images"] = std::move(images);
    }
    messages.push_back(std::move(message));
  }
  return messages;
}

// The state of one turn across its rounds. m_messages is the conversation sent to the model and
// grows with every tool round, while m_answer, m_thinking, m_tool_runs and the counters gather
// what finish() stores. An object serves a single run(), since nothing resets these totals.
class Turn {
 public:
  // The state and the options are kept by reference and must outlive the turn; the settings and
  // the model name are its own.
  Turn(state::AppState& state, std::int64_t chat_id, const ChatOpts& opts, state::CoreSettings settings,
       std::string model)
      : m_state(state),
        m_chat_id(chat_id),
        m_opts(opts),
        m_settings(std::move(settings)),
        m_model(std::move(model)) {}

  // The stop of the turn reaches every wait from here on, the model's system request and the
  // knowledge search included; every way out ends in finish(), which closes the `gen-status`
  // opened here.
  template <typename Conversation>
  Status run(const Conversation& opening, bool tools_enabled, std::uint32_t limit) {
    m_tools_enabled = tools_enabled;
    // Registered before the event below, so a stop sent as soon as the pages see the turn active
    // already has something to reach.
    m_cancel = state::register_cancel(m_state, state::cancel_key::chat(m_chat_id));
    state::emit_event(m_state, "gen-status",
                      util::json_text(Json{{"active", true}, {"chat_id", m_chat_id}, {"model", m_model}}));
    // The opening is built after the registration because it may wait on the model server and the
    // knowledge search.
    m_messages = opening(*m_cancel.flag());
    // The limit counts requests to the model. If the last allowed round still asks for tools, they
    // run and are recorded, but no further request presents their results to the model.
    for (std::uint32_t round = 1; round <= limit && !m_cancel.cancelled(); ++round) {
      if (!run_round()) break;
    }
    return finish();
  }

 private:
  // Later sources overwrite earlier ones: the settings first, then the page's num_ctx, then each
  // key of its options object. A num_ctx inside that object therefore beats the separate field.
  Json options() const {
    Json options = ollama::ollama_options(m_settings);
    if (m_opts.num_ctx) options["num_ctx"] = *m_opts.num_ctx;
    if (m_opts.options && m_opts.options->is_object()) {
      for (const auto& [key, value] : m_opts.options->items()) options[key] = value;
    }
    return options;
  }

  // Built anew for every round, because m_messages has grown by the last round's tool calls and
  // results.
  Json request_body() const {
    Json body = {{"model", m_model},
                 {"messages", m_messages},
                 {"stream", true},
                 {"options", options()},
                 {"keep_alive", m_opts.keep_alive.value_or(ollama::effective_keep_alive(m_settings))}};
    if (m_opts.think) body["think"] = true;
    // A project folder alone is enough to send the tools, even with the tools switch off. The
    // general definitions then go along with the code tools, since both kinds share one list.
    if (m_tools_enabled || m_opts.code_root) {
      Json tools = tools::tool_definitions(m_settings.allow_files, m_settings.allow_control);
      if (m_opts.code_root) {
        for (auto& schema : tools::code_tool_schemas()) tools.push_back(std::move(schema));
      }
      body["tools"] = std::move(tools);
    }
    return body;
  }

  // A cloud model gets the conversation and the tools, never the local server's options.
  Result<ollama::StreamReply> stream(Json body) {
    if (!is_cloud(m_model)) return ollama::stream_ollama_chat(std::move(body), m_state, *m_cancel.flag(), m_chat_id);
    // Only the messages and the tools are taken out of the body; its options and keep_alive are
    // dropped with it.
    Json& messages = body["messages"];
    if (!messages.is_array()) messages = Json::array();
    std::optional<Json> tools;
    if (auto found = body.find("tools"); found != body.end()) tools = std::move(*found);
    return cloud::cloud_chat(m_state, {.chat_id = m_chat_id}, tools, m_model, messages, cloud_effort(m_opts),
                             *m_cancel.flag());
  }

  // One round; true when another round should follow.
  bool run_round() {
    auto reply = stream(request_body());
    if (!reply) {
      // Text from earlier rounds stays in m_answer, so finish() still stores it along with
      // reporting this error.
      m_error = std::move(reply.error());
      return false;
    }
    // Generated tokens and their time add up over the rounds, but the prompt size is replaced.
    // Rounds with 40 and 60 generated tokens and prompts of 900 and 1200 end as 100 and 1200, as
    // each prompt already contains the conversation before it.
    m_eval_count += reply->eval_count;
    m_eval_duration += reply->eval_duration;
    m_prompt_eval_count = reply->prompt_eval_count;
    m_answer += reply->content;
    m_thinking += reply->thinking;
    // The stop is checked again after the reply, so tools requested by a reply that was stopped do
    // not start.
    if (reply->tool_calls.empty() || m_cancel.cancelled()) return false;

    // The assistant message with the calls must stand before their results, or the tool messages
    // would answer nothing in the conversation.
    Json request = {{"role", "assistant"}, {"content", reply->content}, {"tool_calls", reply->tool_calls}};
    // Kept unchanged beside the plain text, so the next request carries it back with this message.
    if (reply->anthropic_content) request["anthropic_content"] = *reply->anthropic_content;
    m_messages.push_back(std::move(request));
    Json round_images = Json::array();
    for (const auto& call : reply->tool_calls) run_tool_call(read_tool_call(call), round_images);
    // Pictures from all calls of the round go into one user message after the last result, which
    // keeps the tool messages directly behind the request they answer.
    if (!round_images.empty()) {
      m_messages.push_back(
          {{"role", "user"}, {"content", kScreenshotNote}, {"images", std::move(round_images)}});
    }
    // Separates this round's text from the next one's in the stored answer; while there is no text
    // yet, no blank line is put in front.
    if (!m_answer.empty()) m_answer += "\n\n";
    return true;
  }

  // Each call leaves exactly one tool message, whether it was invalid, failed or succeeded. An
  // invalid call is answered without running, without events and without a run record.
  void run_tool_call(const ToolCallView& call, Json& round_images) {
    if (call.invalid) {
      m_messages.push_back(tool_message(call, std::string(kInvalidArguments)));
      return;
    }
    Json event = {{"chat_id", m_chat_id}, {"name", call.name}, {"args", call.args}, {"status", "running"}};
    state::emit_event(m_state, "chat-tool", util::json_text(event));
    auto output = run_call(call, round_images);
    // A failed tool becomes text for the model, not an error of the turn, so the model can react
    // to it in the next round.
    std::string result = output ? std::move(*output) : "Ошибка: " + output.error();
    // The same event object is sent twice: first as "running", then with the final status and the
    // result added, so the second one also carries the name and the arguments.
    event["status"] = output ? "done" : "error";
    event["result"] = result;
    state::emit_event(m_state, "chat-tool", util::json_text(event));
    m_tool_runs.push_back(tool_run_record(call, result, output.has_value()));
    m_messages.push_back(tool_message(call, result));
  }

  // The project's own tools run here; every other call goes to the executor.
  Result<std::string> run_call(const ToolCallView& call, Json& round_images) {
    // Both conditions matter: without a project folder there is no root to work in, and a "code_"
    // name then goes to the executor like any other.
    if (m_opts.code_root && call.name.starts_with("code_"))
      return run_code_tool(m_state, m_chat_id, *m_opts.code_root, call.name, call.args);
    auto output = NORVALA_TRY(tools::execute_tool(m_state, m_chat_id, m_model, call.name, call.args));
    // The picture is set aside for the message after the round; only the text becomes the tool's
    // result.
    if (output.image) round_images.push_back(std::move(*output.image));
    return std::move(output.text);
  }

  // The order matters: the row is stored before `chat-done`, so pages that reload on that event
  // can find it, and the same meta goes into both.
  Status finish() {
    const Json tps = tokens_per_second(m_eval_count, m_eval_duration);
    const Json meta = {{"model", m_model},
                       {"tokens", m_eval_count},
                       {"prompt_tokens", m_prompt_eval_count},
                       {"tps", tps},
                       {"tools", m_tool_runs},
                       {"stopped", m_cancel.cancelled()},
                       {"pipeline", m_opts.pipeline.value_or(nullptr)}};
    // A turn that produced no text, no thinking and no tool run leaves no assistant row, yet its
    // closing events are still sent.
    if (!m_answer.empty() || !m_thinking.empty() || !m_tool_runs.empty()) {
      auto stored = state::with_db(m_state, [&](db::Connection& db) {
        return db::add_message(db, m_chat_id, "assistant", m_answer, m_thinking, {}, meta);
      });
      // A storage failure replaces an earlier model error, as one error is reported.
      if (!stored) m_error = std::move(stored.error());
    }
    // Given up only now because meta above still had to read whether the turn was stopped.
    m_cancel = {};
    state::emit_event(
        m_state, "gen-status",
        util::json_text(Json{{"active", false}, {"chat_id", m_chat_id}, {"model", m_model}, {"tps", tps}}));
    state::emit_event(
        m_state, "chat-done",
        util::json_text(Json{
            {"chat_id", m_chat_id}, {"meta", meta}, {"error", m_error ? Json(*m_error) : Json(nullptr)}}));
    if (m_error) return fail(*m_error);
    return {};
  }

  state::AppState& m_state;
  std::int64_t m_chat_id;
  const ChatOpts& m_opts;
  state::CoreSettings m_settings;
  std::string m_model;
  Json m_messages;
  bool m_tools_enabled = false;
  state::CancelRegistration m_cancel;
  std::string m_answer;
  std::string m_thinking;
  // Starts as an array so that a turn without tools stores [] instead of null.
  Json m_tool_runs = Json::array();
  std::uint64_t m_eval_count = 0;
  std::uint64_t m_eval_duration = 0;
  std::uint64_t m_prompt_eval_count = 0;
  std::optional<std::string> m_error;
};

}  // namespace

Status chat_send(state::AppState& state, std::int64_t chat_id, const std::string& content,
                 const std::vector<std::string>& images, const ChatOpts& opts) {
  auto settings = state::settings_snapshot(state);
  std::string model = opts.model.empty() ? settings.default_model : opts.model;
  // Checked before anything is stored. The agent's own model is not known yet, so the page or the
  // settings must name one even if the agent replaces it below.
  if (model.empty()) return fail(std::string(kNoModel));

  // The image files are written first because the message row refers to them by path. Errors from
  // here to the start of the turn return without an event from this function.
  auto image_paths = NORVALA_TRY(store_chat_images(state.data_dir, images));

  // The message is stored before the context is read, so that the history can end with it;
  // opening_messages relies on that for the pictures.
  db::TurnContext context =
      NORVALA_TRY(state::with_db(state, [&](db::Connection& db) -> Result<db::TurnContext> {
        auto stored = db::add_message(db, chat_id, "user", content, "", image_paths, nullptr);
        if (!stored) {
          // Without the row nothing would refer to these files any more.
          remove_chat_images(image_paths);
          return fail(std::move(stored.error()));
        }
        (void)db::title_from_first_message(db, chat_id, content);
        return db::read_turn_context(db, chat_id);
      }));

  // The agent's model beats both the page's and the settings'. Its switches can only add: tools or
  // the knowledge base are on when either the page or the agent wants them.
  if (context.agent && !context.agent->model.empty()) model = context.agent->model;
  const bool tools_enabled = opts.tools || (context.agent && context.agent->tools);
  const bool knowledge_enabled = opts.use_kb || (context.agent && context.agent->use_kb);
  const std::string language = opts.language.empty() ? settings.language : opts.language;

  PromptContext prompt{.language = language,
                       .datetime = local_datetime(),
                       .agent_prompt = context.agent ? context.agent->system_prompt : std::string(),
                       .project_prompt = context.project_prompt,
                       .memory_enabled = settings.memory_enabled,
                       .memory_facts = std::move(context.memory_facts),
                       .knowledge = {},
                       .tools_enabled = tools_enabled};
  // Runs inside Turn::run() and captures by reference, so the locals it uses must stay intact
  // until then.
  const auto opening = [&](const std::atomic<bool>& cancel) {
    // A cloud model has no stored system text of its own: the caller's identity plays that part.
    std::optional<std::string> model_system;
    if (!is_cloud(model)) {
      model_system = local_model_system(state, model, cancel);
    } else if (!opts.identity.empty()) {
      model_system = opts.identity;
    }
    // A stop during the model's system request skips the search; the opening is still assembled,
    // and the loop in run() then starts no round.
    if (knowledge_enabled && !cancel.load())
      prompt.knowledge = knowledge_fragments(state, chat_id, content, cancel);
    return opening_messages(assemble_system_prompt(prompt, model_system), context.history);
  };

  const auto limit = round_limit(opts.max_rounds, state::is_admin_unrestricted(state));
  // The settings can be moved, as their last use is above, but the model is copied because the
  // opening callback still reads it.
  Turn turn(state, chat_id, opts, std::move(settings), model);
  return turn.run(opening, tools_enabled, limit);
}

}  // namespace norvala::chat
