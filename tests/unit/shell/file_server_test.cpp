#include "shell/file_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <iterator>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <httplib.h>

#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using norvala::shell::FileGrants;
using norvala::shell::FileServer;

constexpr const char* pages = "norvala://localhost";

// Bytes that differ at every offset within 251, so a part taken from the wrong place shows.
std::string pattern(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i % 251);
  return bytes;
}

void write_file(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// A video larger than one read step, granted with its folder's neighbours left out.
class FileServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    write_file(m_video, m_bytes);
    write_file(m_folder / "videos" / "other.webm", "not granted");
    write_file(m_folder / "videos" / "notes.txt", "granted, but not media");
    m_grants.grant_file(m_video);
    m_grants.grant_file(m_folder / "videos" / "notes.txt");
    auto address = m_server.address();
    ASSERT_TRUE(address) << address.error();
    std::smatch parts;
    ASSERT_TRUE(std::regex_match(*address, parts, std::regex(R"(http://127\.0\.0\.1:(\d+)/([0-9a-f]{64}))")))
        << *address;
    m_port = std::stoi(parts[1]);
    m_token = parts[2];
  }

  httplib::Client client() const {
    httplib::Client client("127.0.0.1", m_port);
    client.set_read_timeout(30, 0);
    return client;
  }

  std::string url_of(const fs::path& file, const std::string& token) const {
    return "/" + token + file.native();
  }

  norvala::testing::TempDir m_temp;
  const fs::path m_folder = m_temp.path();
  const fs::path m_video = m_folder / "videos" / "clip.webm";
  const std::string m_bytes = pattern(150'000);
  FileGrants m_grants;
  FileServer m_server{m_grants, pages};
  int m_port = 0;
  std::string m_token;
};

TEST_F(FileServerTest, ServesAGrantedVideoWholeOnLoopbackWithItsType) {
  const auto answer = client().Get(url_of(m_video, m_token));
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 200);
  EXPECT_TRUE(answer->body == m_bytes) << answer->body.size() << " bytes";
  EXPECT_EQ(answer->get_header_value("Content-Type"), "video/webm");
  EXPECT_EQ(answer->get_header_value("Content-Length"), "150000");
  EXPECT_EQ(answer->get_header_value("Accept-Ranges"), "bytes");
  EXPECT_EQ(answer->get_header_value("X-Content-Type-Options"), "nosniff");
  EXPECT_FALSE(answer->has_header("Content-Range"));

  auto origin = m_server.origin();
  ASSERT_TRUE(origin);
  EXPECT_EQ(*origin, "http://127.0.0.1:" + std::to_string(m_port));
}

TEST_F(FileServerTest, AnswersOneRangeWithItsPartAndASeveralOrUnreadOneWithTheWhole) {
  struct Case {
    const char* range;
    int status;
    std::size_t first;
    std::size_t count;
  };
  // The middle range crosses two read steps of the server.
  const std::vector<Case> cases{
      {"bytes=0-0", 206, 0, 1},
      {"bytes=60000-140000", 206, 60000, 80001},
      {"bytes=149990-", 206, 149990, 10},
      {"bytes=-7", 206, 149993, 7},
      {"bytes=149000-999999", 206, 149000, 1000},
      {"bytes=-999999", 206, 0, 150000},
      {"bytes=0-1, 5-6", 200, 0, 150000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.range);
    const auto answer = client().Get(url_of(m_video, m_token), {{"Range", c.range}});
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, c.status);
    EXPECT_TRUE(answer->body == m_bytes.substr(c.first, c.count)) << answer->body.size() << " bytes";
    EXPECT_EQ(answer->get_header_value("Content-Length"), std::to_string(c.count));
    if (c.status == 206) {
      EXPECT_EQ(answer->get_header_value("Content-Range"),
                "bytes " + std::to_string(c.first) + "-" + std::to_string(c.first + c.count - 1) + "/150000");
    }
  }
}

TEST_F(FileServerTest, ARangeOutsideTheFileIs416WithTheSize) {
  for (const char* range : {"bytes=150000-", "bytes=200000-200010", "bytes=-0"}) {
    SCOPED_TRACE(range);
    const auto answer = client().Get(url_of(m_video, m_token), {{"Range", range}});
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 416);
    EXPECT_EQ(answer->get_header_value("Content-Range"), "bytes */150000");
    EXPECT_EQ(answer->body, "");
  }
}

