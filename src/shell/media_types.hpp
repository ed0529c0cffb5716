#pragma once

#include <string_view>

namespace norvala::shell {

// The Content-Type of a file served to the pages, by its name's extension.
std::string_view mime_type_of(std::string_view path);

// Whether the file is audio or video: WebKit hands those to GStreamer, which reads them only over
// HTTP, so they go through the loopback file server rather than the local-file scheme.
bool is_streamed_media(std::string_view path);

}  // namespace norvala::shell
