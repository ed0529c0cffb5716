// The screen commands through the real windowless host, on a private X desktop showing the test
// client, with their own temporary folder.
#include <fcntl.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <array>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include <nlohmann/json.hpp>

#include "build_paths.hpp"
#include "support/temp_dir.hpp"
#include "support/x11_desktop.hpp"
#include "support/x11_probe.hpp"
#include "util/base64.hpp"
#include "util/files.hpp"

namespace fs = std::filesystem;
using namespace norvala;
using norvala::testing::TempDir;
using norvala::testing::X11Desktop;
using norvala::testing::X11Probe;

namespace {

// Goes first in a script that captures, because a capture is refused until this setting is saved.
const std::string allow_screen = R"({"id":0,"cmd":"save_settings","args":{"value":{"allow_screen":true}}})";
const std::string screen_not_allowed =
    "Захват экрана выключен. Разрешите его: Настройки → Конфиденциальность → «Захват экрана».";

// A file that can't be read gives an empty string, so a missing file shows up as a failed
// comparison and not as an exception.
std::string read_bytes(const fs::path& path) { return util::read_file(path, util::no_size_limit).value_or(""); }

// The stream borrows the bytes without copying them, so they must live until this returns. The
// caller owns the picture and has to unref it; the result is null when the bytes can't be decoded.
GdkPixbuf* load_png(const std::string& bytes) {
  GInputStream* stream = g_memory_input_stream_new_from_data(bytes.data(), static_cast<gssize>(bytes.size()), nullptr);
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_stream(stream, nullptr, nullptr);
  g_object_unref(stream);
  return pixbuf;
}

// Rows may be padded, so the row offset uses the stride and not width times channels. Expects
// 8-bit samples and a point inside the picture; an alpha channel is ignored.
std::array<int, 3> rgb_at(GdkPixbuf* pixbuf, int x, int y) {
  const guchar* pixel = gdk_pixbuf_get_pixels(pixbuf) + y * gdk_pixbuf_get_rowstride(pixbuf) +
                        x * gdk_pixbuf_get_n_channels(pixbuf);
  return {pixel[0], pixel[1], pixel[2]};
}

// The windowless host with its own HOME, XDG folders and temporary folder on `display`; the
// script's replies by id (events left out).
struct Headless {
  // Both folders live as long as this object, so what one run writes is still there for the next
  // run on the same host.
  TempDir home;
  TempDir tmp;
  // The reply lines of the last run as written, by id.
  std::map<int, std::string> raw;

  fs::path captures() const { return tmp.path() / "norvala_vision"; }

  // The script becomes the host's standard input and its standard output goes to a file that is
  // read after it exits. A line can't depend on a reply from the same run; a test that needs that
  // calls run() twice.
  std::map<int, nlohmann::json> run(const std::string& display, const std::vector<std::string>& script) {
    const fs::path in = home.path() / "in", out = home.path() / "out";
    {
      // The inner block closes the file, which flushes the script to disk before the child opens
      // it.
      std::ofstream file(in);
      for (const auto& line : script) file << line << '\n';
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
    // Truncating matters for a second run, whose output would otherwise be mixed with what is left
    // of the first.
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const std::string program = NORVALA_BINARY_DIR "/src/norvala-headless";
    // This is the child's entire environment. Nothing is inherited, so the tester's own desktop,
    // folders and language settings can't change the result.
    std::vector<std::string> env = {"HOME=" + home.path().string(), "XDG_DATA_HOME=" + (home.path() / "data").string(),
                                    "XDG_CONFIG_HOME=" + (home.path() / "config").string(),
                                    "TMPDIR=" + tmp.path().string(), "DISPLAY=" + display, "PATH=/usr/bin:/bin"};
    std::vector<char*> envp;
    // These pointers lead into the strings of env, so env must not change until the child has been
    // spawned. The list has to end with a null pointer.
    for (auto& entry : env) envp.push_back(entry.data());
    envp.push_back(nullptr);
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    pid_t pid = 0;
    // EXPECT and not ASSERT, because the ASSERT macros return without a value and can't be used in
    // a function that returns a map.
    EXPECT_EQ(posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    EXPECT_EQ(waitpid(pid, &status, 0), pid);
    // The host has to end by itself with code 0 once its input runs out. A crash or a death by
    // signal fails the test even if the replies were right.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    std::map<int, nlohmann::json> replies;
    std::istringstream lines(read_bytes(out));
    for (std::string line; std::getline(lines, line);) {
      auto message = nlohmann::json::parse(line);
      // Only numeric ids are collected, so a line without an id or with a textual one is passed
      // over.
      if (!message.contains("id") || !message["id"].is_number()) continue;
      replies[message["id"].get<int>()] = message;
      raw[message["id"].get<int>()] = line;
    }
    return replies;
  }

  // A folder that was never created counts as empty, so a test for "no captures" holds in both
  // cases. The set makes comparisons independent of the listing order.
  std::set<std::string> capture_names() const {
    std::set<std::string> names;
    if (!fs::exists(captures())) return names;
    for (const auto& entry : fs::directory_iterator(captures())) names.insert(entry.path().filename().string());
    return names;
  }
};

// The arguments are pasted in as raw JSON, which lets a test send a missing or wrongly typed
// value.
std::string shot(int id, const std::string& args) {
  return R"({"id":)" + std::to_string(id) + R"(,"cmd":"vision_shot","args":)" + args + "}";
}

// Built through the JSON library so that quotes or backslashes in a path are escaped.
std::string ocr(int id, const std::string& path) {
  return nlohmann::json{{"id", id}, {"cmd", "vision_ocr_file"}, {"args", {{"path", path}}}}.dump();
}


// Members are built in order and destroyed in reverse: the desktop exists before the probe is put
// on it and outlives it.
struct VisionOnProbe : ::testing::Test {
  X11Desktop desktop{1920, 1080};
  X11Probe probe{desktop};
  Headless host;
};

TEST_F(VisionOnProbe, ShotRepliesTheScaledPictureAndNamesTheFullOne) {
  auto replies = host.run(desktop.display(), {allow_screen, shot(1, R"({"hide":false})"), shot(2, R"({"hide":true})"),
                                              shot(3, "{}"), shot(4, R"({"hide":"yes"})")});
  ASSERT_TRUE(replies[1].contains("ok")) << replies[1];
  const auto& first = replies[1]["ok"];
  // The ordinary json type sorts its keys, which would hide the order they were written in. The
  // raw line is parsed again with the type that keeps it.
  const auto written = nlohmann::ordered_json::parse(host.raw[1]);
  std::vector<std::string> keys;
  for (const auto& [key, value] : written["ok"].items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"b64", "width", "height", "path"}));
  // 1920 is reduced to 1600, a factor of 5/6, and the height follows: 1080 * 5 / 6 = 900.
  EXPECT_EQ(first["width"], 1600);
  EXPECT_EQ(first["height"], 900);
  const fs::path full = first["path"].get<std::string>();
  EXPECT_EQ(full.parent_path(), host.captures());
  ASSERT_TRUE(full.filename().string().starts_with("full_"));
  // "full_" has five characters, so the rest of the name is the part both files of one capture
  // share.
  const fs::path scaled = full.parent_path() / ("scaled_" + full.filename().string().substr(5));
  EXPECT_EQ(util::base64_decode(first["b64"].get<std::string>()), read_bytes(scaled));

