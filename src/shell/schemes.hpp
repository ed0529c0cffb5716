#pragma once

#include <webkit2/webkit2.h>

#include "shell/file_grants.hpp"
#include "shell/file_server.hpp"

namespace norvala::shell {

// The pages' own origin: norvala://localhost/<page file>.
inline constexpr const char* page_scheme = "norvala";
inline constexpr const char* page_origin = "norvala://localhost/";
// The same origin as a request's Origin header names it.
inline constexpr const char* page_origin_name = "norvala://localhost";
// Local files the user granted: norvala-file://localhost/<absolute path>.
inline constexpr const char* file_scheme = "norvala-file";

// Serves the embedded pages and the granted local files. The pages may play media from
// `file_server`. Both outlive the context.
void register_schemes(WebKitWebContext* context, const FileGrants& grants, FileServer& file_server);

}  // namespace norvala::shell
