/*
 * Runs model file imports against the fake server and follows them through their stages: hash the
 * file, ask by HEAD whether the server holds the blob, upload it if not, then create the model. An
 * outcome is read from the returned result, the requests the server logged and the import-progress
 * events, which together show how far an import got. The remaining tests cover inputs that end it
 * during hashing and the file name used in the create request.
 */
#include "ollama/gguf_import.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "server_fixture.hpp"
#include "support/temp_dir.hpp"
#include "util/files.hpp"
#include "util/http_client.hpp"

namespace {

using nlohmann::json;
using norvala::testing::Reply;

constexpr std::size_t kMiB = 1024 * 1024;
constexpr std::string_view kEmptyDigest =
    "sha256:e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

class GgufImport : public norvala::ollama::test::ServerTest {
 protected:
  // Fills the file with bytes that repeat every 251 positions. As 251 does not divide 1 MiB,
  // neighbouring 1 MiB blocks differ. The stream closes on return, so the data is flushed before a
  // test uses the path.
  std::filesystem::path write_file(const std::string& name, std::size_t size) {
    const auto path = dir.path() / name;
    std::ofstream out(path, std::ios::binary);
    for (std::size_t i = 0; i < size; ++i) out.put(static_cast<char>(i * 7 % 251));
    return path;
  }

  std::vector<json> progress() const {
    std::vector<json> payloads;
    for (const auto& event : events.events_named("import-progress")) payloads.push_back(event.json());
    return payloads;
  }

  // Flattens the server's log to "METHOD path" strings, so one comparison checks the number, order
  // and targets of the requests.
  std::vector<std::string> requests() {
    std::vector<std::string> seen;
    for (const auto& request : server.http().requests()) seen.push_back(request.method + " " + request.path);
    return seen;
  }

