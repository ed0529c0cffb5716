/*
 * Performs blocking HTTP exchanges through libcurl. The public calls of Client build a Transfer on
 * the stack, hang their own behaviour on it as functions, and hand it to perform, which sets up a
 * pooled pair of easy and multi handles and lets drive run the exchange in slices. The C callbacks
 * note a cancel, a wanted stop or an error of their own in the Transfer, since curl itself learns
 * only that it was aborted; perform then weighs these notes in a fixed order. Idle handles are
 * shared between threads under a mutex, while a Transfer belongs to one call.
 */
#include "util/http_client.hpp"

#include <curl/curl.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <exception>
#include <nlohmann/json.hpp>
#include <span>

#include "util/files.hpp"
#include "util/json_text.hpp"
#include "util/os_error.hpp"
#include "util/text.hpp"

namespace norvala::util::http {
namespace {

// Limits the connect phase only; Request's timeout covers the whole exchange, and its idle_timeout
// the silence within it.
constexpr long kConnectTimeoutMs = 10'000;
constexpr long kMaxRedirects = 10;
constexpr const char* kUserAgent = "Norvala/1.0";
constexpr const char* kAllowedProtocols = "http,https";
// Enough for the transfers that run at once; more idle handles would only hold sockets open.
constexpr std::size_t kMaxIdleHandles = 8;
// libcurl's largest receive buffer.
constexpr long kFileBufferSize = 512 * 1024;

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  // The lambda takes unsigned char because tolower is undefined for the negative values a plain
  // char may hold.
  return std::ranges::equal(
      a, b, [](unsigned char x, unsigned char y) { return std::tolower(x) == std::tolower(y); });
}

// Line ends are cut only at the back. strchr also finds the terminating NUL of its list, so
// trailing NUL bytes are cut as well.
std::string_view trim_blanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && std::strchr(" \t\r\n", text.back()) != nullptr) text.remove_suffix(1);
  return text;
}

// libcurl's name of the failure, its detail for this transfer, and for a failed connect the
// operating system's reason, which libcurl's own text leaves out.
std::string curl_error_text(CURLcode code, const char* detail_buffer, long os_errno) {
  // The text reads name, detail, system reason, joined by ": "; a detail that is empty or equal to
  // the name adds nothing.
  std::string text = curl_easy_strerror(code);
  std::string_view detail = trim_blanks(detail_buffer);
  // The detail often ends by repeating the name ("... after 1 ms: Couldn't connect to server").
  if (std::string repeated = ": " + text; detail.ends_with(repeated)) detail.remove_suffix(repeated.size());
  if (!detail.empty() && detail != text) fmt::format_to(std::back_inserter(text), ": {}", detail);
  if (code == CURLE_COULDNT_CONNECT && os_errno != 0)
    fmt::format_to(std::back_inserter(text), ": {}", os_error_text(static_cast<int>(os_errno)));
  return text;
}

// The first caller runs the initialisation while others wait. Its result is kept, so after a
// failure each later Client::create fails the same way.
CURLcode global_init() {
  // Once for the process and never cleaned up: threads may still be transferring at exit.
  static const CURLcode code = curl_global_init(CURL_GLOBAL_DEFAULT);
  return code;
}

const char* method_name(Method method) {
  switch (method) {
    case Method::Get:
      return "GET";
    case Method::Post:
      return "POST";
    case Method::Put:
      return "PUT";
    case Method::Delete:
      return "DELETE";
    case Method::Head:
      return "HEAD";
  }
  return "GET";
}

// Frees the whole chain from its head, so only the head may be owned.
struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

// Collects the first failure of a run of curl_easy_setopt calls.
class Options {
 public:
  explicit Options(CURL* easy) : m_easy(easy) {}

  template <typename T>
  void set(CURLoption option, T value) {
    // curl_easy_setopt is variadic and reads the value as the type the option expects. Callers
    // must pass exactly that type, hence 1L and the casts to curl_off_t. After a failure the
    // remaining options are skipped.
    if (m_code == CURLE_OK) m_code = curl_easy_setopt(m_easy, option, value);
  }
  CURLcode code() const { return m_code; }

