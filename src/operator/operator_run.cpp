/*
 * Carries one task through a conversation in which the model asks for tool calls and this code has
 * them executed on the desktop. operator_run makes the checks, claims the process-wide slot and
 * inserts the row. Run::drive then sends the growing history, run_calls executes what the reply
 * asks for, and add_round appends the outcome for the next request. Whatever ending drive returns
 * goes through Run::finish, which stores it and tells the pages.
 */
#include "operator/operator_run.hpp"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <utility>

#include <fmt/format.h>

#include "db/connection.hpp"
#include "ollama/capabilities.hpp"
#include "ollama/chat_stream.hpp"
#include "ollama/server_endpoint.hpp"
#include "operator/operator_context.hpp"
#include "operator/operator_events.hpp"
#include "operator/operator_executor.hpp"
#include "operator/operator_tools.hpp"
#include "platform/shell_info.hpp"
#include "util/clock.hpp"
#include "util/json_text.hpp"
#include "util/text.hpp"
#include "vision/overlay.hpp"

namespace norvala::op {
namespace {

using Json = nlohmann::json;

constexpr std::string_view image_message_text = "[снимок экрана]";

// One mouse and one keyboard: a second run would fight the first for them.
std::atomic<bool> run_going{false};

// Gives run_going back when it leaves scope. The constructor claims nothing, so build one only
// after the exchange in operator_run has succeeded; a slot made by a refused caller would release
// the other run's claim.
struct RunSlot {
  RunSlot() = default;
  RunSlot(const RunSlot&) = delete;
  RunSlot& operator=(const RunSlot&) = delete;
  ~RunSlot() { run_going.store(false); }
};

std::string_view outcome_text(std::string_view status) {
  if (status == "done") return "задача выполнена";
  if (status == "stopped") return "остановлен";
  if (status == "rejected") return "план отклонён";
  return "ошибка";
}

bool has(const std::vector<std::string>& words, std::string_view word) {
  return std::find(words.begin(), words.end(), word) != words.end();
}

// How the run ended, as the row and the pages learn it.
struct Ending {
  std::string status = "done";
  std::string summary;
};

class Run {
 public:
  // m_context is built from m_settings and m_registration, so both must stay declared before it:
  // members initialise in declaration order, and the parameters are already moved from by then.
  Run(state::AppState& state, state::CoreSettings settings, std::string model, bool vision, std::int64_t run_id,
      state::CancelRegistration registration)
      : m_settings(std::move(settings)),
        m_model(std::move(model)),
        m_vision(vision),
        m_registration(std::move(registration)),
        m_context{.app_handle = state.app_handle.load(),
                  .state = state,
                  .run_id = run_id,
                  .confirm_all = m_settings.operator_confirm_all,
                  .stop = m_registration.flag()} {}

  Ending drive(const std::string& task) {
    m_history = Json::array({{{"role", "system"}, {"content", operator_system_prompt(m_vision, m_settings.language)}},
                             {{"role", "user"}, {"content", task}}});
    const int limit = state::is_admin_unrestricted(m_context.state) ? unrestricted_round_limit : round_limit;
    Ending ending;
    for (int round = 0; round < limit; ++round) {
      if (operator_should_stop(m_context.stop)) return {"stopped", ""};
      auto reply = ollama::stream_ollama_chat(round_request(m_context.state, m_settings, m_model, m_history, m_vision),
                                              m_context.state, *m_context.stop, -1);
      if (!reply) return {"error", reply.error()};
      if (!util::trim_whitespace(reply->content).empty()) event("thought", reply->content);
      if (reply->tool_calls.empty()) return {"done", reply->content};
      if (auto end = run_calls(*reply)) return *end;
    }
    return ending;
  }

