#pragma once

#include <webkit2/webkit2.h>

#include "shell/file_grants.hpp"

namespace norvala::shell {

// The pages' own origin: norvala://localhost/<page file>.
inline constexpr const char* page_scheme = "norvala";
inline constexpr const char* page_origin = "norvala://localhost/";
// Local files the user granted: norvala-file://localhost/<absolute path>.
inline constexpr const char* file_scheme = "norvala-file";

// Serves the embedded pages and the granted local files. `grants` outlives the context.
void register_schemes(WebKitWebContext* context, const FileGrants& grants);

}  // namespace norvala::shell