 private:
  CURL* m_easy;
  CURLcode m_code = CURLE_OK;
};

}  // namespace

namespace detail {

// One exchange in progress: what the callbacks read and fill in.
struct Transfer {
  // Only a reference is kept, so the Request must outlive the Transfer; download declares its
  // changed copy before the Transfer for this.
  explicit Transfer(const Request& r) : request(r) {}

  // The flag is polled by callbacks and by drive; without a flag the request cannot be cancelled.
  bool cancel_requested() const { return request.cancel != nullptr && request.cancel->load(); }

  void moved() { last_activity = std::chrono::steady_clock::now(); }
  // Without an idle_timeout this stays false. The steady clock keeps changes of the system time
  // from triggering or delaying it.
  bool idle_too_long() const {
    return request.idle_timeout && std::chrono::steady_clock::now() - last_activity > *request.idle_timeout;
  }

  std::uint64_t announced_length() const {
    // curl gives -1 for an unknown length. That and a real 0 both become 0, so callers must read 0
    // as "not announced". For a 206 answer it is the length of the part, not of the whole file.
    curl_off_t length = -1;
    curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    return length > 0 ? static_cast<std::uint64_t>(length) : 0;
  }

  // The descriptor and the progress function are borrowed from Client::upload, which keeps both
  // alive during the transfer. `sent` counts the bytes handed to curl and is set back by on_seek.
  struct UploadSource {
    int fd = -1;
    std::uint64_t size = 0;
    std::uint64_t sent = 0;
    const Progress* progress = nullptr;
  };

  const Request& request;
  // Set by perform only while it holds a handle; status and length can be asked through it only
  // during that time.
  CURL* easy = nullptr;
  // Takes each piece of a 2xx body; without it the body is collected. Returning false stops the
  // transfer: a failure when it has set local_error, else the caller's wish.
  std::function<bool(std::string_view)> on_body;
  // Called after each turn of reading from the connection, once every piece that turn brought
  // has gone to on_body: curl hands a chunked body over one chunk at a time, however many
  // chunks one read of the socket held.
  std::function<void()> on_reads_done;
  UploadSource* upload = nullptr;
  // Bodies written to a file arrive in larger pieces: fewer writes and callbacks per byte.
  bool large_pieces = false;
  Response response;
  // `cancelled` records that the caller's flag was seen, `stopped` that the transfer was ended on
  // purpose, by on_body or by the limit on error bodies. perform fails for the first and answers
  // the response for the second.
  bool cancelled = false;
  bool stopped = false;
  // Bytes received or sent so far, as the progress callback last saw them, and when they last grew.
  std::uint64_t moved_bytes = 0;
  std::chrono::steady_clock::time_point last_activity = std::chrono::steady_clock::now();
  // A failure found on this side. It goes before curl's code, which would say only that a callback
  // aborted.
  std::string local_error;
  // curl writes here through a bare pointer, so the buffer must live until release has reset the
  // handle.
  char error_buffer[CURL_ERROR_SIZE] = {};
};

}  // namespace detail

