#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/argument_errors.hpp"
#include "state/app_state.hpp"
#include "util/result.hpp"

namespace norvala::app {

// Where a command's body runs: on the main thread before the dispatcher returns, or as a task.
enum class Runs { main, task };

// One invocation as a body sees it: the state, the calling window, and typed readers of its
// arguments. Each reader answers the value or the whole argument error text of that key.
class Call {
 public:
  Call(state::AppState& state, std::string command, std::string window, nlohmann::json args,
       std::optional<std::string> raw);

  state::AppState& state() const { return m_state; }
  const std::string& command() const { return m_command; }
  const std::string& window() const { return m_window; }
  // The bytes payload of a call that sent one in place of its arguments.
  const std::optional<std::string>& raw() const { return m_raw; }

  Result<std::string> text(std::string_view key) const;
  Result<std::optional<std::string>> optional_text(std::string_view key) const;
  Result<std::int64_t> integer(std::string_view key) const;
  Result<std::optional<std::int64_t>> optional_integer(std::string_view key) const;
  Result<std::uint32_t> u32(std::string_view key) const;
  Result<bool> boolean(std::string_view key) const;
  Result<std::vector<std::string>> texts(std::string_view key) const;
  Result<std::vector<std::int64_t>> integers(std::string_view key) const;
  Result<nlohmann::json> value(std::string_view key) const;
  Result<std::optional<double>> optional_number(std::string_view key) const;
  Result<std::optional<bool>> optional_boolean(std::string_view key) const;

  // A record argument: `reader` turns the present value, null included, into the record or the
  // reason it does not read (a value that is no object: invalid_type(value, "struct X")); the
  // reason is wrapped into the argument error text.
  template <typename T>
  Result<T> record(std::string_view key,
                   const std::function<Result<T>(const nlohmann::json&)>& reader) const {
    auto value = required_value(key);
    if (!value) return fail(std::move(value.error()));
    auto read = reader(**value);
    if (!read) return fail(invalid_args(key, m_command, read.error()));
    return read;
  }

 private:
  // The value under a key that every required kind needs, or the whole argument error text.
  Result<const nlohmann::json*> required_value(std::string_view key) const;
  // The value under a key of an optional kind: none when absent or null.
  Result<const nlohmann::json*> optional_value(std::string_view key) const;
  template <typename T>
  Result<T> required(std::string_view key, Result<T> (*convert)(const nlohmann::json&)) const;
  template <typename T>
  Result<std::optional<T>> optional(std::string_view key, Result<T> (*convert)(const nlohmann::json&)) const;

  state::AppState& m_state;
  std::string m_command;
  std::string m_window;
  nlohmann::json m_args;
  std::optional<std::string> m_raw;
};

// A body answers the reply's JSON text (already written by its owner) or one error text.
using Body = std::function<Result<std::string>(Call&)>;

struct CommandSpec {
  std::string_view name;
  Runs runs;
  Body body;
};

}  // namespace norvala::app
