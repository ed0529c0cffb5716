/*
 * Maps a file name to its Content-Type by comparing the end of the name with a fixed table, and
 * derives from that type whether the file is audio or video. The table is thus the one place that
 * decides both answers. The returned views point at string literals and outlive the path passed
 * in.
 */
#include "shell/media_types.hpp"

#include <algorithm>
#include <array>

#include <glib.h>

namespace norvala::shell {
namespace {

struct MimeType {
  std::string_view extension;
  std::string_view type;
};

// Extensions are written in lower case with their dot, because only the path's side is lowered
// when comparing. The single leading dot also keeps ".woff" from matching "a.woff2", so the order
// of entries does not matter.
constexpr std::array mime_types{
    MimeType{".html", "text/html; charset=utf-8"},
    MimeType{".htm", "text/html; charset=utf-8"},
    MimeType{".js", "text/javascript; charset=utf-8"},
    MimeType{".mjs", "text/javascript; charset=utf-8"},
    MimeType{".css", "text/css; charset=utf-8"},
    MimeType{".json", "application/json"},
    MimeType{".map", "application/json"},
    MimeType{".txt", "text/plain; charset=utf-8"},
    MimeType{".svg", "image/svg+xml"},
    MimeType{".png", "image/png"},
    MimeType{".jpg", "image/jpeg"},
    MimeType{".jpeg", "image/jpeg"},
    MimeType{".gif", "image/gif"},
    MimeType{".webp", "image/webp"},
    MimeType{".ico", "image/x-icon"},
    MimeType{".bmp", "image/bmp"},
    MimeType{".woff", "font/woff"},
    MimeType{".woff2", "font/woff2"},
    MimeType{".ttf", "font/ttf"},
    MimeType{".otf", "font/otf"},
    MimeType{".wasm", "application/wasm"},
    MimeType{".mp3", "audio/mpeg"},
    MimeType{".wav", "audio/wav"},
    MimeType{".ogg", "audio/ogg"},
    MimeType{".oga", "audio/ogg"},
    MimeType{".flac", "audio/flac"},
    MimeType{".m4a", "audio/mp4"},
    MimeType{".mp4", "video/mp4"},
    MimeType{".m4v", "video/mp4"},
    MimeType{".webm", "video/webm"},
    MimeType{".ogv", "video/ogg"},
    MimeType{".mov", "video/quicktime"},
    MimeType{".mkv", "video/x-matroska"},
    MimeType{".glb", "model/gltf-binary"},
    MimeType{".gltf", "model/gltf+json"},
    MimeType{".pdf", "application/pdf"},
};

}  // namespace

std::string_view mime_type_of(std::string_view path) {
  for (const auto& [extension, type] : mime_types) {
    // Without this check the subtraction below would wrap for a short name. For "Clip.MP4" the
    // tail starts at 8 - 4 = 4 and ".MP4" matches ".mp4".
    if (path.size() >= extension.size()) {
      auto tail = path.substr(path.size() - extension.size());
      if (std::ranges::equal(tail, extension, [](char a, char b) { return g_ascii_tolower(a) == b; }))
        return type;
    }
  }
  return "application/octet-stream";
}

bool is_streamed_media(std::string_view path) {
  const auto type = mime_type_of(path);
  return type.starts_with("audio/") || type.starts_with("video/");
}

}  // namespace norvala::shell