namespace {

using detail::Transfer;

// Stays 0 until a status line has been received.
int current_status(CURL* easy) {
  long status = 0;
  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
  return static_cast<int>(status);
}

std::size_t on_write(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  if (transfer.cancel_requested()) {
    transfer.cancelled = true;
    return CURL_WRITEFUNC_ERROR;
  }
  // An exception must not unwind through curl's C code, so it becomes local_error and an abort;
  // on_header, on_progress and on_read catch theirs too.
  try {
    std::string_view piece(data, length);
    int status = current_status(transfer.easy);
    const bool ok_status = status >= 200 && status <= 299;
    transfer.moved();
    if (!ok_status) {
      // An error answer only needs its message; a peer that never ends one is cut off here.
      auto& body = transfer.response.body;
      // The inner min keeps the subtraction from wrapping. Were the limit 10 with 8 bytes held, a
      // piece of 5 would add 2, and the transfer would stop below.
      body.append(piece.substr(0, kMaxErrorBodyBytes - std::min(body.size(), kMaxErrorBodyBytes)));
      if (body.size() >= kMaxErrorBodyBytes) {
        // Stopped and not failed: the caller still gets the response with its status and the
        // shortened message.
        transfer.stopped = true;
        return CURL_WRITEFUNC_ERROR;
      }
    } else if (!transfer.on_body) {
      auto& body = transfer.response.body;
      const std::uint64_t cap = transfer.request.max_body;
      // An announced length over the limit fails at the first piece, before anything is collected;
      // the running sum catches bodies whose length was absent or too small.
      if (transfer.announced_length() > cap || body.size() + piece.size() > cap) {
        body.clear();
        body.shrink_to_fit();
        transfer.local_error = body_too_large_text(transfer.request.url, cap);
        return CURL_WRITEFUNC_ERROR;
      }
      body.append(piece);
    } else if (!transfer.on_body(piece)) {
      // An on_body that failed has also set local_error, which perform looks at before `stopped`.
      transfer.stopped = true;
      return CURL_WRITEFUNC_ERROR;
    }
  } catch (const std::exception& error) {
    transfer.local_error = error.what();
    return CURL_WRITEFUNC_ERROR;
  }
  // Any other count would make curl end the transfer with a write error.
  return length;
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  transfer.moved();
  auto& headers = transfer.response.headers;
  const std::size_t length = size * count;
  std::string_view line(data, length);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  try {
    if (line.starts_with("HTTP/")) {
      // A new response begins (after a redirect or an interim 100): only the last one counts.
      headers.clear();
    } else if (!line.empty() && (line.front() == ' ' || line.front() == '\t')) {
      // A line that begins with a blank continues the field before it and is joined to it by one
      // space; without such a field it is dropped.
      if (!headers.empty())
        fmt::format_to(std::back_inserter(headers.back().second), " {}", trim_blanks(line));
    } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
      headers.emplace_back(std::string(line.substr(0, colon)),
                           std::string(trim_blanks(line.substr(colon + 1))));
    }
  } catch (const std::exception&) {
    // A count other than `length` makes curl abort. No local_error is set here, so perform reports
    // curl's own text.
    return 0;
  }
  return length;
}

int on_progress(void* user, curl_off_t, curl_off_t received, curl_off_t, curl_off_t sent) {
  auto& transfer = *static_cast<Transfer*>(user);
  // Both directions are added up, so a long upload to a server that says nothing yet is not taken
  // for idle.
  const auto moved = static_cast<std::uint64_t>(std::max<curl_off_t>(0, received) + std::max<curl_off_t>(0, sent));
  // curl also calls this while nothing moves, so only a changed sum restarts the idle time.
  if (moved != transfer.moved_bytes) {
    transfer.moved_bytes = moved;
    transfer.moved();
  }
  if (transfer.cancel_requested()) {
    transfer.cancelled = true;
    // A value other than 0 tells curl to abort the transfer.
    return 1;
  }
  if (transfer.on_reads_done) {
    try {
      transfer.on_reads_done();
    } catch (const std::exception& error) {
      transfer.local_error = error.what();
      return 1;
    }
  }
  return 0;
}

std::size_t on_read(char* buffer, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  if (transfer.cancel_requested()) {
    transfer.cancelled = true;
    return CURL_READFUNC_ABORT;
  }
  auto& source = *transfer.upload;
  // Fewer bytes than asked are fine for curl; 0, at the end of the file, tells it that the body is
  // over.
  auto got = read_some(source.fd, std::span(buffer, size * count));
  if (!got) {
    transfer.local_error = std::move(got.error());
    return CURL_READFUNC_ABORT;
  }
  source.sent += *got;
  try {
    // The pointer is set for every upload, even when the caller gave an empty function, so the
    // function itself is tested as well.
    if (source.progress != nullptr && *source.progress) (*source.progress)(source.sent, source.size);
  } catch (const std::exception& error) {
    transfer.local_error = error.what();
    return CURL_READFUNC_ABORT;
  }
  return *got;
}