  // The middle of the block is sampled because it lies away from the edges, where scaling blends
  // neighbouring colours.
  const auto& block = probe.block();
  GdkPixbuf* full_picture = load_png(read_bytes(full));
  ASSERT_NE(full_picture, nullptr);
  EXPECT_EQ(gdk_pixbuf_get_width(full_picture), 1920);
  EXPECT_EQ(gdk_pixbuf_get_height(full_picture), 1080);
  EXPECT_EQ(rgb_at(full_picture, block.x + block.w / 2, block.y + block.h / 2), (std::array{173, 216, 230}));
  g_object_unref(full_picture);
  // The decoded bytes are a temporary that lasts until the end of this statement, which is enough
  // because load_png has finished reading them by then.
  GdkPixbuf* scaled_picture = load_png(*util::base64_decode(first["b64"].get<std::string>()));
  ASSERT_NE(scaled_picture, nullptr);
  // One ratio serves both axes because the scaling keeps proportions. A point at x = 600 lands on
  // 600 * 1600 / 1920 = 500.
  EXPECT_EQ(rgb_at(scaled_picture, (block.x + block.w / 2) * 1600 / 1920, (block.y + block.h / 2) * 1600 / 1920),
            (std::array{173, 216, 230}));
  g_object_unref(scaled_picture);

