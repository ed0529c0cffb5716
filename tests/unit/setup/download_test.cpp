/*
 * Runs download_with_progress against a loopback server and checks three things after each
 * outcome: the part file, the destination and the recorded progress events. The body is collected
 * in the part file, and the destination changes only once the download has succeeded, so an older
 * file there survives a failure. What happens to the part file depends on the failure: a cut
 * connection keeps it, while a cancel, a wrong digest or an exceeded bound deletes it. A kept part
 * file is continued only when the caller supplies a digest to check the whole against.
 */
#include "setup/download.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <thread>

#include "support/event_recorder.hpp"
#include "support/file_bytes.hpp"
#include "support/loopback_server.hpp"
#include "support/state_parts.hpp"
#include "support/temp_dir.hpp"
#include "util/http_client.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using norvala::testing::Chunk;
using norvala::testing::Gate;
using norvala::testing::Reply;

// 64 KiB of varied bytes, so that a piece out of place changes the digest.
std::string sample_body() {
  std::string body;
  // Byte 0 is 0, byte 1 is 7, and byte 256 is (1792 + 0 + 1) % 251 = 36. Each block of 256 bytes
  // is therefore shifted against the one before it, and swapping two neighbours would show.
  for (int i = 0; i < 65536; ++i) body.push_back(static_cast<char>((i * 7 + i / 256) % 251));
  return body;
}

class DownloadHelper : public ::testing::Test {
 protected:
  DownloadHelper() {
    // ASSERT macros return from the function, which a constructor does not allow, so a failure
    // here is only recorded and the test body still runs.
    EXPECT_TRUE(norvala::testing::open_state_parts(state, {.http = true}));
    state.settings.allow_internet = true;
    state.app_handle = &events;
  }

  // Payloads are parsed, so comparisons through this helper do not depend on key order. A test
  // that cares about the order reads the raw payload.
  std::vector<json> progress() const {
    std::vector<json> payloads;
    for (const auto& event : events.events_named("download-progress")) payloads.push_back(event.json());
    return payloads;
  }

  // The fixture does not create the engines folder. The download has to do that, and the offline
  // test relies on its absence.
  fs::path destination() const { return temp.path() / "engines" / "esrgan.zip"; }
  fs::path part() const { return temp.path() / "engines" / "esrgan.part"; }

  norvala::testing::TempDir temp;
  norvala::testing::LoopbackServer server;
  // Declared before state, which holds a pointer to it. Members are destroyed in reverse order, so
  // the recorder outlives the state.
  norvala::testing::EventRecorder events;
  norvala::state::AppState state;
};

TEST(PartFile, ReplacesTheLastExtensionOrAppendsOne) {
  // Only the last extension is replaced, so x.tar.gz becomes x.tar.part. A leading dot does not
  // begin an extension, so .cache is treated like README and gets the suffix appended.
  const std::vector<std::pair<fs::path, fs::path>> cases{
      {"/d/esrgan.zip", "/d/esrgan.part"}, {"/d/ggml-base.bin", "/d/ggml-base.part"},
      {"/d/x.tar.gz", "/d/x.tar.part"},    {"/d/.cache", "/d/.cache.part"},
      {"/d/README", "/d/README.part"},     {"/d/OllamaSetup", "/d/OllamaSetup.part"},
      {"/d/a.b.c", "/d/a.b.part"},
  };
  for (const auto& [destination, part] : cases) EXPECT_EQ(norvala::setup::part_file_path(destination), part);
}

TEST_F(DownloadHelper, OfflineIsRefusedBeforeAnyFolderRequestOrEvent) {
  state.settings.allow_internet = false;
  const auto done =
      norvala::setup::download_with_progress(state, server.url("/f"), destination(), "upscaler");
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error(), "Доступ в интернет выключен. Включите его в Настройки → Конфиденциальность.");
  // The permission is checked before anything is touched, even the folder the file would go to.
  EXPECT_FALSE(fs::exists(destination().parent_path()));
  EXPECT_TRUE(server.requests().empty());
  EXPECT_TRUE(events.events().empty());
}

