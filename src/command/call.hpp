#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

#include <nlohmann/json.hpp>

#include "command/argument_errors.hpp"
#include "command/arguments.hpp"
#include "state/app_state.hpp"
#include "util/result.hpp"

namespace norvala::command {

// One invocation as a body sees it: the state, the calling window, and its arguments.
class Call {
 public:
  Call(state::AppState& state, std::string command, std::string window, nlohmann::json args,
       std::optional<std::string> raw);

  state::AppState& state() const { return m_state; }
  // `work` run on the database under its lock; see state::with_db.
  template <typename Work>
  decltype(auto) with_db(Work&& work) const {
    return state::with_db(m_state, std::forward<Work>(work));
  }
  const std::string& command() const { return m_command; }
  const std::string& window() const { return m_window; }
  // The bytes payload of a call that sent one in place of its arguments.
  const std::optional<std::string>& raw() const { return m_raw; }

  // Every argument a body needs, in one statement and in the order given; the first that does not
  // read answers its whole argument error text:
  //   auto [id, title] = NORVALA_TRY(call.read(arg::integer("id"), arg::text("title")));
  template <typename... Args>
  Result<std::tuple<typename Args::Value...>> read(const Args&... args) const {
    std::tuple<typename Args::Value...> values;
    std::string error;
    const auto read_one = [&](const auto& arg, auto& out) {
      auto value = take(arg);
      if (!value) {
        error = std::move(value.error());
        return false;
      }
      out = std::move(*value);
      return true;
    };
    const bool complete = std::apply([&](auto&... outs) { return (read_one(args, outs) && ...); }, values);
    if (!complete) return fail(std::move(error));
    return values;
  }

 private:
  // The value under a key that every required kind needs, or the whole argument error text.
  Result<const nlohmann::json*> required_value(std::string_view key) const;
  // The value under a key of an optional kind: none when absent or null.
  Result<const nlohmann::json*> optional_value(std::string_view key) const;

  template <typename T>
  Result<T> take(const Required<T>& arg) const {
    const nlohmann::json* value = NORVALA_TRY(required_value(arg.key));
    auto read = arg.read(*value);
    if (!read) return fail(invalid_args(arg.key, m_command, read.error()));
    return read;
  }

  template <typename T>
  Result<std::optional<T>> take(const Optional<T>& arg) const {
    const nlohmann::json* value = NORVALA_TRY(optional_value(arg.key));
    if (value == nullptr) return std::optional<T>();
    auto read = arg.read(*value);
    if (!read) return fail(invalid_args(arg.key, m_command, read.error()));
    return std::optional<T>(std::move(*read));
  }

  state::AppState& m_state;
  std::string m_command;
  std::string m_window;
  nlohmann::json m_args;
  std::optional<std::string> m_raw;
};

}  // namespace norvala::command
