/*
 * Opens the requested parts of a test's application state and reports the outcome as a gtest
 * assertion result.
 */
#include "support/state_parts.hpp"

#include <string>

#include "db/connection.hpp"
#include "util/http_client.hpp"

namespace norvala::testing {

::testing::AssertionResult open_state_parts(state::AppState& state, const StateParts& parts) {
  // Errors are collected, one per line, so a failed database doesn't hide a failed HTTP client.
  std::string errors;
  if (!parts.database.empty()) {
    if (auto db = db::open_database(parts.database)) {
      state.db = *db;
    } else {
      errors += db.error() + "\n";
    }
  }
  if (parts.http) {
    if (auto client = util::http::Client::create()) {
      state.http = *client;
    } else {
      errors += client.error() + "\n";
    }
  }
  if (errors.empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << errors;
}

}  // namespace norvala::testing
