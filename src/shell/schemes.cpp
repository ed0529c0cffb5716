#include "shell/schemes.hpp"

#include <fcntl.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>
#include <gio/gio.h>

#include "shell/byte_range.hpp"
#include "shell/glib_ptr.hpp"
#include "shell/media_types.hpp"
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

// The page policy letting media come from the loopback file server too, when it runs.
std::string page_policy_with_media_from(FileServer& file_server) {
  std::string policy = page_policy;
  constexpr std::string_view media = "media-src 'self'";
  const auto at = policy.find(media);
  auto origin = file_server.origin();
  if (origin && at != std::string::npos) policy.insert(at + media.size(), " " + *origin);
  return policy;
}

// A granted local HTML file (a project's own page in the preview) runs in a sandbox with an
// opaque origin, even when opened outside a sandboxed frame.
constexpr const char* local_page_policy = "sandbox allow-scripts allow-forms allow-modals";

void finish_with_status(WebKitURISchemeRequest* request, int status, const char* reason) {
  const GlibPtr<GInputStream> empty(g_memory_input_stream_new());
  const GlibPtr<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(empty.get(), 0));
  webkit_uri_scheme_response_set_status(response.get(), status, reason);
  webkit_uri_scheme_response_set_content_type(response.get(), "text/plain");
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

// Answers `bytes` (a whole file) or the asked part of it, with the headers every answer carries.
void finish_with_bytes(WebKitURISchemeRequest* request, GBytes* bytes, std::string_view path,
                       const std::string& policy) {
  const std::uint64_t size = g_bytes_get_size(bytes);
  SoupMessageHeaders* request_headers = webkit_uri_scheme_request_get_http_headers(request);
  const char* range_header =
      request_headers ? soup_message_headers_get_one(request_headers, "Range") : nullptr;
  // A range past the end gets the whole body here: media elements cope with that.
  const auto ask = read_range(range_header ? range_header : "", size);
  const bool partial = ask.kind == RangeAsk::Kind::part;
  const ByteRange range = ask.range;

  const GlibPtr<GBytes, g_bytes_unref> body(
      partial ? g_bytes_new_from_bytes(bytes, range.first, range.last - range.first + 1)
              : g_bytes_ref(bytes));
  const GlibPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(body.get()));
  const GlibPtr<WebKitURISchemeResponse> owned_response(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(g_bytes_get_size(body.get()))));
  WebKitURISchemeResponse* response = owned_response.get();

  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  const std::string type(mime_type_of(path));
  soup_message_headers_append(headers, "Content-Type", type.c_str());
  soup_message_headers_append(headers, "Accept-Ranges", "bytes");
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  if (!policy.empty()) soup_message_headers_append(headers, "Content-Security-Policy", policy.c_str());
  if (partial) {
    auto content_range = fmt::format("bytes {}-{}/{}", range.first, range.last, size);
    soup_message_headers_append(headers, "Content-Range", content_range.c_str());
    webkit_uri_scheme_response_set_status(response, 206, "Partial Content");
  } else {
    webkit_uri_scheme_response_set_status(response, 200, "OK");
  }
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_response_set_content_type(response, type.c_str());
  webkit_uri_scheme_request_finish_with_response(request, response);
}

void serve_page(WebKitURISchemeRequest* request, gpointer data) {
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
  finish_with_bytes(request, bytes.get(), path, page_policy_with_media_from(*static_cast<FileServer*>(data)));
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
                    type.starts_with("text/html") ? local_page_policy : "");
}

}  // namespace

void register_schemes(WebKitWebContext* context, const FileGrants& grants, FileServer& file_server) {
  webkit_web_context_register_uri_scheme(context, page_scheme, serve_page, &file_server, nullptr);
  webkit_web_context_register_uri_scheme(context, file_scheme, serve_file, const_cast<FileGrants*>(&grants),
                                         nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  for (const char* scheme : {page_scheme, file_scheme}) {
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
  }
}

}  // namespace norvala::shell