TEST_F(DownloadHelper, AQuickSizedBodyReplacesTheDestinationWithOneFinalEvent) {
  norvala::testing::write_bytes(destination(), "an older download");
  server.reply("GET", "/f", Reply::text(200, sample_body(), "application/zip"));
  const auto done =
      norvala::setup::download_with_progress(state, server.url("/f"), destination(), "upscaler");
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(norvala::testing::read_bytes(destination()), sample_body());
  EXPECT_FALSE(fs::exists(part()));
  // Exactly one event is expected: the body arrives too quickly for an intermediate report, and
  // the final one is sent regardless of the interval.
  EXPECT_EQ(
      progress(),
      (std::vector<json>{{{"what", "upscaler"}, {"completed", 65536}, {"total", 65536}, {"done", true}}}));
  // The raw text is compared because the parsed form sorts its keys and would hide a change in
  // their order.
  EXPECT_EQ(events.events_named("download-progress")[0].payload,
            R"({"what":"upscaler","completed":65536,"total":65536,"done":true})");
}

TEST_F(DownloadHelper, AnUnsizedSlowBodyReportsTotalZeroAtMostEveryTwoHundredMilliseconds) {
  std::vector<Chunk> chunks;
  // Each pause of 300 ms is longer than the 200 ms reporting interval, so a chunk does not have to
  // wait for a later one to be reported. The stream announces no length, which is why the total
  // stays 0.
  for (int i = 0; i < 4; ++i) chunks.push_back({.data = std::string(1000, 'a'), .pause_before = 300ms});
  server.reply("GET", "/f", Reply::stream(chunks, "application/octet-stream"));
  ASSERT_TRUE(norvala::setup::download_with_progress(state, server.url("/f"), destination(), "whisper"));
  const auto payloads = progress();
  ASSERT_GE(payloads.size(), 2u);
  // The last payload is left out here because it alone carries done. It is compared as a whole
  // below.
  for (std::size_t i = 0; i + 1 < payloads.size(); ++i) {
    EXPECT_EQ(payloads[i]["total"], 0);
    EXPECT_FALSE(payloads[i].contains("done"));
    if (i > 0) {
      EXPECT_GT(payloads[i]["completed"], payloads[i - 1]["completed"]);
    }
  }
  EXPECT_EQ(payloads.back(), (json{{"what", "whisper"}, {"completed", 4000}, {"total", 0}, {"done", true}}));
  EXPECT_EQ(norvala::testing::read_bytes(destination()), std::string(4000, 'a'));
}

TEST_F(DownloadHelper, AFailedStatusNamesTheDownloadAndLeavesNoPartFile) {
  norvala::testing::write_bytes(destination(), "old");
  server.reply("GET", "/f", Reply::text(404, "gone"));
  const auto done =
      norvala::setup::download_with_progress(state, server.url("/f"), destination(), "whisper-model");
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error(), "Загрузка whisper-model: HTTP 404 Not Found");
  EXPECT_FALSE(fs::exists(part()));
  EXPECT_EQ(norvala::testing::read_bytes(destination()), "old");
  EXPECT_TRUE(events.events().empty());
}

TEST_F(DownloadHelper, ACancelBeforeTheFirstChunkDeletesThePartFile) {
  auto gate = std::make_shared<Gate>();
  server.reply("GET", "/f", Reply::stream({{.data = "first", .gate = gate}, {.data = "second"}}));
  // The order matters: waiting for the request makes sure the download is under way, the flag is
  // set next, and only then does the gate release the first chunk. Opening the gate earlier would
  // let data through before the cancel. The flag's key is "dl:" followed by the name passed to the
  // download.
  std::thread canceller([&] {
    server.wait_for_requests(1, 5s);
    state.cancel_flags.cancel("dl:upscaler");
    gate->open();
  });
  const auto done =
      norvala::setup::download_with_progress(state, server.url("/f"), destination(), "upscaler");
  // Joined before the first ASSERT, since an early return with a joinable thread would terminate
  // the whole test program.
  canceller.join();
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error(), "Отменено");
  EXPECT_FALSE(fs::exists(part()));
  EXPECT_FALSE(fs::exists(destination()));
  EXPECT_TRUE(events.events().empty());
}

TEST_F(DownloadHelper, ACutBodyKeepsThePartFileAndTheOldDestination) {
  norvala::testing::write_bytes(destination(), "old");
  Reply cut = Reply::stream({{.data = "received"}});
  cut.cut_off = true;
  server.reply("GET", "/f", cut);
  const auto done =
      norvala::setup::download_with_progress(state, server.url("/f"), destination(), "upscaler");
  ASSERT_FALSE(done);
  // Only the presence of a message is checked, as its wording is not part of what this test fixes.
  EXPECT_FALSE(done.error().empty());
  EXPECT_EQ(norvala::testing::read_bytes(part()), "received");
  EXPECT_EQ(norvala::testing::read_bytes(destination()), "old");
  // Whether a progress event was sent before the cut depends on timing, so both outcomes pass as
  // long as none says done. The empty check comes first because back() on an empty vector is
  // undefined.
  EXPECT_TRUE(events.events_named("download-progress").empty() || !progress().back().contains("done"));
}

