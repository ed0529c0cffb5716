#pragma once

#include <gtest/gtest.h>

#include <filesystem>

#include "state/app_state.hpp"

namespace norvala::testing {

// What a test's state is given beyond its defaults.
struct StateParts {
  // The database file, opened (and made when missing) as the program opens its own; none when
  // empty. Its folder must exist.
  std::filesystem::path database;
  // A new HTTP client.
  bool http = false;
};

// Opens every part into `state`. A part that fails stays unset and its error text goes into the
// failure, so a fixture asserts on the result in SetUp or expects it in a constructor.
::testing::AssertionResult open_state_parts(state::AppState& state, const StateParts& parts);

}  // namespace norvala::testing