  // The end steps, whatever the ending: the row, the flag, the overlay, the pages, the window.
  Result<std::int64_t> finish(Ending ending) {
    // A stop that arrives while the last reply or call is being handled would otherwise be stored
    // as done. Errors and refused plans keep their own status.
    if (m_context.stop->load() && ending.status == "done") ending.status = "stopped";
    // The outcome is kept and returned only at the end, so a failed update does not keep the
    // overlay, the pages and the window from their end steps.
    const Status stored = state::with_db(m_context.state, [&](db::Connection& db) {
      return db.execute("UPDATE operator_runs SET status=?,summary=?,finished_at=? WHERE id=?", ending.status,
                        ending.summary, util::now_ms(), m_context.run_id);
    });
    m_registration = {};
    (void)vision::overlay_hide(m_context.state);
    event("status", {{"status", ending.status}, {"summary", ending.summary}});
    state::emit_event(m_context.state, "gen-status", util::json_text(Json{{"active", false}, {"model", m_model}}));
    state::emit_event(m_context.state, "notify",
                      util::json_text(Json{{"text", fmt::format("Оператор: {}", outcome_text(ending.status))}}));
    if (m_context.app_handle != nullptr) {
      (void)m_context.app_handle->restore("main");
      m_context.app_handle->show_window("main");
    }
    if (!stored) return fail(stored.error());
    return m_context.run_id;
  }

  void event(std::string_view kind, Json data) {
    emit_operator_event(m_context.state, m_context.run_id, kind, std::move(data));
  }

 private:
  // The reply's calls in order; an ending when one of them ends the run.
  std::optional<Ending> run_calls(const ollama::StreamReply& reply) {
    std::vector<ToolMessage> results;
    std::optional<Ending> end;
    for (const auto& call : reply.tool_calls) {
      if (operator_should_stop(m_context.stop)) {
        // The pictures of this round never reach the model.
        m_context.pending_images.clear();
        end = Ending{"stopped", ""};
        break;
      }
      // A call without a usable function or name is not dropped: it gets null arguments or an
      // empty name and goes through the executor like the others.
      const Json function = call.is_object() && call.contains("function") ? call["function"] : Json();
      const std::string name = function.is_object() && function.contains("name") && function["name"].is_string()
                                   ? function["name"].get<std::string>()
                                   : std::string();
      const Json args = function.is_object() && function.contains("arguments") ? function["arguments"] : Json();
      // Handled before the action event and the executor; calls listed after it in the same reply
      // are not executed.
      if (name == "finish") {
        const std::string summary = tool_arg_string(args, "summary");
        record_operator_step(m_context, "finish", args, summary, true);
        end = Ending{"done", summary};
        break;
      }
      event("action", {{"name", name}, {"args", args}});
      auto result = execute_operator_tool(name, m_model, m_context, args);
      const std::string text = result ? *result : fmt::format("Ошибка: {}", result.error());
      record_operator_step(m_context, name, args, text, result.has_value());
      results.push_back({name, text});
      // The one tool whose failure ends the run, so the calls planned after it do not execute.
      // Other failures go back to the model as text, and the loop continues.
      if (name == "set_plan" && !result) {
        end = Ending{"rejected", text};
        break;
      }
    }
    // The exchange leaves pending_images empty, so a picture is appended with one round and not
    // again after the next.
    add_round(m_history, reply, results, std::exchange(m_context.pending_images, {}));
    return end;
  }