TEST_F(FileServerTest, HeadSendsTheHeadersOfGetWithoutTheBody) {
  const auto whole = client().Head(url_of(m_video, m_token));
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->status, 200);
  EXPECT_EQ(whole->get_header_value("Content-Length"), "150000");
  EXPECT_EQ(whole->get_header_value("Content-Type"), "video/webm");
  EXPECT_EQ(whole->body, "");

  const auto part = client().Head(url_of(m_video, m_token), {{"Range", "bytes=100-199"}});
  ASSERT_TRUE(part);
  EXPECT_EQ(part->status, 206);
  EXPECT_EQ(part->get_header_value("Content-Length"), "100");
  EXPECT_EQ(part->get_header_value("Content-Range"), "bytes 100-199/150000");
  EXPECT_EQ(part->body, "");

  // The connection is still good for a GET after both.
  auto kept = client();
  kept.set_keep_alive(true);
  ASSERT_TRUE(kept.Head(url_of(m_video, m_token)));
  const auto after = kept.Get(url_of(m_video, m_token), {{"Range", "bytes=0-3"}});
  ASSERT_TRUE(after);
  EXPECT_EQ(after->body, m_bytes.substr(0, 4));
}

TEST_F(FileServerTest, RefusesWrongTokensAndEverythingOutsideTheGrantedMedia) {
  std::string wrong = m_token;
  wrong.back() = wrong.back() == '0' ? '1' : '0';
  // A granted folder serves its files, never a listing of itself or of a folder inside it.
  const auto shows = m_folder / "shows";
  write_file(shows / "episode.webm", "episode");
  fs::create_directories(shows / "season.webm");
  m_grants.grant_folder(shows);
  const auto episode = client().Get(url_of(shows / "episode.webm", m_token));
  ASSERT_TRUE(episode);
  EXPECT_EQ(episode->body, "episode");
  const std::vector<std::pair<std::string, std::string>> refused{
      {"a token one character off", url_of(m_video, wrong)},
      {"a token cut short", url_of(m_video, m_token.substr(0, 63))},
      {"the token with more after it", url_of(m_video, m_token + "0")},
      {"no token", m_video.native()},
      {"no path", "/" + m_token},
      {"the root", "/"},
      {"a neighbour of the granted file", url_of(m_folder / "videos" / "other.webm", m_token)},
      {"a way round through ..", url_of(m_folder / "videos" / ".." / "videos" / "other.webm", m_token)},
      {"a granted file that is no media", url_of(m_folder / "videos" / "notes.txt", m_token)},
      {"a granted folder", url_of(shows, m_token)},
      {"a folder in a granted folder", url_of(shows / "season.webm", m_token)},
      {"the granted file's folder", url_of(m_folder / "videos", m_token)},
      {"a NUL after the granted name", url_of(m_video, m_token) + "%00/../other.webm"},
  };
  for (const auto& [what, path] : refused) {
    SCOPED_TRACE(what);
    const auto answer = client().Get(path);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 404);
    EXPECT_EQ(answer->body, "");
  }
}

TEST_F(FileServerTest, OnlyGetAndHeadAreAnswered) {
  auto http = client();
  const auto path = url_of(m_video, m_token);
  std::vector<std::pair<const char*, httplib::Result>> answers;
  answers.emplace_back("POST", http.Post(path, "x", "text/plain"));
  answers.emplace_back("PUT", http.Put(path, "x", "text/plain"));
  answers.emplace_back("DELETE", http.Delete(path));
  answers.emplace_back("OPTIONS", http.Options(path));
  for (const auto& [method, answer] : answers) {
    SCOPED_TRACE(method);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 405);
    EXPECT_EQ(answer->get_header_value("Allow"), "GET, HEAD");
    EXPECT_EQ(answer->body, "");
  }
  EXPECT_EQ(fs::file_size(m_video), m_bytes.size());
}

TEST_F(FileServerTest, LetsOnlyThePagesReadTheMediaAcrossOrigins) {
  const auto ours = client().Get(url_of(m_video, m_token), {{"Origin", pages}, {"Range", "bytes=0-9"}});
  ASSERT_TRUE(ours);
  EXPECT_EQ(ours->status, 206);
  EXPECT_EQ(ours->get_header_value("Access-Control-Allow-Origin"), pages);

  for (const char* other : {"http://127.0.0.1:8080", "null", "norvala://localhost.evil"}) {
    SCOPED_TRACE(other);
    const auto answer = client().Get(url_of(m_video, m_token), {{"Origin", other}});
    ASSERT_TRUE(answer);
    EXPECT_FALSE(answer->has_header("Access-Control-Allow-Origin"));
  }
}

