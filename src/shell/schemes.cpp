#include "shell/schemes.hpp"

#include <fcntl.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>
#include <gio/gio.h>

#include "shell/glib_ptr.hpp"
#include "util/files.hpp"

namespace norvala::shell {
namespace {

// Styles may be inline (the pages set element styles); media and images may also come from the
// granted local files; nothing may frame our pages, so no frame of another origin can reach the bridge.
constexpr const char* page_policy =
    "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
    "img-src 'self' norvala-file: data: blob:; media-src 'self' norvala-file: data: blob:; "
    "font-src 'self' data:; frame-src 'self' norvala-file: blob: data:; object-src 'none'; "
    "base-uri 'self'; frame-ancestors 'none'";

// A granted local HTML file (a project's own page in the preview) runs in a sandbox with an
// opaque origin, even when opened outside a sandboxed frame.
constexpr const char* local_page_policy = "sandbox allow-scripts allow-forms allow-modals";

struct MimeType {
  std::string_view extension;
  std::string_view type;
};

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
    MimeType{".glb", "model/gltf-binary"},
    MimeType{".gltf", "model/gltf+json"},
    MimeType{".pdf", "application/pdf"},
};

std::string_view mime_type_of(std::string_view path) {
  for (const auto& [extension, type] : mime_types) {
    if (path.size() >= extension.size()) {
      auto tail = path.substr(path.size() - extension.size());
      if (std::ranges::equal(tail, extension, [](char a, char b) { return g_ascii_tolower(a) == b; }))
        return type;
    }
  }
  return "application/octet-stream";
}

struct ByteRange {
  std::uint64_t first;
  std::uint64_t last;  // inclusive
};

// One "bytes=a-b", "bytes=a-" or "bytes=-n" range; nullopt when absent or not satisfiable, in
// which case the whole body is sent (media elements cope with that).
std::optional<ByteRange> parse_range(const char* header, std::uint64_t size) {
  if (header == nullptr || size == 0) return std::nullopt;
  std::string_view text(header);
  if (!text.starts_with("bytes=") || text.find(',') != std::string_view::npos) return std::nullopt;
  text.remove_prefix(6);
  const auto dash = text.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  auto number = [](std::string_view digits) -> std::optional<std::uint64_t> {
    std::uint64_t value = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (digits.empty() || error != std::errc{} || end != digits.data() + digits.size()) return std::nullopt;
    return value;
  };
  const auto first_text = text.substr(0, dash);
  const auto last_text = text.substr(dash + 1);
  if (first_text.empty()) {
    auto suffix = number(last_text);
    if (!suffix || *suffix == 0) return std::nullopt;
    return ByteRange{size - std::min(*suffix, size), size - 1};
  }
  auto first = number(first_text);
  if (!first || *first >= size) return std::nullopt;
  std::uint64_t last = size - 1;
  if (!last_text.empty()) {
    auto given = number(last_text);
    if (!given || *given < *first) return std::nullopt;
    last = std::min(*given, size - 1);
  }
  return ByteRange{*first, last};
}

void finish_with_status(WebKitURISchemeRequest* request, int status, const char* reason) {
  const GlibPtr<GInputStream> empty(g_memory_input_stream_new());
  const GlibPtr<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(empty.get(), 0));
  webkit_uri_scheme_response_set_status(response.get(), status, reason);
  webkit_uri_scheme_response_set_content_type(response.get(), "text/plain");
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

// Answers `bytes` (a whole file) or the asked part of it, with the headers every answer carries.
void finish_with_bytes(WebKitURISchemeRequest* request, GBytes* bytes, std::string_view path,
                       const char* policy) {
  const std::uint64_t size = g_bytes_get_size(bytes);
  SoupMessageHeaders* request_headers = webkit_uri_scheme_request_get_http_headers(request);
  const char* range_header =
      request_headers ? soup_message_headers_get_one(request_headers, "Range") : nullptr;
  const auto range = parse_range(range_header, size);

  const GlibPtr<GBytes, g_bytes_unref> body(
      range ? g_bytes_new_from_bytes(bytes, range->first, range->last - range->first + 1) : g_bytes_ref(bytes));
  const GlibPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(body.get()));
  const GlibPtr<WebKitURISchemeResponse> owned_response(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(g_bytes_get_size(body.get()))));
  WebKitURISchemeResponse* response = owned_response.get();

  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  const std::string type(mime_type_of(path));
  soup_message_headers_append(headers, "Content-Type", type.c_str());
  soup_message_headers_append(headers, "Accept-Ranges", "bytes");
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  if (policy) soup_message_headers_append(headers, "Content-Security-Policy", policy);
  if (range) {
    auto content_range = fmt::format("bytes {}-{}/{}", range->first, range->last, size);
    soup_message_headers_append(headers, "Content-Range", content_range.c_str());
    webkit_uri_scheme_response_set_status(response, 206, "Partial Content");
  } else {
    webkit_uri_scheme_response_set_status(response, 200, "OK");
  }
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_response_set_content_type(response, type.c_str());
  webkit_uri_scheme_request_finish_with_response(request, response);
}

void serve_page(WebKitURISchemeRequest* request, gpointer) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const GlibPtr<GUri, g_uri_unref> parsed(g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr));
  const bool ours = parsed != nullptr && g_strcmp0(g_uri_get_host(parsed.get()), "localhost") == 0;
  std::string path = ours ? g_uri_get_path(parsed.get()) : "";
  if (!ours || path.find("..") != std::string::npos) {
    finish_with_status(request, 404, "Not Found");
    return;
  }
  if (path.empty() || path == "/") path = "/index.html";
  const std::string resource = "/app/norvala/pages" + path;
  const GlibPtr<GBytes, g_bytes_unref> bytes(
      g_resources_lookup_data(resource.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr));
  if (bytes == nullptr) {
    finish_with_status(request, 404, "Not Found");
    return;
  }
  finish_with_bytes(request, bytes.get(), path, page_policy);
}

void serve_file(WebKitURISchemeRequest* request, gpointer data) {
  const auto& grants = *static_cast<const FileGrants*>(data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const GlibPtr<GUri, g_uri_unref> parsed(g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr));
  std::optional<std::filesystem::path> file;
  if (parsed != nullptr && g_strcmp0(g_uri_get_host(parsed.get()), "localhost") == 0) {
    file = grants.resolve(g_uri_get_path(parsed.get()));
  }
  // Regular files only: a FIFO or a device among the grants would hold the window forever.
  auto opened = file ? util::open_regular_file(*file, O_RDONLY) : Result<util::UniqueFd>(fail(""));
  const GlibPtr<GMappedFile, g_mapped_file_unref> mapped(
      opened ? g_mapped_file_new_from_fd(opened->get(), FALSE, nullptr) : nullptr);
  if (mapped == nullptr) {
    finish_with_status(request, 404, "Not Found");
    return;
  }
  const GlibPtr<GBytes, g_bytes_unref> bytes(g_mapped_file_get_bytes(mapped.get()));
  const auto type = mime_type_of(file->native());
  finish_with_bytes(request, bytes.get(), file->native(),
                    type.starts_with("text/html") ? local_page_policy : nullptr);
}

}  // namespace

void register_schemes(WebKitWebContext* context, const FileGrants& grants) {
  webkit_web_context_register_uri_scheme(context, page_scheme, serve_page, nullptr, nullptr);
  webkit_web_context_register_uri_scheme(context, file_scheme, serve_file, const_cast<FileGrants*>(&grants),
                                         nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  for (const char* scheme : {page_scheme, file_scheme}) {
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
  }
}

}  // namespace norvala::shell
