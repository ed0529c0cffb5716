#pragma once

#include <atomic>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "state/app_state.hpp"
#include "util/http_client.hpp"
#include "util/result.hpp"

namespace norvala::ollama {

void emit_gen_status(const state::AppState& state, bool active, const std::string& model);

// A one-shot answer of the local server's stream as it arrives: each piece goes to the pages as
// `complete-token` for `req_id`, and `gen-status` frames the answer once it is known to come.
class StreamedAnswer {
 public:
  StreamedAnswer(const state::AppState& state, const std::string& req_id, const std::string& model)
      : m_state(state), m_req_id(req_id), m_model(model) {}

  // False once a line reports an error, which ends the stream.
  bool on_line(std::string_view line);

  // A stop keeps what arrived; a failure before the first line tells no page, one after it still
  // frees the pages' busy state. An error a line reported wins over the transport's.
  Result<std::string> finish(const Result<util::http::Response>& outcome);

 private:
  void begin();

  const state::AppState& m_state;
  const std::string& m_req_id;
  const std::string& m_model;
  bool m_begun = false;
  std::string m_answer;
  std::optional<std::string> m_error;
};

}  // namespace norvala::ollama