TEST_F(FileServerTest, ServesNamesThatNeedPercentEncoding) {
  const auto video = m_folder / "Мои видео" / "клип #1 50%.WEBM";
  write_file(video, "encoded");
  m_grants.grant_file(video);
  // As the pages write it: each name through encodeURIComponent.
  const auto path = "/" + m_token + m_folder.native() +
                    "/%D0%9C%D0%BE%D0%B8%20%D0%B2%D0%B8%D0%B4%D0%B5%D0%BE/"
                    "%D0%BA%D0%BB%D0%B8%D0%BF%20%231%2050%25.WEBM";
  const auto answer = client().Get(path);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 200);
  EXPECT_EQ(answer->body, "encoded");
  EXPECT_EQ(answer->get_header_value("Content-Type"), "video/webm");
}

TEST_F(FileServerTest, TakesTheTypeFromTheNameAskedForAsThePagesDo) {
  const auto stored = m_folder / "store" / "3f2a";
  const auto link = m_folder / "clip.mkv";
  write_file(stored, "matroska");
  fs::create_symlink(stored, link);
  m_grants.grant_file(link);
  const auto linked = client().Get(url_of(link, m_token));
  ASSERT_TRUE(linked);
  EXPECT_EQ(linked->status, 200);
  EXPECT_EQ(linked->body, "matroska");
  EXPECT_EQ(linked->get_header_value("Content-Type"), "video/x-matroska");
  // Asked for by its own name, the same granted file is no media.
  const auto stored_answer = client().Get(url_of(stored, m_token));
  ASSERT_TRUE(stored_answer);
  EXPECT_EQ(stored_answer->status, 404);
}

TEST_F(FileServerTest, AnEmptyVideoIsAnEmptyAnswer) {
  const auto video = m_folder / "empty.mp4";
  write_file(video, "");
  m_grants.grant_file(video);
  const auto answer = client().Get(url_of(video, m_token));
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 200);
  EXPECT_EQ(answer->get_header_value("Content-Length"), "0");
  EXPECT_EQ(answer->get_header_value("Content-Type"), "video/mp4");
  const auto ranged = client().Get(url_of(video, m_token), {{"Range", "bytes=0-"}});
  ASSERT_TRUE(ranged);
  EXPECT_EQ(ranged->status, 416);
  EXPECT_EQ(ranged->get_header_value("Content-Range"), "bytes */0");
}

std::size_t thread_count() {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator("/proc/self/task"), fs::directory_iterator()));
}

// Connections held open, half of them with a request head that never ends, take no thread of
// their own and keep no other request from its answer.
TEST_F(FileServerTest, AnswersWhileAFloodOfConnectionsIsHeldOpen) {
  rlimit files{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &files), 0);
  files.rlim_cur = files.rlim_max;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &files), 0);
  const std::size_t flood = std::min<std::size_t>(1250, (files.rlim_cur - 100) / 2);

  const std::size_t threads_before = thread_count();
  sockaddr_in server{};
  server.sin_family = AF_INET;
  server.sin_port = htons(static_cast<std::uint16_t>(m_port));
  server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::vector<int> held;
  std::size_t refused = 0;
  for (std::size_t i = 0; i < flood; ++i) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    held.push_back(fd);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&server), sizeof server) != 0) {
      ++refused;
      continue;
    }
    const std::string partial = "GET /" + m_token + m_video.native() + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    if (i % 2 == 0) {
      ASSERT_EQ(::send(fd, partial.data(), partial.size(), MSG_NOSIGNAL), static_cast<ssize_t>(partial.size()));
    }
  }
  EXPECT_EQ(refused, 0u);

  auto kept_alive = client();
  kept_alive.set_keep_alive(true);
  for (int round = 0; round < 3; ++round) {
    const auto answer = kept_alive.Get(url_of(m_video, m_token));
    ASSERT_TRUE(answer) << "round " << round;
    EXPECT_EQ(answer->status, 200);
    EXPECT_TRUE(answer->body == m_bytes) << answer->body.size() << " bytes";
  }
  const auto part = client().Get(url_of(m_video, m_token), {{"Range", "bytes=10-19"}});
  ASSERT_TRUE(part);
  EXPECT_EQ(part->body, m_bytes.substr(10, 10));
  EXPECT_LE(thread_count(), threads_before + 1);
  for (const int fd : held) ::close(fd);
}

TEST(FileServerSession, EachServerHasItsOwnTokenAndPort) {
  FileGrants grants;
  FileServer first(grants, pages);
  FileServer second(grants, pages);
  auto one = first.address();
  auto two = second.address();
  ASSERT_TRUE(one && two);
  EXPECT_NE(*one, *two);
  EXPECT_NE(one->substr(one->rfind('/')), two->substr(two->rfind('/')));
  EXPECT_EQ(*first.address(), *one);
}

}  // namespace