  norvala::testing::TempDir dir;
};

TEST_F(GgufImport, HashesUploadsAndCreates) {
  // The size is 2.5 MiB, or 2,621,440 bytes, so that hashing ends on a partial block. The spaces
  // and extra dots in the name show that it reaches the create request unchanged.
  const auto path = write_file("model.Q4 K M.v2.gguf", 5 * kMiB / 2);
  ASSERT_TRUE(norvala::ollama::ollama_import_gguf(state, path, "my-model"));

  const auto digest = norvala::ollama::file_digest(path, nullptr);
  ASSERT_TRUE(digest);
  EXPECT_EQ(server.blobs(), std::set<std::string>{*digest});
  const auto blob_path = "/api/blobs/" + *digest;
  EXPECT_EQ(requests(),
            (std::vector<std::string>{"HEAD " + blob_path, "POST " + blob_path, "POST /api/create"}));
  EXPECT_EQ(server.bodies("POST", "/api/create"),
            (std::vector<json>{
                {{"model", "my-model"}, {"files", {{"model.Q4 K M.v2.gguf", *digest}}}, {"stream", false}}}));

  const std::uint64_t total = 5 * kMiB / 2;
  // The first hash event carries no counts. Counted ones follow at 1,048,576, 2,097,152 and
  // finally 2,621,440 bytes, the last for the remaining half MiB.
  EXPECT_EQ(progress(), (std::vector<json>{{{"stage", "hash"}},
                                           {{"stage", "hash"}, {"completed", kMiB}, {"total", total}},
                                           {{"stage", "hash"}, {"completed", 2 * kMiB}, {"total", total}},
                                           {{"stage", "hash"}, {"completed", total}, {"total", total}},
                                           {{"stage", "upload"}},
                                           {{"stage", "create"}},
                                           {{"stage", "done"}}}));
}

TEST_F(GgufImport, ABlobTheServerHoldsIsNotUploadedAgain) {
  const auto path = write_file("small.gguf", 1000);
  const auto digest = norvala::ollama::file_digest(path, nullptr);
  ASSERT_TRUE(digest);
  // The blob must be registered before the import starts, so that the HEAD request finds it.
  server.add_blob(*digest);
  ASSERT_TRUE(norvala::ollama::ollama_import_gguf(state, path, "small"));
  EXPECT_EQ(requests(), (std::vector<std::string>{"HEAD /api/blobs/" + *digest, "POST /api/create"}));
  const auto payloads = progress();
  // The five events are the plain hash, one counted hash for the 1000 bytes, upload, create and
  // done. The upload stage is announced even though no blob is posted.
  ASSERT_EQ(payloads.size(), 5u);
  EXPECT_EQ(payloads[2], (json{{"stage", "upload"}}));
  EXPECT_EQ(payloads[4], (json{{"stage", "done"}}));
}

TEST_F(GgufImport, AnEmptyFileHasNoCountedEventAndTheEmptyDigest) {
  const auto path = write_file("empty.gguf", 0);
  ASSERT_TRUE(norvala::ollama::ollama_import_gguf(state, path, "empty"));
  // A file of no bytes is still uploaded as a blob; only the counted hash events are absent.
  EXPECT_EQ(server.blobs(), std::set<std::string>{std::string(kEmptyDigest)});
  EXPECT_EQ(progress(),
            (std::vector<json>{
                {{"stage", "hash"}}, {{"stage", "upload"}}, {{"stage", "create"}}, {{"stage", "done"}}}));
}

TEST_F(GgufImport, AMissingFileGivesTheSystemsTextAfterTheFirstEvent) {
  const auto imported = norvala::ollama::ollama_import_gguf(state, dir.path() / "absent.gguf", "m");
  ASSERT_FALSE(imported);
  EXPECT_EQ(imported.error(), "Нет такого файла или папки (os error 2)");
  // The hash stage is announced before the missing file is noticed, so a listener sees a started
  // import and must learn of its end from the returned error.
  EXPECT_EQ(progress(), (std::vector<json>{{{"stage", "hash"}}}));
  EXPECT_TRUE(server.http().requests().empty());
}

TEST_F(GgufImport, AFailingBlobCheckLeadsToAnUploadAndACreateRefusalIsReported) {
  const auto path = write_file("m.gguf", 10);
  const auto digest = norvala::ollama::file_digest(path, nullptr);
  ASSERT_TRUE(digest);
  // Any answer that does not confirm the blob counts as "not held". Only the HEAD and create
  // replies are scripted here, so the upload between them still reaches the fake's own blob store.
  server.http().reply("HEAD", "/api/blobs/" + *digest, Reply::text(500, ""));
  server.http().reply("POST", "/api/create", Reply::json(400, R"({"error":"invalid model name"})"));
  const auto imported = norvala::ollama::ollama_import_gguf(state, path, "Bad Name");
  ASSERT_FALSE(imported);
  EXPECT_EQ(imported.error(), "Ollama 400 Bad Request: invalid model name");
  EXPECT_EQ(server.blobs(), std::set<std::string>{*digest});
  EXPECT_EQ(progress().back(), (json{{"stage", "create"}}));
}

// A FIFO or /dev/zero once hashed forever, past every stop.
TEST_F(GgufImport, OnlyARegularFileIsHashed) {
  const auto fifo = dir.path() / "fifo.gguf";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Each path would hang in its own way: a blocking open of a FIFO waits for a writer, and
  // /dev/zero never reaches end of file. Both must be refused by file type, not by a read error.
  for (const auto& path : {fifo, std::filesystem::path("/dev/zero")}) {
    const auto imported = norvala::ollama::ollama_import_gguf(state, path, "m");
    ASSERT_FALSE(imported);
    EXPECT_EQ(imported.error(), norvala::util::kNotRegularFile) << path;
  }
  EXPECT_TRUE(server.http().requests().empty());
}

// The import's own key, which the emergency stop reaches as well, ends the hashing of a file of
// gigabytes at the next read.
TEST_F(GgufImport, TheImportStopsAtItsCancelKey) {
  const auto path = dir.path() / "large.gguf";
  {
    std::ofstream create(path);
  }
  // resize_file needs an existing file, hence the empty one created above. Where the file system
  // supports sparse files, the 8 GB take almost no disk space.
  std::filesystem::resize_file(path, 8'000'000'000);
  std::thread stopper([&] {
    // The second event is the first counted one, so the cancel arrives while the file is being
    // read and not before hashing has begun.
    if (events.wait_for("import-progress", std::chrono::seconds(60), 2))
      state.cancel_flags.cancel(norvala::state::cancel_key::import("big"));
  });
  const auto imported = norvala::ollama::ollama_import_gguf(state, path, "big");
  // The join comes before the assertions because an early return with a joinable thread would
  // terminate the whole test program.
  stopper.join();
  ASSERT_FALSE(imported);
  EXPECT_EQ(imported.error(), norvala::util::http::kCancelled);
  EXPECT_TRUE(server.http().requests().empty());
  // The import must take its flag out of the registry when it ends, on the cancelled path too.
  EXPECT_EQ(state.cancel_flags.live_count("import:big"), 0u);
}

TEST(GgufImportBody, APathWithoutAFileNameUsesTheFallbackKey) {
  // The first path ends in a slash and so has no file name. The second has one, but the byte 0xFF
  // is not valid UTF-8 and could not be serialized as JSON text. Both fall back to "model.gguf".
  EXPECT_EQ(norvala::ollama::import_create_request("m", "/tmp/", "sha256:x")["files"],
            (json{{"model.gguf", "sha256:x"}}));
  EXPECT_EQ(norvala::ollama::import_create_request("m", "/tmp/\xff.gguf", "sha256:x")["files"],
            (json{{"model.gguf", "sha256:x"}}));
}

}  // namespace
