#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "command/argument_errors.hpp"
#include "db/connection.hpp"
#include "util/json_text.hpp"
#include "util/result.hpp"

namespace norvala::db {

// One member of a library record. A record's member table, in record order, drives how it is
// read from a command argument, read from a row and written as JSON.
template <typename T>
struct Member {
  std::string_view name;
  std::variant<std::int64_t T::*, std::string T::*, bool T::*> field;
};

// One member from JSON: a signed 64-bit integer, a text or a boolean, each of its strict kind.
Status read_member(const nlohmann::json& value, std::int64_t& out);
Status read_member(const nlohmann::json& value, std::string& out);
Status read_member(const nlohmann::json& value, bool& out);

// One member from a column: integers and texts as stored; a boolean is any integer but 0.
Status read_column(const Statement& row, int column, std::int64_t& out);
Status read_column(const Statement& row, int column, std::string& out);
Status read_column(const Statement& row, int column, bool& out);

// A record from an object (members examined in the object's key order, which is byte order;
// then the first missing member in table order) or from an array of its members in table
// order. Every member is required and none may be null; other keys are ignored.
template <typename T, std::size_t N>
Result<T> record_from_json(const nlohmann::json& value, std::string_view record,
                           const std::array<Member<T>, N>& members) {
  T result{};
  const auto read_into = [&result](const Member<T>& member, const nlohmann::json& element) {
    return std::visit([&](auto field) { return read_member(element, result.*field); }, member.field);
  };
  if (value.is_object()) {
    std::bitset<N> seen;
    for (const auto& [key, element] : value.items()) {
      for (std::size_t i = 0; i < N; ++i) {
        if (members[i].name != key) continue;
        NORVALA_TRY_VOID(read_into(members[i], element));
        seen.set(i);
        break;
      }
    }
    for (std::size_t i = 0; i < N; ++i) {
      if (!seen.test(i)) return fail(fmt::format("missing field `{}`", members[i].name));
    }
    return result;
  }
  if (value.is_array()) {
    for (std::size_t i = 0; i < N; ++i) {
      if (i >= value.size()) {
        return fail(
            fmt::format("invalid length {}, expected struct {} with {} elements", value.size(), record, N));
      }
      NORVALA_TRY_VOID(read_into(members[i], value[i]));
    }
    if (value.size() > N)
      return fail(fmt::format("invalid length {}, expected fewer elements in array", value.size()));
    return result;
  }
  return fail(command::invalid_type(value, fmt::format("struct {}", record)));
}

// A record from the current row, whose columns are the members in table order.
template <typename T, std::size_t N>
Result<T> record_from_row(const Statement& row, const std::array<Member<T>, N>& members) {
  T result{};
  for (std::size_t i = 0; i < N; ++i) {
    auto ok = std::visit([&](auto field) { return read_column(row, static_cast<int>(i), result.*field); },
                         members[i].field);
    if (!ok) return fail(std::move(ok.error()));
  }
  return result;
}

// Every row of a query as records; the first row that does not read ends it, no partial list.
template <typename T, std::size_t N>
Result<std::vector<T>> records_from_query(Connection& connection, std::string_view sql,
                                          const std::array<Member<T>, N>& members) {
  auto statement = NORVALA_TRY(connection.prepare(sql));
  std::vector<T> records;
  for (;;) {
    auto more = NORVALA_TRY(statement.step());
    if (!more) return records;
    auto record = NORVALA_TRY(record_from_row(statement, members));
    records.push_back(std::move(record));
  }
}

// A JSON array with one object per record, members in table order.
template <typename T, std::size_t N>
std::string records_to_json(const std::vector<T>& records, const std::array<Member<T>, N>& members) {
  auto rows = nlohmann::ordered_json::array();
  for (const auto& record : records) {
    auto& object = rows.emplace_back(nlohmann::ordered_json::object());
    for (const auto& member : members) {
      std::visit([&](auto field) { object[std::string(member.name)] = record.*field; }, member.field);
    }
  }
  return util::json_text(rows);
}

}  // namespace norvala::db