  state::CoreSettings m_settings;
  std::string m_model;
  bool m_vision;
  state::CancelRegistration m_registration;
  OperatorContext m_context;
  Json m_history;
};

}  // namespace

// Language codes other than uk and en get the Russian answer line. The tool named by the vision
// flag must agree with own_tools: screenshot for a model that sees, look otherwise. A literal
// brace in this text would have to be doubled for fmt.
std::string operator_system_prompt(bool vision, std::string_view language) {
  const std::string_view answer = language == "uk" ? "українською" : language == "en" ? "in English" : "по-русски";
  return fmt::format(
      "Ты — DI Ruvozuze. Ты управляешь компьютером {} пользователя мышью и клавиатурой, чтобы выполнить задачу.\n"
      "Порядок работы:\n"
      "1) Сначала вызови set_plan с коротким планом (3–10 шагов).\n"
      "2) Выполняй шаги по одному. Перед кликом получай точные координаты через find_on_screen или "
      "screen_elements{}.\n"
      "3) После каждого важного действия проверяй результат и отмечай шаг через mark_step.\n"
      "4) Для запуска программ используй launch_app, для переключения — focus_window.\n"
      "5) Когда задача выполнена или невозможна — вызови finish с итогом.\n"
      "Координаты — в системе снимка экрана (уменьшенного). Не делай ничего сверх задачи. Не вводи пароли и платёжные "
      "данные. Отвечай {}.",
      platform::system_name, vision ? " или screenshot" : " (или look для иконок без текста)", answer);
}

void add_round(Json& history, const ollama::StreamReply& reply, const std::vector<ToolMessage>& results,
               std::vector<std::string> images) {
  // Only the newest round's pictures stay in the conversation. Erasing by key does nothing where
  // the key is absent, but throws on a message that is no object.
  for (auto& message : history) message.erase("images");
  Json calls = Json::array();
  for (const auto& call : reply.tool_calls) calls.push_back(call);
  // Holds all the calls of the reply, even those not executed: when finish is the second of three
  // calls, only one tool message follows.
  history.push_back({{"role", "assistant"}, {"content", reply.content}, {"tool_calls", std::move(calls)}});
  for (const auto& result : results) {
    history.push_back({{"role", "tool"}, {"content", result.result}, {"tool_name", result.name}});
  }
  if (!images.empty()) {
    history.push_back({{"role", "user"}, {"content", image_message_text}, {"images", std::move(images)}});
  }
}

Json round_request(const state::AppState& state, const state::CoreSettings& settings, std::string_view model,
                   const Json& history, bool vision) {
  // settings is the snapshot from the start of the run, while operator_tools reads the current
  // ones, so switching files off during a run changes the offered tools but not the options.
  return {{"model", model},
          {"messages", history},
          {"stream", true},
          {"tools", operator_tools(state, vision)},
          {"options", ollama::ollama_options(settings)},
          {"keep_alive", ollama::effective_keep_alive(settings)}};
}

Result<std::int64_t> operator_run(state::AppState& state, const std::string& task, const std::string& model_arg) {
  auto settings = state::settings_snapshot(state);
  if (!settings.allow_control) return fail("Управление ПК выключено (Настройки → Конфиденциальность)");
  if (!settings.allow_screen) return fail("Оператору нужен захват экрана (Настройки → Конфиденциальность)");
  std::string model = model_arg.empty() ? settings.default_model : model_arg;
  // A failed lookup counts as no capabilities, so the model is refused below just like one without
  // tools.
  const auto capabilities = ollama::model_capabilities(state, model).value_or(std::vector<std::string>{});
  if (!has(capabilities, "tools")) {
    return fail(fmt::format(
        "Модель {} не поддерживает инструменты. Для Оператора нужны qwen3, qwen3-vl, llama3.1 или mistral.", model));
  }
  const bool vision = has(capabilities, "vision");
  // exchange sets the flag and returns its old value in one step: false means this call now holds
  // the slot, true that another run does.
  if (run_going.exchange(true)) return fail(std::string(operator_busy_text));
  // Must follow the claim directly, since the insert below can return early. Declared before run,
  // it is destroyed after it, so the slot opens only when finish is over.
  RunSlot slot;
  const std::int64_t run_id = NORVALA_TRY(state::with_db(state, [&](db::Connection& db) -> Result<std::int64_t> {
    NORVALA_TRY_VOID(db.execute("INSERT INTO operator_runs(task,model,status,started_at) VALUES(?,?,'running',?)",
                                task, model, util::now_ms()));
    return db.last_insert_id();
  }));
  // settings is moved from here and must not be read afterwards; model is copied because the
  // events below still need it.
  Run run(state, std::move(settings), model, vision, run_id, state::register_cancel(state, state::cancel_key::operator_run));
  run.event("status", {{"status", "running"}, {"task", task}, {"model", model}});
  state::emit_event(state, "gen-status", util::json_text(Json{{"active", true}, {"model", model}, {"operator", true}}));
  return run.finish(run.drive(task));
}

}  // namespace norvala::op