// A redirect that keeps the method (307, 308) sends the body again from the start.
int on_seek(void* user, curl_off_t offset, int origin) {
  auto& source = *static_cast<Transfer*>(user)->upload;
  off_t position = ::lseek(source.fd, offset, origin);
  if (position < 0) return CURL_SEEKFUNC_FAIL;
  // Progress follows the file back, so the body sent again is not counted on top of the first one.
  source.sent = static_cast<std::uint64_t>(position);
  return CURL_SEEKFUNC_OK;
}

bool has_header(const Headers& headers, std::string_view name) {
  return std::ranges::any_of(headers,
                             [&](const auto& field) { return equals_ignoring_case(field.first, name); });
}

Result<Slist> header_list(const Request& request, bool upload) {
  Slist list;
  auto append = [&](const std::string& line) {
    // The line is copied, and the returned head stays the same after the first append, so `list`
    // takes ownership just once. On failure the old list is untouched and its deleter frees it.
    curl_slist* grown = curl_slist_append(list.get(), line.c_str());
    if (grown == nullptr) return false;
    if (!list) list.reset(grown);
    return true;
  };
  bool ok = true;
  for (const auto& [name, value] : request.headers) {
    // curl drops "Name:" as a removal; "Name;" is its form of a field with an empty value.
    ok = ok && append(value.empty() ? name + ";" : fmt::format("{}: {}", name, value));
  }
  // Servers that never answer "100 Continue" would cost every larger body a second's wait.
  ok = ok && append("Expect:");
  // curl would otherwise label the posted file application/x-www-form-urlencoded.
  if (upload && !has_header(request.headers, "Content-Type")) {
    ok = ok && append("Content-Type: application/octet-stream");
  }
  if (!ok) return fail(curl_easy_strerror(CURLE_OUT_OF_MEMORY));
  return list;
}

// Runs the transfer in slices of kWaitSlice, so a cancel or a silent peer is noticed within one
// slice whatever libcurl is waiting for (a name lookup, a connect, a head, the next piece).
CURLcode drive(Transfer& transfer, CURLM* multi) {
  if (CURLMcode added = curl_multi_add_handle(multi, transfer.easy); added != CURLM_OK) {
    transfer.local_error = curl_multi_strerror(added);
    return CURLE_FAILED_INIT;
  }
  // Starts the idle time anew, so whatever passed between making the Transfer and this point does
  // not count.
  transfer.moved();
  CURLcode result = CURLE_OK;
  for (;;) {
    int running = 0;
    CURLMcode status = curl_multi_perform(multi, &running);
    bool done = running == 0;
    int queued = 0;
    // running == 0 says only that the transfer ended; how it ended is found in its DONE message.
    while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
      if (message->msg != CURLMSG_DONE) continue;
      result = message->data.result;
      done = true;
    }
    // Only an unfinished transfer is tested for a cancel or silence, so a result that has already
    // come in is not thrown away here.
    if (status == CURLM_OK && !done) {
      if (transfer.cancel_requested()) {
        transfer.cancelled = true;
      } else if (transfer.idle_too_long()) {
        transfer.local_error = idle_text(transfer.request.url, *transfer.request.idle_timeout);
      } else {
        // Returns early when a socket is ready, else after one slice. The cancel and idle branches
        // skip it and reach the break.
        status = curl_multi_poll(multi, nullptr, 0, static_cast<int>(kWaitSlice.count()), nullptr);
        if (status == CURLM_OK) continue;
      }
    }
    // A text already set by a callback says more than the multi interface's general one and is
    // kept.
    if (status != CURLM_OK && transfer.local_error.empty()) transfer.local_error = curl_multi_strerror(status);
    break;
  }
  // Must happen before perform resets and pools the handle; for an unfinished transfer this is
  // also what ends it.
  curl_multi_remove_handle(multi, transfer.easy);
  // Still CURLE_OK after a cancel or an idle stop seen above, so perform must ask `cancelled` and
  // local_error before it trusts this code.
  return result;
}

}  // namespace

// Gives the first field of that name, as a view into this Response: it is valid only while the
// Response lives and its headers are unchanged.
std::optional<std::string_view> Response::header(std::string_view name) const {
  for (const auto& [field, value] : headers) {
    if (equals_ignoring_case(field, name)) return value;
  }
  return std::nullopt;
}