// Answers a Range request with the rest of the body, as a server that resumes does.
Reply ranged_reply(const norvala::testing::ReceivedRequest& request, const std::string& body) {
  const auto range = request.header("Range");
  // Without a usable range the whole body is sent with status 200, as for a first download.
  if (!range || !range->starts_with("bytes=")) return Reply::text(200, body, "application/zip");
  // For "bytes=40000-" the text after the prefix is "40000-", and stoul stops at the dash.
  const std::size_t from = std::stoul(range->substr(6));
  // An offset equal to the size already leaves nothing to send, which is how a complete part file
  // is answered.
  if (from >= body.size()) return Reply::text(416, "");
  Reply rest = Reply::text(206, body.substr(from), "application/zip");
  // The end position is inclusive: resuming a body of 65536 bytes at 40000 gives "bytes
  // 40000-65535/65536".
  rest.headers.emplace_back("Content-Range",
                            fmt::format("bytes {}-{}/{}", from, body.size() - 1, body.size()));
  return rest;
}

TEST_F(DownloadHelper, AChecksummedDownloadContinuesItsPartFileAndCountsTheWholeFile) {
  const std::string body = sample_body();
  // The first 40000 bytes are already there, so the server sends only the remaining 25536. The
  // final event must still count 65536, and the digest must cover both pieces together.
  norvala::testing::write_bytes(part(), body.substr(0, 40000));
  server.on("GET", "/f", [&](const auto& request) { return ranged_reply(request, body); });
  const auto done = norvala::setup::download_with_progress(state, server.url("/f"), destination(), "upscaler",
                                                           {.sha256 = norvala::testing::sha256_hex(body)});
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(server.requests()[0].header("Range"), "bytes=40000-");
  EXPECT_EQ(norvala::testing::read_bytes(destination()), body);
  EXPECT_EQ(progress().back(),
            (json{{"what", "upscaler"}, {"completed", 65536}, {"total", 65536}, {"done", true}}));
}

TEST_F(DownloadHelper, AServerThatIgnoresTheRangeOrHasNothingLeftStartsTheFileOver) {
  const std::string body = sample_body();
  // With 40000 bytes kept, the server ignores the range and sends everything; appending that would
  // give 105536 bytes. With the whole body kept, the range begins at its end and is answered with
  // 416, so the file must be requested again without a range.
  for (const std::size_t kept : {std::size_t{40000}, body.size()}) {
    SCOPED_TRACE(kept);
    norvala::testing::write_bytes(part(), body.substr(0, kept));
    server.on("GET", "/f", [&](const auto& request) {
      if (kept == body.size()) return ranged_reply(request, body);
      return Reply::stream({{.data = body}}, "application/zip");
    });
    // The digest is also accepted with a "sha256:" prefix; the test above passes the bare hex
    // form.
    const auto done = norvala::setup::download_with_progress(state, server.url("/f"), destination(),
                                                             "upscaler", {.sha256 = "sha256:" + norvala::testing::sha256_hex(body)});
    ASSERT_TRUE(done) << done.error();
    EXPECT_EQ(norvala::testing::read_bytes(destination()), body);
  }
}

TEST_F(DownloadHelper, AMismatchedDigestDeletesTheFileAndKeepsTheOldOne) {
  norvala::testing::write_bytes(destination(), "old");
  server.reply("GET", "/f", Reply::text(200, "tampered", "application/zip"));
  const auto done = norvala::setup::download_with_progress(state, server.url("/f"), destination(), "upscaler",
                                                           {.sha256 = norvala::testing::sha256_hex("genuine")});
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error(), "Загрузка upscaler: контрольная сумма не совпадает");
  EXPECT_FALSE(fs::exists(part()));
  EXPECT_EQ(norvala::testing::read_bytes(destination()), "old");
  // The done event may only follow a matching digest, so a listener never sees a rejected file
  // reported as finished.
  EXPECT_TRUE(events.events_named("download-progress").empty() || !progress().back().contains("done"));
}