  ASSERT_TRUE(replies[2].contains("ok")) << replies[2];
  EXPECT_NE(replies[2]["ok"]["path"], first["path"]) << "a capture of its own";
  // Two good shots with two files each. The two calls with bad arguments must add nothing.
  EXPECT_EQ(host.capture_names().size(), 4u);
  // A missing key and a value of the wrong type are told apart in the message.
  EXPECT_EQ(replies[3]["err"], "invalid args `hide` for command `vision_shot`: command vision_shot missing required key hide");
  EXPECT_EQ(replies[4]["err"],
            "invalid args `hide` for command `vision_shot`: invalid type: string \"yes\", expected a boolean");
}

// Twenty pairs make 40 files and the shot adds two, which is 42, so the pair numbered 1000000 has
// to go. That leaves 38 old files and the two new ones; notes.txt stays and isn't counted among
// the forty.
TEST_F(VisionOnProbe, ShotKeepsTheFortyNewestFilesAndForeignOnes) {
  fs::create_directories(host.captures());
  fs::permissions(host.captures(), fs::perms::owner_all);
  std::set<std::string> older;
  // The pairs are written in rising order of their numbers, so the number and the order of writing
  // agree on which pair is the oldest.
  for (int n = 0; n < 20; ++n) {
    for (const char* kind : {"full_", "scaled_"}) {
      const std::string name = kind + std::to_string(1'000'000 + n) + ".png";
      std::ofstream(host.captures() / name) << "old";
      if (n > 0) older.insert(name);
    }
  }
  std::ofstream(host.captures() / "notes.txt") << "mine";
  auto replies = host.run(desktop.display(), {allow_screen, shot(1, R"({"hide":false})")});
  ASSERT_TRUE(replies[1].contains("ok")) << replies[1];
  const auto full = fs::path(replies[1]["ok"]["path"].get<std::string>()).filename().string();
  auto expected = older;
  expected.insert({"notes.txt", full, "scaled_" + full.substr(5)});
  EXPECT_EQ(host.capture_names(), expected);
}

TEST_F(VisionOnProbe, ShotWithoutPermissionCapturesNothing) {
  // The home folder is new and nothing is saved first, so this also pins the permission as off by
  // default.
  auto replies = host.run(desktop.display(), {shot(1, R"({"hide":true})")});
  EXPECT_EQ(replies[1]["err"], screen_not_allowed);
  EXPECT_TRUE(host.capture_names().empty());
}

TEST_F(VisionOnProbe, OcrFileReadsEachRowAsOneLineFromAnAwkwardPath) {
  // A capture first, then its full picture copied to a path that needs care.
  auto replies = host.run(desktop.display(), {allow_screen, shot(1, R"({"hide":false})")});
  ASSERT_TRUE(replies[1].contains("ok")) << replies[1];
  // Spaces, an apostrophe and Cyrillic letters would each upset a path that was split, quoted or
  // re-encoded on its way to the text reader.
  const fs::path awkward = host.tmp.path() / "Снимок экрана l'écran 1.png";
  fs::copy_file(replies[1]["ok"]["path"].get<std::string>(), awkward);

  // A plain white picture holds no words, and the expected reply is an empty text, not an error.
  GdkPixbuf* blank = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 800, 600);
  gdk_pixbuf_fill(blank, 0xffffffff);
  const fs::path blank_path = host.tmp.path() / "blank.png";
  ASSERT_TRUE(gdk_pixbuf_save(blank, blank_path.c_str(), "png", nullptr, nullptr));
  g_object_unref(blank);
  // An ordinary open of a pipe without a writer blocks, so the host has to notice the file's kind
  // first. Otherwise it would hang, and run() with it.
  const fs::path pipe = host.tmp.path() / "pipe.png";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  std::ofstream(host.tmp.path() / "text.png") << "no picture at all";

  // The capture's path is known only from the first run's reply, hence a second run on the same
  // folders.
  replies = host.run(desktop.display(), {ocr(1, awkward.string()), ocr(2, blank_path.string()),
                                         ocr(3, (host.tmp.path() / "missing.png").string()), ocr(4, pipe.string()),
                                         ocr(5, (host.tmp.path() / "text.png").string())});
  std::string expected;
  for (const auto& row : probe.rows()) {
    std::string line;
    // Words are joined by one space and rows by one newline, with none at the end: rows {A, B} and
    // {C} give "A B\nC".
    for (const auto& word : row) line += (line.empty() ? "" : " ") + word.text;
    expected += (expected.empty() ? "" : "\n") + line;
  }
  EXPECT_EQ(replies[1]["ok"], expected);
  EXPECT_EQ(replies[2]["ok"], "");
  EXPECT_EQ(replies[3]["err"], "Нет такого файла или папки (os error 2)");
  EXPECT_EQ(replies[4]["err"], "Это не обычный файл");
  EXPECT_EQ(replies[5]["err"], "OCR: файл не является изображением");
}

TEST(VisionOnOtherScreens, ShotScalesWideScreensAndKeepsNarrowOnes) {
  struct Case {
    int width, height, scaled_width, scaled_height;
  };
  // 2560 is above the 1600 limit and shrinks by 1.6, so 1440 becomes 900. 1280 is below it and
  // isn't enlarged, though a scaled file is still written at the original size.
  for (const auto& c : {Case{2560, 1440, 1600, 900}, Case{1280, 720, 1280, 720}}) {
    X11Desktop desktop(c.width, c.height);
    Headless host;
    auto replies = host.run(desktop.display(), {allow_screen, shot(1, R"({"hide":false})")});
    ASSERT_TRUE(replies[1].contains("ok")) << replies[1];
    const auto& reply = replies[1]["ok"];
    EXPECT_EQ(reply["width"], c.scaled_width);
    EXPECT_EQ(reply["height"], c.scaled_height);
    int width = 0, height = 0;
    // Reads the size the file itself declares, so the reply's numbers are checked against what is
    // on disk.
    gdk_pixbuf_get_file_info(reply["path"].get<std::string>().c_str(), &width, &height);
    EXPECT_EQ(std::pair(width, height), std::pair(c.width, c.height));
    const auto full = fs::path(reply["path"].get<std::string>());
    const auto scaled = full.parent_path() / ("scaled_" + full.filename().string().substr(5));
    gdk_pixbuf_get_file_info(scaled.c_str(), &width, &height);
    EXPECT_EQ(std::pair(width, height), std::pair(c.scaled_width, c.scaled_height));
  }
}

}  // namespace
