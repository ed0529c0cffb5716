#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "state/app_state.hpp"
#include "util/result.hpp"

namespace norvala::kb {

// Indexes the files in their order: each file's text is cut into chunks, embedded 16 at a time and
// staged, with `kb-progress` after every staged batch, or {file, error} for a file whose text
// cannot be had (the next file follows). Once all of a file's chunks are staged they replace the
// rows of its path (the text as given is the source) in one transaction. Answers the number of
// chunks of the files indexed; an embedding or database error ends it, with the files finished
// before kept and the failing file's old rows untouched. Blocks; the database lock is held only
// per statement group.
Result<std::uint64_t> kb_add_files(state::AppState& state, const std::vector<std::string>& paths);

}  // namespace norvala::kb