TEST_F(DownloadHelper, WithoutADigestAnEarlierPartFileIsTruncated) {
  // The old content is longer than the new body, so writing over it without truncating would leave
  // its tail behind.
  norvala::testing::write_bytes(part(), "stale bytes from before that are longer");
  server.reply("GET", "/f", Reply::text(200, "fresh", "application/zip"));
  ASSERT_TRUE(norvala::setup::download_with_progress(state, server.url("/f"), destination(), "render-model"));
  // Without a digest nothing could show that the old bytes belong to the same file, so no
  // continuation is requested.
  EXPECT_FALSE(server.requests()[0].header("Range"));
  EXPECT_EQ(norvala::testing::read_bytes(destination()), "fresh");
}

// A body larger than its bound stops where the bound is, announced or not, and leaves no file.
TEST_F(DownloadHelper, ABodyPastItsBoundIsStoppedAndLeavesNothing) {
  constexpr std::uint64_t kBound = 256 * 1024;
  struct Case {
    const char* label;
    Reply reply;
    norvala::setup::DownloadCheck check;
  };
  Reply endless = Reply::stream({}, "application/octet-stream");
  endless.endless = std::string(64 * 1024, 'x');
  // The endless bodies announce no length and can only be stopped by counting what arrives. The
  // other two announce 262145 bytes, one more than allowed. Where a size is given, the ceiling is
  // a hundred times higher, so an error that names kBound shows that the size is what applied.
  const std::vector<Case> cases{
      {"endless body, no size known: the kind's ceiling", endless, {.ceiling = kBound}},
      {"endless body, the release's size", endless, {.size = kBound, .ceiling = kBound * 100}},
      {"a length above the release's size", Reply::text(200, std::string(kBound + 1, 'y')),
       {.size = kBound, .ceiling = kBound * 100}},
      {"a length above the ceiling", Reply::text(200, std::string(kBound + 1, 'y')), {.ceiling = kBound}},
  };
  for (const auto& [label, reply, check] : cases) {
    SCOPED_TRACE(label);
    server.reply("GET", "/f", reply);
    const auto done = norvala::setup::download_with_progress(state, server.url("/f"), destination(), "render-model", check);
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error(), norvala::util::http::body_too_large_text(server.url("/f"), kBound));
    EXPECT_FALSE(fs::exists(part()));
    EXPECT_FALSE(fs::exists(destination()));
  }
}

// A wait for an answer that never comes ends at the cancel, also before the answer's head.
TEST_F(DownloadHelper, ACancelEndsADownloadThatNeverGetsAnAnswer) {
  for (const bool head_sent : {false, true}) {
    SCOPED_TRACE(head_sent ? "stalled body" : "no answer at all");
    Reply silent = Reply::stream({{.data = "x"}}, "application/octet-stream");
    // hold keeps back even the head of the answer, while stall sends the head and then stops. The
    // two waits are different, and the cancel has to end both.
    silent.hold = !head_sent;
    silent.stall = head_sent;
    server.reply("GET", "/f", silent);
    // The server's request list grows across the two passes, so the wait counts from its present
    // length.
    const std::size_t before = server.requests().size();
    std::thread canceller([&] {
      if (server.wait_for_requests(before + 1, 30s)) state.cancel_flags.cancel("dl:upscaler");
    });
    const auto done = norvala::setup::download_with_progress(state, server.url("/f"), destination(), "upscaler");
    canceller.join();
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error(), "Отменено");
    EXPECT_FALSE(fs::exists(part()));
  }
}

// A link planted where the part file goes is refused, and what it points at stays as it was.
TEST_F(DownloadHelper, ALinkAtThePartFileIsNotFollowed) {
  const fs::path victim = temp.path() / "victim";
  norvala::testing::write_bytes(victim, "precious");
  fs::create_directories(part().parent_path());
  fs::create_symlink(victim, part());
  server.reply("GET", "/f", Reply::text(200, "overwrite", "application/zip"));
  const auto done = norvala::setup::download_with_progress(state, server.url("/f"), destination(), "upscaler");
  ASSERT_FALSE(done);
  // The failed result alone would not show whether the link was followed before the error, so the
  // file behind it is read as well.
  EXPECT_EQ(norvala::testing::read_bytes(victim), "precious");
  EXPECT_FALSE(fs::exists(destination()));
}

}  // namespace
