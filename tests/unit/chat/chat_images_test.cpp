/*
 * Covers the pictures of a chat from both ends: storing base64 images as files beside a message
 * row, and reading image files back as base64. The storing tests look at file names, contents,
 * permissions and what remains after a failure. The reading tests go through the commands and pin
 * which paths are accepted and which error the others get. The fixture provides a data folder with
 * images and a database, plus a second folder outside it.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "chat/chat_commands.hpp"
#include "chat/chat_images.hpp"
#include "chat/page_message.hpp"
#include "db/chats.hpp"
#include "db/connection.hpp"
#include "db/messages.hpp"
#include "state/app_state.hpp"
#include "support/command_runner.hpp"
#include "support/state_parts.hpp"
#include "support/temp_dir.hpp"
#include "util/clock.hpp"

namespace norvala::chat {
namespace {

namespace fs = std::filesystem;

std::string read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Counts entries of any kind; the empty braces stand for the end iterator.
std::size_t file_count(const std::filesystem::path& folder) {
  return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(folder), {}));
}

class ChatImagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_state.data_dir = m_dir.path();
    // Storing does not create this folder, so it must exist before a picture is added.
    std::filesystem::create_directory(images());
    ASSERT_TRUE(testing::open_state_parts(m_state, {.database = m_dir.path() / "norvala.db"}));
    auto chat = db::create_chat(*m_state.db, "chat", std::nullopt, std::nullopt);
    ASSERT_TRUE(chat) << chat.error();
    m_chat = *chat;
  }

  std::filesystem::path images() const { return m_dir.path() / "images"; }

  // A failed load is reported as a test failure and then read as an empty list, so the test can
  // continue.
  std::vector<db::MessageRow> messages() {
    auto rows = db::load_messages(*m_state.db, m_chat);
    EXPECT_TRUE(rows) << rows.error();
    return rows.value_or(std::vector<db::MessageRow>{});
  }

  // The chat module's commands, called the way the dispatcher calls them.
  Result<std::string> invoke(std::string_view command, const nlohmann::json& args) {
    return testing::run_command(chat_commands(), m_state, command, args);
  }

  static void write(const std::filesystem::path& path, std::string_view bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  }

  testing::TempDir m_dir;
  // Lies outside the data folder: the source of files that read_image_file may open and
  // read_image_b64 must refuse.
  testing::TempDir m_outside;
  state::AppState m_state;
  std::int64_t m_chat = 0;
};

TEST_F(ChatImagesTest, WritesEachDecodedImageUnderItsIndexInRequestOrder) {
  // The middle text is empty and decodes to zero bytes. It still gets its own file, so later
  // indexes do not shift.
  auto paths = store_chat_images(m_dir.path(), {"iVBORw0KGgo=", "", "YWJj"});
  ASSERT_TRUE(paths) << paths.error();
  ASSERT_EQ(paths->size(), 3u);
  const std::vector<std::string> contents{"\x89PNG\r\n\x1a\n", "", "abc"};
  for (std::size_t i = 0; i < paths->size(); ++i) {
    SCOPED_TRACE(i);
    const std::filesystem::path path((*paths)[i]);
    EXPECT_EQ(path.parent_path(), images());
    // The name is a run of digits, the image's index and .png, so the second image ends in _1.png.
    EXPECT_TRUE(std::regex_match(path.filename().string(), std::regex(fmt::format("[0-9]+_{}\\.png", i))))
        << path.filename();
    EXPECT_EQ(read_bytes(path), contents[i]);
  }
  auto none = store_chat_images(m_dir.path(), {});
  ASSERT_TRUE(none) << none.error();
  EXPECT_TRUE(none->empty());
  // The empty request above added no file to the three already there.
  EXPECT_EQ(file_count(images()), 3u);
}

TEST_F(ChatImagesTest, RefusesAnythingButCanonicalStandardBase64) {
  struct Case {
    std::string text;
    std::string error;
  };
  // The errors give the byte's value and its offset from 0, so "-" is symbol 45. In "YR==" the R
  // stands for 17, binary 010001; one decoded byte uses its top two bits and the other four must
  // be zero, but are 0001. "YQ==" passes because Q is 16, binary 010000. "YWJjZ" leaves one symbol
  // over, which is 6 bits and too few for a byte.
  const std::vector<Case> cases{
      {"data:image/png;base64,YWJj", "Invalid symbol 58, offset 4."},
      {"YW Jj", "Invalid symbol 32, offset 2."},
      {"YWJj\n", "Invalid symbol 10, offset 4."},
      {"YW-j", "Invalid symbol 45, offset 2."},
      {"YQ==YQ==", "Invalid symbol 61, offset 2."},
      {"YWJjZ", "Invalid input length: 5"},
      {"YQ", "Invalid padding"},
      {"YQ=", "Invalid padding"},
      {"YWI", "Invalid padding"},
      {"YWJj=", "Invalid padding"},
      {"YR==", "Invalid last symbol 82, offset 1."},
      {"YWJ=", "Invalid last symbol 74, offset 2."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto paths = store_chat_images(m_dir.path(), {c.text});
    ASSERT_FALSE(paths);
    EXPECT_EQ(paths.error(), c.error);
  }
  EXPECT_EQ(file_count(images()), 0u);
}

TEST_F(ChatImagesTest, ANameAlreadyTakenIsNeverOverwritten) {
  // Files under every name the next two seconds could produce.
  const auto start = util::now_ms();
  // The names follow the millisecond clock, so the first candidate is taken whichever moment the
  // call below falls in. The two seconds must also cover the time spent creating these files.
  for (std::int64_t ms = start; ms < start + 2000; ++ms) {
    std::ofstream(images() / fmt::format("{}_0.png", ms)) << "older";
  }
  auto paths = store_chat_images(m_dir.path(), {"bmV3"});
  ASSERT_TRUE(paths) << paths.error();
  EXPECT_EQ(read_bytes(paths->at(0)), "new");
  std::size_t older = 0;
  for (const auto& entry : std::filesystem::directory_iterator(images())) {
    // Adds 1 for each other file whose content is still "older"; a replaced or truncated one would
    // lower the count below 2000.
    if (entry.path() != std::filesystem::path(paths->at(0))) older += read_bytes(entry.path()) == "older";
  }
  EXPECT_EQ(older, 2000u);
}

TEST_F(ChatImagesTest, AMissingFolderIsTheSystemsMessageAndIsNotCreated) {
  // Works without remove_all because the folder is still empty.
  std::filesystem::remove(images());
  EXPECT_EQ(store_chat_images(m_dir.path(), {"YWJj"}).error(), "Нет такого файла или папки (os error 2)");
  EXPECT_FALSE(std::filesystem::exists(images()));
}

TEST_F(ChatImagesTest, AddedMessageKeepsItsImagesRoleAndMetaAsGiven) {
  const nlohmann::json meta = {{"model", "m"}, {"files", {"a.txt"}}};
  auto id = add_chat_message(m_state, m_chat, "orchestrator", "итог", {"YQ==", "Yg=="}, meta);
  ASSERT_TRUE(id) << id.error();
  // Meta may be any JSON value, not just an object: here a plain number, then null.
  auto number = add_chat_message(m_state, m_chat, "assistant", "n", {}, 42);
  ASSERT_TRUE(number) << number.error();
  auto null = add_chat_message(m_state, m_chat, "assistant", "z", {}, nullptr);
  ASSERT_TRUE(null) << null.error();

  const auto rows = messages();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].id, *id);
  EXPECT_EQ(rows[0].role, "orchestrator");
  EXPECT_EQ(rows[0].content, "итог");
  EXPECT_EQ(rows[0].thinking, "");
  EXPECT_EQ(rows[0].meta, meta);
  ASSERT_EQ(rows[0].images.size(), 2u);
  EXPECT_EQ(read_bytes(rows[0].images[0]), "a");
  EXPECT_EQ(read_bytes(rows[0].images[1]), "b");
  EXPECT_TRUE(rows[1].images.empty());
  EXPECT_EQ(rows[1].meta, 42);
  EXPECT_TRUE(rows[2].meta.is_null());
}

// Pictures were once written before the row, and stayed when it failed.
TEST_F(ChatImagesTest, AMessageThatIsNotStoredLeavesNoPicture) {
  // The first picture is valid and the second is not, so a file written for the first would show
  // up in the count below.
  auto id = add_chat_message(m_state, m_chat, "user", "x", {"YQ==", "data:image/png;base64,YQ=="}, nullptr);
  ASSERT_FALSE(id);
  EXPECT_EQ(id.error(), "Invalid symbol 58, offset 4.");
  // Both pictures decode here, and it is the row that fails, because chat 999 does not exist.
  // Their files must not stay behind either.
  EXPECT_EQ(add_chat_message(m_state, 999, "user", "x", {"YQ==", "Yg=="}, nullptr).error(),
            "FOREIGN KEY constraint failed");
  EXPECT_TRUE(messages().empty());
  EXPECT_EQ(file_count(images()), 0u);
}

// The pictures of a chat are this account's alone.
TEST_F(ChatImagesTest, PicturesAreWrittenPrivate) {
  auto paths = store_chat_images(m_dir.path(), {"YQ=="});
  ASSERT_TRUE(paths) << paths.error();
  // Exactly mode 0600: group and others get no access.
  EXPECT_EQ(std::filesystem::status(paths->at(0)).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST_F(ChatImagesTest, ReadImageFile) {
  const fs::path dir = m_outside.path();
  write(dir / "photo.JPG", "hi\n");
  write(dir / "empty.png", "");
  write(dir / "photo.jpg.txt", "hi\n");
  write(dir / "noext", "hi\n");
  write(dir / ".png", "hi\n");
  write(dir / "fake.webp", "not an image at all");
  fs::create_directory(dir / "folder.gif");
  // Opening a pipe for reading normally blocks until a writer appears, and none does here. The
  // command has to refuse it without waiting, or the test would hang.
  ASSERT_EQ(::mkfifo((dir / "pipe.png").c_str(), 0600), 0);
  // The link has an image's name but leads to a device that never ends, so the kind of file must
  // be judged by the link's target.
  fs::create_symlink("/dev/zero", dir / "zero.png");
  struct Case {
    fs::path path;
    Result<std::string> expected;
  };
  // The extension decides, in any letter case, and the content is not examined, which is why
  // fake.webp is read. The name ".png" has no extension, only a leading dot. photo.tif does not
  // exist yet is called no image, so the extension is checked before the file is looked up.
  // Successful replies are JSON strings, hence the inner quotes: "hi\n" encodes to aGkK.
  const Case cases[] = {
      {dir / "pipe.png", fail("Это не обычный файл")},
      {dir / "zero.png", fail("Это не обычный файл")},
      {dir / "photo.JPG", R"("aGkK")"},
      {dir / "empty.png", R"("")"},
      {dir / "fake.webp", R"("bm90IGFuIGltYWdlIGF0IGFsbA==")"},
      {dir / "photo.jpg.txt", fail("Это не изображение")},
      {dir / "noext", fail("Это не изображение")},
      {dir / ".png", fail("Это не изображение")},
      {dir / "photo.tif", fail("Это не изображение")},
      {dir / "missing.png", fail("Нет такого файла или папки (os error 2)")},
      {dir / "folder.gif", fail("Это папка (os error 21)")},
  };
  for (const auto& c : cases)
    EXPECT_EQ(invoke("read_image_file", {{"path", c.path.string()}}), c.expected) << c.path;
}

TEST_F(ChatImagesTest, ReadImageFileSizeLimitIs25MiB) {
  const fs::path exact = m_outside.path() / "exact.bmp";
  const fs::path over = m_outside.path() / "over.bmp";
  write(exact, "");
  write(over, "");
  // The limit is 25 * 1024 * 1024 = 26214400 bytes and is itself still allowed. Growing an empty
  // file fills it with zeros without writing them out here.
  fs::resize_file(exact, 26'214'400);
  fs::resize_file(over, 26'214'401);
  auto answer = invoke("read_image_file", {{"path", exact.string()}});
  ASSERT_TRUE(answer);
  // The division drops a remainder of one byte, which takes a padded group of 4 characters; the
  // last 2 are the quotes.
  EXPECT_EQ(answer->size(), 26'214'400 / 3 * 4 + 4 + 2);  // base64 of 26214400 bytes, quoted
  EXPECT_EQ(invoke("read_image_file", {{"path", over.string()}}).error(), "Изображение больше 25 МБ");
}

TEST_F(ChatImagesTest, ReadImageB64ReadsOnlyChatImages) {
  write(images() / "1_0.png", "hi\n");
  write(m_state.data_dir / "norvala.db", "secret");
  fs::create_directories(m_state.data_dir / "images2");
  // The folder's path begins with the text of the images path, so a plain prefix comparison would
  // let this file through.
  write(m_state.data_dir / "images2" / "x.png", "hi\n");
  write(m_outside.path() / "outside.png", "secret");
  fs::create_symlink(m_outside.path() / "outside.png", images() / "link.png");
  // A linked folder leads outside through a path that contains no dot segments.
  fs::create_directory_symlink(m_outside.path(), images() / "linkdir");
  write(images() / "inner.png", "ok");
  // This link stays inside the folder and must be accepted: the target decides, not the fact that
  // it is a link.
  fs::create_symlink(images() / "inner.png", images() / "inner_link.png");

  const std::string images_text = images().string();
  const Result<std::string> refused = fail("Недопустимый путь");
  struct Case {
    std::string path;
    Result<std::string> expected;
  };
  // Doubled slashes and "." are harmless, but ".." is refused even where it leads back to a valid
  // picture, and so are relative paths. A missing file inside the folder passes the path rule and
  // gets the system's error. In the last case a C call would stop at the NUL and open 1_0.png, so
  // the path must be rejected as a whole.
  const Case cases[] = {
      {images_text + "/1_0.png", R"("aGkK")"},
      {images_text + "//./1_0.png", R"("aGkK")"},
      {images_text + "/inner_link.png", R"("b2s=")"},
      {images_text + "/../norvala.db", refused},
      {images_text + "/../images/1_0.png", refused},
      {(m_state.data_dir / "norvala.db").string(), refused},
      {(m_state.data_dir / "images2" / "x.png").string(), refused},
      {"images/1_0.png", refused},
      {"1_0.png", refused},
      {images_text + "/link.png", refused},
      {images_text + "/linkdir/outside.png", refused},
      {images_text + "/missing.png", fail("Нет такого файла или папки (os error 2)")},
      {images_text + "/1_0.png" + std::string(1, '\0') + "x",
       fail("file name contained an unexpected NUL byte")},
  };
  for (const auto& c : cases) EXPECT_EQ(invoke("read_image_b64", {{"path", c.path}}), c.expected) << c.path;
}

TEST_F(ChatImagesTest, AnUnknownChatIsTheDatabasesError) {
  // Without pictures the same foreign key error comes back, so it does not depend on any file
  // work.
  EXPECT_EQ(add_chat_message(m_state, 999, "user", "x", {}, nullptr).error(),
            "FOREIGN KEY constraint failed");
}

}  // namespace
}  // namespace norvala::chat
