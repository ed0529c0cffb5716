/*
 * Makes a server model out of a file in a fixed order of stages: hash, upload, create. The digest
 * has to come first, since it is both the address of the blob and the reference to it in the
 * create request. One cancel flag, registered for the whole import, reaches the hash loop and each
 * request. A stage that fails returns its error, and no later stage is announced.
 */
#include "ollama/gguf_import.hpp"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>

#include <cerrno>
#include <vector>

#include <fmt/format.h>

#include "ollama/response_check.hpp"
#include "ollama/server_endpoint.hpp"
#include "util/files.hpp"
#include "util/http_client.hpp"
#include "util/json_text.hpp"
#include "util/os_error.hpp"
#include "util/text.hpp"

namespace norvala::ollama {
namespace {

namespace http = util::http;

constexpr std::size_t kReadBuffer = 1024 * 1024;

void emit_stage(const state::AppState& state, std::string_view stage) {
  state::emit_event(state, "import-progress", util::json_text(nlohmann::json{{"stage", stage}}));
}

std::string hex(const unsigned char* bytes, std::size_t size) {
  std::string text;
  text.reserve(size * 2);
  // The padding keeps two digits for each byte: 0x0a gives "0a", not "a".
  for (std::size_t i = 0; i < size; ++i) text += fmt::format("{:02x}", bytes[i]);
  return text;
}

}  // namespace

Result<std::string> file_digest(const std::filesystem::path& path, const HashProgress& on_read,
                                const std::atomic<bool>* cancel) {
  const util::UniqueFd file = NORVALA_TRY(util::open_regular_file(path, O_RDONLY));
  struct stat info {};
  // The size is asked of the open descriptor, so it belongs to the very file being read. It is
  // taken once, so a file that grows meanwhile can bring `completed` above `total`.
  if (::fstat(file.get(), &info) != 0) return fail(util::os_error_text(errno));
  const auto total = static_cast<std::uint64_t>(info.st_size);

  crypto_hash_sha256_state hash;
  crypto_hash_sha256_init(&hash);
  std::vector<char> buffer(kReadBuffer);
  std::uint64_t completed = 0;
  // A read of zero bytes is the end of the file and stops the loop. For a file of 2.5 MiB and
  // reads that fill the buffer, the progress calls report 1048576, 2097152 and 2621440 bytes.
  while (const std::size_t got = NORVALA_TRY(util::read_some(file.get(), buffer))) {
    if (cancel != nullptr && cancel->load()) return fail(std::string(http::kCancelled));
    // Only the `got` bytes are new; a short read leaves bytes of an earlier one behind them in the
    // buffer.
    crypto_hash_sha256_update(&hash, reinterpret_cast<const unsigned char*>(buffer.data()), got);
    completed += got;
    if (on_read) on_read(completed, total);
  }
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256_final(&hash, digest);
  // The 32 bytes of a SHA-256 give 64 digits, 71 characters with the prefix.
  return "sha256:" + hex(digest, sizeof digest);
}

nlohmann::json import_create_request(std::string_view name, const std::filesystem::path& path,
                                     std::string_view digest) {
  std::string file_name = path.filename().string();
  // JSON text has to be UTF-8, and a name that the repair would change is not. A path ending in a
  // slash has no file name at all.
  if (file_name.empty() || util::repair_utf8(file_name) != file_name) file_name = "model.gguf";
  return {{"model", name}, {"files", {{file_name, digest}}}, {"stream", false}};
}

Status ollama_import_gguf(state::AppState& state, const std::filesystem::path& path,
                          std::string_view name) {
  // Held to the end of the function, because `cancel` is a bare pointer to the flag it hands out.
  const auto registration = state::register_cancel(state, state::cancel_key::import(name));
  const std::atomic<bool>* cancel = registration.flag().get();
  emit_stage(state, "hash");
  const auto digest = file_digest(
      path,
      [&](std::uint64_t completed, std::uint64_t total) {
        state::emit_event(
            state, "import-progress",
            util::json_text(nlohmann::json{{"stage", "hash"}, {"completed", completed}, {"total", total}}));
      },
      cancel);
  if (!digest) return fail(digest.error());
  emit_stage(state, "upload");

  const auto blob_url = ollama_endpoint(state, "/api/blobs/" + *digest);
  auto found = NORVALA_TRY(state.http->send({.method = http::Method::Head, .url = blob_url, .cancel = cancel}));
  // Any refusing status of the HEAD request, not just "not found", leads to the upload, whose own
  // answer then decides whether the import goes on.
  if (!found.ok()) {
    auto uploaded = NORVALA_TRY(
        state.http->upload({.method = http::Method::Post, .url = blob_url, .cancel = cancel}, path, nullptr));
    NORVALA_TRY_VOID(check_ollama_response(std::move(uploaded)));
  }
  emit_stage(state, "create");

  http::Request create{
      .method = http::Method::Post, .url = ollama_endpoint(state, "/api/create"), .cancel = cancel};
  http::set_json_body(create, import_create_request(name, path, *digest));
  auto created = NORVALA_TRY(state.http->send(create));
  NORVALA_TRY_VOID(check_ollama_response(std::move(created)));
  emit_stage(state, "done");
  return {};
}

}  // namespace norvala::ollama
