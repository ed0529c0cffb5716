/*
 * Runs a model download over the server's streamed /api/pull answer and mirrors it to the pages as
 * events. The cancel flag is registered first and handed to the request, then a callback turns the
 * lines into progress events while the stream runs. Once the stream ends the outcome is settled in
 * a fixed order: transport failure or cancel, HTTP status, an error reported in a line, and only
 * then success.
 */
#include "ollama/model_pull.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "ollama/response_check.hpp"
#include "ollama/server_endpoint.hpp"
#include "util/http_client.hpp"
#include "util/json_text.hpp"
#include "util/json_reader.hpp"

namespace norvala::ollama {
namespace {

namespace http = util::http;

void emit_progress(const state::AppState& state, nlohmann::json payload) {
  state::emit_event(state, "pull-progress", util::json_text(payload));
}

// A missing key becomes null, so a progress payload has the same keys whether or not the server
// sent them.
nlohmann::json member_or_null(const nlohmann::json& line, const char* key) {
  const auto found = line.find(key);
  return found == line.end() ? nlohmann::json(nullptr) : *found;
}

}  // namespace

Status ollama_pull(state::AppState& state, std::string_view name) {
  if (!state::settings_snapshot(state).allow_internet)
    return fail("Доступ в интернет выключен. Включите его в Настройки → Конфиденциальность.");
  // Kept in a local for the whole call: the request below holds only a raw pointer to the flag.
  const auto registration = state::register_cancel(state, state::cancel_key::pull(name));

  http::Request request{.method = http::Method::Post,
                        .url = ollama_endpoint(state, "/api/pull"),
                        .cancel = registration.flag().get()};
  http::set_json_body(request, {{"model", name}, {"stream", true}});

  // Set inside the callback and read after the stream, so a pull stopped by an error line does not
  // end as a success.
  std::optional<std::string> line_error;
  const auto on_line = [&](std::string_view text) {
    const auto read = util::parse_json(text);
    // A line that is not JSON is skipped and the stream goes on.
    if (!read) return true;
    const nlohmann::json& line = *read;
    if (line.is_object()) {
      if (const auto error = line.find("error"); error != line.end() && error->is_string()) {
        line_error = error->get<std::string>();
        emit_progress(state, {{"name", name}, {"status", "error"}, {"error", *line_error}});
        return false;
      }
    }
    // A JSON line that is not an object still yields an event, with status, completed and total
    // all null.
    const auto member = [&](const char* key) {
      return line.is_object() ? member_or_null(line, key) : nlohmann::json(nullptr);
    };
    emit_progress(state, {{"name", name},
                          {"status", member("status")},
                          {"completed", member("completed")},
                          {"total", member("total")}});
    return true;
  };

  auto response = state.http->stream_lines(request, on_line);
  if (!response) {
    // A cancel tells the pages through its own status; other transport failures come back only as
    // the returned error.
    if (http::is_cancelled(response.error())) {
      emit_progress(state, {{"name", name}, {"status", "cancelled"}});
      return fail(std::string(http::kCancelled));
    }
    return fail(std::move(response.error()));
  }
  NORVALA_TRY_VOID(check_ollama_response(std::move(*response)));
  if (line_error) return fail(std::move(*line_error));

  emit_progress(state, {{"name", name}, {"status", "success"}});
  state::emit_event(state, "notify",
                    util::json_text(nlohmann::json{{"text", fmt::format("Модель {} загружена", name)}}));
  return {};
}

}  // namespace norvala::ollama