// A cancel travels as an ordinary error with a fixed text, so code that passes it on must not add
// a prefix.
bool is_cancelled(std::string_view error) { return error == kCancelled; }

std::string body_too_large_text(std::string_view url, std::uint64_t cap) {
  return fmt::format("Ответ сервера больше {}: {}", byte_size_text(cap), url);
}

std::string idle_text(std::string_view url, std::chrono::milliseconds idle) {
  // Whole seconds, rounded down but at least 1: 2500 ms reads 2, and 300 ms reads 1 instead of 0.
  const auto seconds = std::max<std::int64_t>(1, std::chrono::duration_cast<std::chrono::seconds>(idle).count());
  return fmt::format("Сервер не отвечает {} с: {}", seconds, url);
}

// An earlier Content-Type in any letter case is removed first, so the request carries exactly one.
void set_json_body(Request& request, const nlohmann::json& body) {
  request.body = util::json_text(body);
  std::erase_if(request.headers,
                [](const auto& field) { return equals_ignoring_case(field.first, "Content-Type"); });
  request.headers.emplace_back("Content-Type", "application/json");
}

void Client::EasyDeleter::operator()(void* handle) const { curl_easy_cleanup(handle); }
void Client::MultiDeleter::operator()(void* handle) const { curl_multi_cleanup(handle); }

Result<std::shared_ptr<Client>> Client::create() {
  // Comes before a Client exists, so no handle is made without a successful initialisation.
  if (CURLcode code = global_init(); code != CURLE_OK) return fail(curl_easy_strerror(code));
  return std::shared_ptr<Client>(new Client());
}

Client::~Client() = default;

Result<Client::Handle> Client::acquire() {
  {
    std::lock_guard lock(m_mutex);
    // The handle returned last is taken first, as its kept connections are the likeliest to be
    // still open.
    if (!m_idle.empty()) {
      Handle handle = std::move(m_idle.back());
      m_idle.pop_back();
      return handle;
    }
  }
  // Made outside the lock, so that other threads need not wait for it.
  Handle handle{Easy(curl_easy_init()), Multi(curl_multi_init())};
  if (!handle.easy || !handle.multi) return fail(curl_easy_strerror(CURLE_OUT_OF_MEMORY));
  return handle;
}

void Client::release(Handle handle) {
  // Forgets this transfer's options and callbacks; the driver keeps the live connections for reuse.
  curl_easy_reset(handle.easy.get());
  std::lock_guard lock(m_mutex);
  // Beyond the limit the handle is destroyed with the parameter, which closes its connections.
  if (m_idle.size() < kMaxIdleHandles) m_idle.push_back(std::move(handle));
}

