/*
 * Looks up one argument of a call by its key, for the two `take` overloads behind Call::read. Both
 * lookups answer a pointer into m_args, so nothing is copied and the pointer is good only while
 * the Call lives.
 */
#include "command/call.hpp"

namespace norvala::command {

Call::Call(state::AppState& state, std::string command, std::string window, nlohmann::json args,
           std::optional<std::string> raw)
    : m_state(state),
      m_command(std::move(command)),
      m_window(std::move(window)),
      m_args(std::move(args)),
      m_raw(std::move(raw)) {}

Result<const nlohmann::json*> Call::required_value(std::string_view key) const {
  if (m_raw) return fail(invalid_args(key, m_command, bytes_payload(m_command, key)));
  // Arguments that are no object at all have no keys.
  if (m_args.is_object()) {
    auto found = m_args.find(key);
    // A null under the key counts as found; the reader decides whether it accepts null.
    if (found != m_args.end()) return &*found;
  }
  return fail(invalid_args(key, m_command, missing_key(m_command, key)));
}

Result<const nlohmann::json*> Call::optional_value(std::string_view key) const {
  if (m_raw) return fail(invalid_args(key, m_command, bytes_payload(m_command, key)));
  // A nullptr is a success here: `take` turns it into an empty optional without running the
  // reader.
  if (!m_args.is_object()) return nullptr;
  auto found = m_args.find(key);
  if (found == m_args.end() || found->is_null()) return nullptr;
  return &*found;
}

}  // namespace norvala::command
