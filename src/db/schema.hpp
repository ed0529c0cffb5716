#pragma once

#include "db/connection.hpp"
#include "util/result.hpp"

namespace norvala::db {

// Creates whatever table or index is missing; existing tables keep their columns.
Status apply_schema(Connection& connection);

// Puts the starter prompts and agents into whichever of the two tables is empty.
Status seed_defaults(Connection& connection);

}  // namespace norvala::db
