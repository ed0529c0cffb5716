#include "ollama/gguf_import.hpp"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include <fmt/format.h>

#include "ollama/response_check.hpp"
#include "ollama/server_endpoint.hpp"
#include "util/http_client.hpp"
#include "util/os_error.hpp"
#include "util/text.hpp"

namespace norvala::ollama {
namespace {

namespace http = util::http;

constexpr std::size_t kReadBuffer = 1024 * 1024;

class FileHandle {
 public:
  explicit FileHandle(int fd) : m_fd(fd) {}
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  ~FileHandle() {
    if (m_fd >= 0) ::close(m_fd);
  }
  int fd() const { return m_fd; }

 private:
  int m_fd;
};

void emit_stage(const state::AppState& state, std::string_view stage) {
  state::emit_event(state, "import-progress", nlohmann::json{{"stage", stage}}.dump());
}

std::string hex(const unsigned char* bytes, std::size_t size) {
  std::string text;
  text.reserve(size * 2);
  for (std::size_t i = 0; i < size; ++i) text += fmt::format("{:02x}", bytes[i]);
  return text;
}

}  // namespace

Result<std::string> file_digest(const std::filesystem::path& path, const HashProgress& on_read) {
  const FileHandle file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.fd() < 0) return fail(util::os_error_text(errno));
  struct stat info {};
  if (::fstat(file.fd(), &info) != 0) return fail(util::os_error_text(errno));
  const auto total = static_cast<std::uint64_t>(info.st_size);

  crypto_hash_sha256_state hash;
  crypto_hash_sha256_init(&hash);
  std::vector<unsigned char> buffer(kReadBuffer);
  std::uint64_t completed = 0;
  while (true) {
    const ssize_t got = ::read(file.fd(), buffer.data(), buffer.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      return fail(util::os_error_text(errno));
    }
    if (got == 0) break;
    crypto_hash_sha256_update(&hash, buffer.data(), static_cast<unsigned long long>(got));
    completed += static_cast<std::uint64_t>(got);
    if (on_read) on_read(completed, total);
  }
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256_final(&hash, digest);
  return "sha256:" + hex(digest, sizeof digest);
}

nlohmann::json import_create_body(std::string_view name, const std::filesystem::path& path,
                                  std::string_view digest) {
  std::string file_name = path.filename().string();
  if (file_name.empty() || util::repair_utf8(file_name) != file_name) file_name = "model.gguf";
  return {{"model", name}, {"files", {{file_name, digest}}}, {"stream", false}};
}

Status ollama_import_gguf(const state::AppState& state, const std::filesystem::path& path,
                          std::string_view name) {
  emit_stage(state, "hash");
  const auto digest = file_digest(path, [&](std::uint64_t completed, std::uint64_t total) {
    state::emit_event(state, "import-progress",
                      nlohmann::json{{"stage", "hash"}, {"completed", completed}, {"total", total}}.dump());
  });
  if (!digest) return fail(digest.error());
  emit_stage(state, "upload");

  const auto blob_url = ollama_endpoint(state, "/api/blobs/" + *digest);
  auto found = state.http->send({.method = http::Method::Head, .url = blob_url});
  if (!found) return fail(std::move(found.error()));
  if (!found->ok()) {
    auto uploaded = state.http->upload({.method = http::Method::Post, .url = blob_url}, path, nullptr);
    if (!uploaded) return fail(std::move(uploaded.error()));
    if (auto checked = check_ollama_response(std::move(*uploaded)); !checked) return fail(checked.error());
  }
  emit_stage(state, "create");

  http::Request create{.method = http::Method::Post, .url = ollama_endpoint(state, "/api/create")};
  http::set_json_body(create, import_create_body(name, path, *digest));
  auto created = state.http->send(create);
  if (!created) return fail(std::move(created.error()));
  if (auto checked = check_ollama_response(std::move(*created)); !checked) return fail(checked.error());
  emit_stage(state, "done");
  return {};
}

}  // namespace norvala::ollama