Result<Response> Client::perform(Transfer& transfer) {
  const Request& request = transfer.request;
  // A request cancelled beforehand takes no handle and opens no connection.
  if (transfer.cancel_requested()) return fail(std::string(kCancelled));

  // curl keeps only the pointer to this list, so it has to live until the transfer is over.
  auto headers = NORVALA_TRY(header_list(request, transfer.upload != nullptr));
  auto handle = NORVALA_TRY(acquire());
  transfer.easy = handle.easy.get();

  Options options(transfer.easy);
  options.set(CURLOPT_URL, request.url.c_str());
  options.set(CURLOPT_PROTOCOLS_STR, kAllowedProtocols);
  // Holds redirects to the same protocols: a Location with another scheme, file: for one, fails.
  options.set(CURLOPT_REDIR_PROTOCOLS_STR, kAllowedProtocols);
  options.set(CURLOPT_FOLLOWLOCATION, 1L);
  options.set(CURLOPT_MAXREDIRS, kMaxRedirects);
  options.set(CURLOPT_USERAGENT, kUserAgent);
  options.set(CURLOPT_CONNECTTIMEOUT_MS, kConnectTimeoutMs);
  // curl reads 0 as "no limit", so a timeout of 0 ms is raised to 1 and stays a timeout.
  long timeout_ms = request.timeout ? std::max<long>(1, static_cast<long>(request.timeout->count())) : 0L;
  options.set(CURLOPT_TIMEOUT_MS, timeout_ms);
  // Worker threads must not get the signals libcurl would otherwise use for name lookups.
  options.set(CURLOPT_NOSIGNAL, 1L);
  options.set(CURLOPT_ERRORBUFFER, transfer.error_buffer);
  options.set(CURLOPT_HTTPHEADER, headers.get());
  options.set(CURLOPT_WRITEFUNCTION, &on_write);
  options.set(CURLOPT_WRITEDATA, static_cast<void*>(&transfer));
  options.set(CURLOPT_HEADERFUNCTION, &on_header);
  options.set(CURLOPT_HEADERDATA, static_cast<void*>(&transfer));
  // Called at least once a second even while the peer is silent, so a stall sees its cancel flag.
  options.set(CURLOPT_NOPROGRESS, 0L);
  options.set(CURLOPT_XFERINFOFUNCTION, &on_progress);
  options.set(CURLOPT_XFERINFODATA, static_cast<void*>(&transfer));
  if (transfer.large_pieces) options.set(CURLOPT_BUFFERSIZE, kFileBufferSize);

  switch (request.method) {
    case Method::Get:
      options.set(CURLOPT_HTTPGET, 1L);
      break;
    case Method::Head:
      options.set(CURLOPT_NOBODY, 1L);
      break;
    case Method::Post:
    case Method::Put:
    case Method::Delete:
      if (transfer.upload != nullptr) {
        // Makes curl take the body from on_read. For Put and Delete the custom request below then
        // changes only the method's name.
        options.set(CURLOPT_POST, 1L);
        options.set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(transfer.upload->size));
        options.set(CURLOPT_READFUNCTION, &on_read);
        options.set(CURLOPT_READDATA, static_cast<void*>(&transfer));
        options.set(CURLOPT_SEEKFUNCTION, &on_seek);
        options.set(CURLOPT_SEEKDATA, static_cast<void*>(&transfer));
      } else if (request.method != Method::Delete || !request.body.empty()) {
        // curl does not copy these bytes, so request.body must stay unchanged until the end; the
        // explicit size lets it hold NUL bytes. An empty Post or Put comes here too and sends a
        // body of length 0, while a Delete without a body is sent bare.
        options.set(CURLOPT_POSTFIELDS, request.body.data());
        options.set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
      }
      if (request.method != Method::Post) options.set(CURLOPT_CUSTOMREQUEST, method_name(request.method));
      break;
  }

  CURLcode code = options.code();
  if (code == CURLE_OK) code = drive(transfer, handle.multi.get());
  // Status and system error are read before release, as another thread may take the handle once it
  // is pooled.
  transfer.response.status = current_status(transfer.easy);
  long os_errno = 0;
  curl_easy_getinfo(transfer.easy, CURLINFO_OS_ERRNO, &os_errno);
  transfer.easy = nullptr;
  release(std::move(handle));

  // The order matters. An abort by a callback also leaves an error code in curl, so the causes
  // noted in the Transfer are asked first; a wanted stop is a success, and only after that does
  // curl's code count.
  if (transfer.cancelled) return fail(std::string(kCancelled));
  if (!transfer.local_error.empty()) return fail(std::move(transfer.local_error));
  if (transfer.stopped) return std::move(transfer.response);
  if (code != CURLE_OK) return fail(curl_error_text(code, transfer.error_buffer, os_errno));
  return std::move(transfer.response);
}

Result<Response> Client::send(const Request& request) {
  Transfer transfer(request);
  return perform(transfer);
}

