#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "util/result.hpp"

namespace norvala::command {

// One reader per kind of argument value: the value as the body's type, or the reason it does not
// read ("invalid type: string \"5\", expected i64"). Records read their members with them too.
Result<std::string> read_text(const nlohmann::json& value);
// The text where the arguments hold it, valid while the call lives: for large texts.
Result<std::string_view> read_text_view(const nlohmann::json& value);
Result<std::int64_t> read_i64(const nlohmann::json& value);
Result<std::uint32_t> read_u32(const nlohmann::json& value);
Result<double> read_f64(const nlohmann::json& value);
// Any JSON number, narrowed to 32 bits.
Result<float> read_f32(const nlohmann::json& value);
Result<bool> read_bool(const nlohmann::json& value);
Result<nlohmann::json> read_any(const nlohmann::json& value);
Result<std::vector<std::string>> read_texts(const nlohmann::json& value);
Result<std::vector<std::int64_t>> read_i64s(const nlohmann::json& value);

// An argument a command must be given (null is a value like any other), read by `read`.
template <typename T>
struct Required {
  using Value = T;
  std::string_view key;
  Result<T> (*read)(const nlohmann::json&);
};

// An argument that may be absent or null: none then.
template <typename T>
struct Optional {
  using Value = std::optional<T>;
  std::string_view key;
  Result<T> (*read)(const nlohmann::json&);
};

// The arguments of a command as `Call::read` takes them: call.read(arg::text("path")).
namespace arg {

inline Required<std::string> text(std::string_view key) { return {key, read_text}; }
inline Optional<std::string> optional_text(std::string_view key) { return {key, read_text}; }
inline Required<std::string_view> text_view(std::string_view key) { return {key, read_text_view}; }
inline Required<std::int64_t> integer(std::string_view key) { return {key, read_i64}; }
inline Optional<std::int64_t> optional_integer(std::string_view key) { return {key, read_i64}; }
inline Required<std::uint32_t> u32(std::string_view key) { return {key, read_u32}; }
inline Required<bool> boolean(std::string_view key) { return {key, read_bool}; }
inline Optional<bool> optional_boolean(std::string_view key) { return {key, read_bool}; }
inline Optional<double> optional_number(std::string_view key) { return {key, read_f64}; }
inline Optional<float> optional_f32(std::string_view key) { return {key, read_f32}; }
inline Required<std::vector<std::string>> texts(std::string_view key) { return {key, read_texts}; }
inline Required<std::vector<std::int64_t>> integers(std::string_view key) { return {key, read_i64s}; }
inline Required<nlohmann::json> value(std::string_view key) { return {key, read_any}; }

// A record: `read` turns the present value, null included, into the record or the reason it does
// not read (a value that is no object: invalid_type(value, "struct X")).
template <typename T>
Required<T> record(std::string_view key, Result<T> (*read)(const nlohmann::json&)) {
  return {key, read};
}

}  // namespace arg

}  // namespace norvala::command