// Puts lines together across pieces: "ab\ncd" and then "e\r\n" give "ab" and "cde". Each piece is
// appended to `pending`, finished lines are handed on, and the rest waits for the next piece. What
// still lacks a line feed at the end becomes the body of a successful response.
Result<Response> Client::stream_lines(const Request& request, const LineHandler& on_line,
                                      const std::function<void()>& on_piece_read) {
  Transfer transfer(request);
  std::string pending;
  // Bytes of `pending` already searched: the unfinished line holds no line feed.
  std::size_t searched = 0;
  // Lines handed to on_line since on_piece_read was last called.
  bool lines_unsent = false;
  const auto too_long = [&] {
    pending.clear();
    transfer.local_error = std::string(kLineTooLong);
    return false;
  };
  transfer.on_body = [&](std::string_view piece) {
    pending.append(piece);
    std::size_t start = 0;
    // Starts after the bytes already searched, so a long line that comes in many pieces is not
    // scanned from its start for each one. In the example above the second search begins at 2,
    // behind "cd".
    for (std::size_t end; (end = pending.find('\n', std::max(start, searched))) != std::string::npos;) {
      // A carriage return counts towards the limit; a line of exactly kMaxLineBytes passes.
      if (end - start > kMaxLineBytes) return too_long();
      // The view points into `pending`, which changes later, so on_line must copy what it wants to
      // keep.
      std::string_view line(pending.data() + start, end - start);
      if (line.ends_with('\r')) line.remove_suffix(1);
      start = end + 1;
      if (!on_line(line)) {
        // The handler wanted to stop, which perform answers as a success; clearing keeps unread
        // text out of the body.
        pending.clear();
        return false;
      }
    }
    lines_unsent = lines_unsent || start > 0;
    pending.erase(0, start);
    searched = pending.size();
    // The unfinished line is measured too, or a peer that never sends a line feed could make
    // `pending` grow without end.
    if (pending.size() > kMaxLineBytes) return too_long();
    return true;
  };
  const auto send_on = [&] {
    if (!lines_unsent) return;
    lines_unsent = false;
    on_piece_read();
  };
  if (on_piece_read) transfer.on_reads_done = send_on;
  auto result = perform(transfer);
  // The last lines may have no progress call after them, so the notice is given here; send_on does
  // nothing if it has already been given.
  if (on_piece_read) send_on();
  // A response with another status keeps the error message that on_write collected.
  if (result && result->ok()) result->body = std::move(pending);
  return result;
}

Result<Response> Client::download(const Request& request, const std::filesystem::path& file,
                                  const Progress& on_progress, std::uint64_t resume_from) {
  Request ranged = request;
  // Offsets count from 0: with 500 bytes kept, 0 to 499, the field asks for bytes=500-.
  if (resume_from > 0) ranged.headers.emplace_back("Range", fmt::format("bytes={}-", resume_from));
  Transfer transfer(ranged);
  transfer.large_pieces = true;
  UniqueFd out;
  std::uint64_t written = 0;
  std::uint64_t total = 0;
  const std::uint64_t cap = request.max_body;
  // Runs at the first piece of a 2xx body, so an error answer leaves an existing file as it was.
  auto open_output = [&]() {
    // Only 206 shows that the server honoured the Range; with 200 the whole body comes and writing
    // begins at 0.
    const bool appending = resume_from > 0 && current_status(transfer.easy) == 206;
    written = appending ? resume_from : 0;
    // The subtraction gives the room left without wrapping: a limit of 100 leaves 70 after 30 kept
    // bytes, and 0 after 120.
    if (transfer.announced_length() > cap - std::min(cap, written)) {
      transfer.local_error = body_too_large_text(request.url, cap);
      return false;
    }
    // A link planted at the file's name is refused, never followed.
    auto opened = open_file(file, O_WRONLY | O_CREAT | O_NOFOLLOW, 0644);
    if (!opened) {
      transfer.local_error = std::move(opened.error());
      return false;
    }
    // Whatever lay past the kept bytes (or the whole file, when the server starts over) goes.
    if (::ftruncate(opened->get(), static_cast<off_t>(written)) != 0 ||
        ::lseek(opened->get(), 0, SEEK_END) < 0) {
      transfer.local_error = os_error_text(errno);
      return false;
    }
    out = std::move(*opened);
    const std::uint64_t announced = transfer.announced_length();
    // The announced length covers this answer only, so the kept bytes are added: 70 after 30 kept
    // gives 100. A total of 0 tells on_progress that the size is unknown.
    total = announced > 0 ? announced + written : 0;
    return true;
  };
  transfer.on_body = [&](std::string_view piece) {
    if (!out && !open_output()) return false;
    // Tested for each piece as well, since the length may not have been announced.
    if (piece.size() > cap - std::min(cap, written)) {
      transfer.local_error = body_too_large_text(request.url, cap);
      return false;
    }
    if (auto done = write_all(out.get(), piece); !done) {
      transfer.local_error = std::move(done.error());
      return false;
    }
    written += piece.size();
    if (on_progress) on_progress(written, total);
    return true;
  };
  auto result = perform(transfer);
  // Nothing is removed on failure: the bytes written so far stay in the file, and a later call can
  // go on with resume_from.
  if (!result || !result->ok()) return result;
  if (!out) {
    // perform has given the handle back; an empty body still settles the file by its status.
    const bool appending = resume_from > 0 && result->status == 206;
    auto opened = NORVALA_TRY(open_file(file, O_WRONLY | O_CREAT | O_NOFOLLOW, 0644));
    // An empty 200 leaves an empty file, an empty 206 the first resume_from bytes.
    if (::ftruncate(opened.get(), static_cast<off_t>(appending ? resume_from : 0)) != 0)
      return fail(os_error_text(errno));
    out = std::move(opened);
  }
  // Closed by hand and not by the destructor, so a write error that shows only at the close fails
  // the download.
  NORVALA_TRY_VOID(out.close());
  return result;
}

Result<Response> Client::upload(const Request& request, const std::filesystem::path& file,
                                const Progress& on_progress) {
  const UniqueFd in = NORVALA_TRY(open_regular_file(file, O_RDONLY));
  struct stat info {};
  if (::fstat(in.get(), &info) != 0) return fail(os_error_text(errno));
  // The size seen here is the body length perform announces for Post, Put and Delete. `in` and
  // `source` are declared before the Transfer that points to them and so outlive it.
  Transfer::UploadSource source{in.get(), static_cast<std::uint64_t>(info.st_size), 0, &on_progress};
  Transfer transfer(request);
  transfer.upload = &source;
  return perform(transfer);
}

// A fixed table: the views point at string literals and stay valid for the whole run. A code that
// is not listed gives a marker text, not an empty view.
std::string_view reason_phrase(int status) {
  switch (status) {
    case 100:
      return "Continue";
    case 101:
      return "Switching Protocols";
    case 102:
      return "Processing";
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 202:
      return "Accepted";
    case 203:
      return "Non Authoritative Information";
    case 204:
      return "No Content";
    case 205:
      return "Reset Content";
    case 206:
      return "Partial Content";
    case 207:
      return "Multi-Status";
    case 208:
      return "Already Reported";
    case 226:
      return "IM Used";
    case 300:
      return "Multiple Choices";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 304:
      return "Not Modified";
    case 305:
      return "Use Proxy";
    case 307:
      return "Temporary Redirect";
    case 308:
      return "Permanent Redirect";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 402:
      return "Payment Required";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 406:
      return "Not Acceptable";
    case 407:
      return "Proxy Authentication Required";
    case 408:
      return "Request Timeout";
    case 409:
      return "Conflict";
    case 410:
      return "Gone";
    case 411:
      return "Length Required";
    case 412:
      return "Precondition Failed";
    case 413:
      return "Payload Too Large";
    case 414:
      return "URI Too Long";
    case 415:
      return "Unsupported Media Type";
    case 416:
      return "Range Not Satisfiable";
    case 417:
      return "Expectation Failed";
    case 418:
      return "I'm a teapot";
    case 421:
      return "Misdirected Request";
    case 422:
      return "Unprocessable Entity";
    case 423:
      return "Locked";
    case 424:
      return "Failed Dependency";
    case 426:
      return "Upgrade Required";
    case 428:
      return "Precondition Required";
    case 429:
      return "Too Many Requests";
    case 431:
      return "Request Header Fields Too Large";
    case 451:
      return "Unavailable For Legal Reasons";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    case 504:
      return "Gateway Timeout";
    case 505:
      return "HTTP Version Not Supported";
    case 506:
      return "Variant Also Negotiates";
    case 507:
      return "Insufficient Storage";
    case 508:
      return "Loop Detected";
    case 510:
      return "Not Extended";
    case 511:
      return "Network Authentication Required";
    default:
      return "<unknown status code>";
  }
}

}  // namespace norvala::util::http
