// Highlighting and translating the screen's text through the real windowless host, on a private
// X desktop showing the test client, with the fake model server answering.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "build_paths.hpp"
#include "support/fake_model_server.hpp"
#include "support/headless_session.hpp"
#include "support/temp_dir.hpp"
#include "support/x11_desktop.hpp"
#include "support/x11_probe.hpp"

namespace {

using namespace norvala;
using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;
using norvala::testing::FakeModelServer;
using norvala::testing::HeadlessSession;
using norvala::testing::ProbeBox;
using norvala::testing::Reply;
using norvala::testing::TempDir;
using norvala::testing::X11Desktop;
using norvala::testing::X11Probe;

// Both vision commands must give this same text, word for word.
const std::string kRefusal =
    "Захват экрана выключен. Разрешите его: Настройки → Конфиденциальность → «Захват экрана».";

// Runs the headless program on the given desktop with its own folder and its own fake model
// server, and passes commands to it. The server and the folder are declared before the session, so
// they exist when it starts and outlast it.
class ScreenVisionHost {
 public:
  ScreenVisionHost(const X11Desktop& desktop, bool allow_screen = true)
      : m_host(std::make_unique<HeadlessSession>(NORVALA_BINARY_DIR "/src/norvala-headless", m_temp.path(),
                                                 std::vector<std::string>{"DISPLAY=" + desktop.display()})) {
    // The model is offered before the settings name it as the default, and the settings carry the
    // server's address, so later chat requests reach the fake server.
    server.set_models({{.name = "m"}});
    call("save_settings",
         {{"value", {{"ollama_url", server.url()}, {"allow_screen", allow_screen}, {"default_model", "m"}}}});
    // Throws away what the setup raised, so that events() later holds only what the test's own
    // commands caused.
    m_host->take_events();
  }

  // Gives each command a fresh id and returns the whole reply, with the result under "ok" or the
  // error text under "err". A missing reply fails the expectation and yields null, so the test
  // goes on to its own checks.
  Json call(std::string_view cmd, const Json& args) {
    const auto reply = m_host->call(++m_id, cmd, args);
    EXPECT_TRUE(reply) << cmd;
    return reply.value_or(Json());
  }

  // Takes the events away as well: a second call returns only those raised since the first, which
  // lets a test look at one command at a time.
  std::vector<Json> events() { return m_host->take_events(); }

  FakeModelServer server;

 private:
  TempDir m_temp;
  std::unique_ptr<HeadlessSession> m_host;
  int m_id = 0;
};

bool within(int value, int expected, int slack) {
  return value >= expected - slack && value <= expected + slack;
}

// The box of a run of the probe's words on one row.
ProbeBox words_box(const X11Probe& probe, int row) {
  // Starts with the corner far beyond the desktops used here, so the first word replaces it, and
  // with right and bottom at 0. The row must hold a word, or the width and height come out
  // negative.
  ProbeBox box{1 << 20, 1 << 20, 0, 0};
  int right = 0, bottom = 0;
  for (const auto& word : probe.words()) {
    if (word.row != row) continue;
    box.x = std::min(box.x, word.box.x);
    box.y = std::min(box.y, word.box.y);
    right = std::max(right, word.box.x + word.box.w);
    bottom = std::max(bottom, word.box.y + word.box.h);
  }
  box.w = right - box.x;
  box.h = bottom - box.y;
  return box;
}

// Recognition need not hit the ink to the pixel. The corner may be off by 4 and the size by 8,
// since two opposite edges may each be off by 4.
void expect_near(const Json& match, const ProbeBox& ink, const std::string& what) {
  EXPECT_TRUE(within(match["x"], ink.x, 4) && within(match["y"], ink.y, 4) && within(match["w"], ink.w, 8) &&
              within(match["h"], ink.h, 8))
      << what << ": " << match << " ink " << ink.x << "," << ink.y << " " << ink.w << "x" << ink.h;
}

// The one overlay drawing among the events.
OrderedJson the_drawing(const std::vector<Json>& events) {
  std::vector<Json> drawings;
  for (const auto& event : events) {
    if (event["event"] == "overlay-draw") drawings.push_back(event);
  }
  EXPECT_EQ(drawings.size(), 1u);
  // The expectation above does not stop the function, so it must leave before reading the first
  // entry of an empty list.
  if (drawings.empty()) return nullptr;
  EXPECT_EQ(drawings[0]["target"], "overlay");
  return OrderedJson::parse(drawings[0]["payload"].dump());
}

TEST(ScreenVision, HighlightFindsAWordWithoutTheModel) {
  // Each size gets a desktop, probe and session of its own; the match is expected in that
  // desktop's own pixels, not in those of a scaled picture.
  for (const auto& [width, height] : std::vector<std::pair<int, int>>{{1920, 1080}, {2560, 1440}}) {
    X11Desktop desktop(width, height);
    X11Probe probe(desktop);
    ScreenVisionHost host(desktop);
    const auto reply = host.call("vision_highlight", {{"query", "Settings"}});
    ASSERT_TRUE(reply.contains("ok")) << reply;
    ASSERT_GE(reply["ok"].size(), 1u) << reply;
    const auto& match = reply["ok"][0];
    // The match carries the query in its normalised, lower-case form, not the word as drawn.
    EXPECT_EQ(match["t"], "settings");
    const auto settings_word =
        std::ranges::find_if(probe.words(), [](const auto& w) { return w.text == "Settings"; });
    ASSERT_NE(settings_word, probe.words().end());
    expect_near(match, settings_word->box, "full-size pixels at " + std::to_string(width));
    EXPECT_TRUE(host.server.http().requests_to("POST", "/api/chat").empty());

    const auto drawing = the_drawing(host.events());
    EXPECT_EQ(drawing["mode"], "highlight");
    EXPECT_EQ(drawing["ttl"], 6000);
    ASSERT_EQ(drawing["items"].size(), reply["ok"].size());
    // The frame lies 4 pixels outside the match on each side, so a match at x 100 with width 50 is
    // drawn at 96 with width 58. Going through text turns the item into the plain Json type, whose
    // comparison ignores key order.
    EXPECT_EQ(Json::parse(drawing["items"][0].dump()), (Json{{"x", match["x"].get<int>() - 4},
                                                             {"y", match["y"].get<int>() - 4},
                                                             {"w", match["w"].get<int>() + 8},
                                                             {"h", match["h"].get<int>() + 8},
                                                             {"label", match["t"]},
                                                             {"text", ""}}));
  }
}

class ScreenVisionOnProbe : public ::testing::Test {
 protected:
  X11Desktop desktop{1920, 1080};
  X11Probe probe{desktop};
};

TEST_F(ScreenVisionOnProbe, HighlightPutsAWholeLineFirst) {
  ScreenVisionHost host(desktop);
  // Case, punctuation and extra spaces drop out, which makes the query equal to the whole first
  // line and not just to a run inside it.
  const auto reply = host.call("vision_highlight", {{"query", "  open, FILE settings! "}});
  ASSERT_TRUE(reply.contains("ok")) << reply;
  ASSERT_FALSE(reply["ok"].empty());
  expect_near(reply["ok"][0], words_box(probe, 0), "the whole first row");
  EXPECT_TRUE(host.server.http().requests_to("POST", "/api/chat").empty());
}

TEST_F(ScreenVisionOnProbe, HighlightAsksTheDefaultModelWhenNothingMatches) {
  ScreenVisionHost host(desktop);
  // The number is picked out of the sentence; the word NONE after it does not empty the result.
  host.server.http().reply("POST", "/api/chat",
                           Reply::json(200, R"({"message":{"content":"Строка 1, потом NONE"}})"));
  const auto reply = host.call("vision_highlight", {{"query", "меню редактирования"}});
  ASSERT_TRUE(reply.contains("ok")) << reply;
  ASSERT_EQ(reply["ok"].size(), 1u) << reply;
  EXPECT_EQ(reply["ok"][0]["t"], "Файл Правка Справка");
  expect_near(reply["ok"][0], words_box(probe, 1), "the named line");

  const auto bodies = host.server.bodies("POST", "/api/chat");
  ASSERT_EQ(bodies.size(), 1u);
  EXPECT_EQ(bodies[0]["model"], "m");
  EXPECT_EQ(bodies[0]["stream"], false);
  EXPECT_EQ(bodies[0]["messages"][0],
            (Json{{"role", "system"}, {"content", "Ты помогаешь найти элементы интерфейса."}}));
  const auto& user = bodies[0]["messages"][1];
  EXPECT_FALSE(user.contains("images"));
  const std::string prompt = user["content"];
  EXPECT_TRUE(
      prompt.starts_with("Элементы интерфейса на экране (номер: текст):\n0: Open File Settings\n"
                         "1: Файл Правка Справка\n2: Quick brown fox jumps\n"))
      << prompt;
  EXPECT_TRUE(prompt.ends_with(
      "\nКакие номера лучше всего соответствуют запросу пользователя: «меню редактирования»? "
      "Ответь только номерами через запятую (не больше 3) или словом NONE."))
      << prompt;
  const auto drawing = the_drawing(host.events());
  ASSERT_EQ(drawing["items"].size(), 1u);
  EXPECT_EQ(drawing["items"][0]["label"], "Файл Правка Справка");

  // A number past the lines uses up one of the three; a number twice gives its line twice.
  host.server.http().reply("POST", "/api/chat",
                           Reply::json(200, R"({"message":{"content":"3, 999, 3, 0"}})"));
  const auto twice = host.call("vision_highlight", {{"query", "меню редактирования"}});
  ASSERT_EQ(twice["ok"].size(), 2u) << twice;
  EXPECT_EQ(twice["ok"][0], twice["ok"][1]);
  EXPECT_EQ(twice["ok"][0]["t"], "Распознавание текста экрана");
  EXPECT_EQ(the_drawing(host.events())["items"].size(), 2u);

  host.server.http().reply("POST", "/api/chat", Reply::json(200, R"({"message":{"content":"NONE"}})"));
  EXPECT_EQ(host.call("vision_highlight", {{"query", "меню редактирования"}})["ok"], Json::array());
  EXPECT_EQ(the_drawing(host.events())["items"], OrderedJson::array()) << "an empty highlight is still drawn";
}

TEST_F(ScreenVisionOnProbe, TranslationLaysEachAnswerOnItsLine) {
  ScreenVisionHost host(desktop);
  host.server.http().reply(
      "POST", "/api/chat",
      Reply::json(200, Json{{"message",
                             {{"content",
                               "0\tВідкрити Файл Налаштування\r\n1. Файл Редагування Довідка\r\n"
                               "3 Розпізнавання тексту екрана\nбез номера\n999\tзайве"}}}}
                           .dump()));
  const auto reply = host.call("vision_translate_overlay", {{"target", "Ukrainian"}});
  // The reply is the number of translations laid out, not the items themselves.
  ASSERT_EQ(reply["ok"], 3) << reply;

  const auto bodies = host.server.bodies("POST", "/api/chat");
  ASSERT_EQ(bodies.size(), 1u);
  EXPECT_EQ(
      bodies[0]["messages"][0]["content"],
      "Translate each line into Ukrainian. Input lines are formatted as `index<TAB>text`. Output exactly one "
      "line per input line in the same format `index<TAB>translation`, nothing else. Keep it short.");
  EXPECT_EQ(bodies[0]["messages"][1]["content"],
            "0\tOpen File Settings\n1\tФайл Правка Справка\n2\tQuick brown fox jumps\n"
            "3\tРаспознавание текста экрана\n");

  const auto drawing = the_drawing(host.events());
  EXPECT_EQ(drawing["mode"], "translate");
  EXPECT_EQ(drawing["ttl"], 0);
  ASSERT_EQ(drawing["items"].size(), 3u);
  // Each text is paired with its row on the screen, because item and row numbers part after the
  // gap: the third item belongs on row 3.
  const std::vector<std::pair<int, std::string>> expected = {
      {0, "Відкрити Файл Налаштування"}, {1, "Файл Редагування Довідка"}, {3, "Розпізнавання тексту екрана"}};
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const auto item = Json::parse(drawing["items"][i].dump());
    EXPECT_EQ(item["text"], expected[i].second);
    EXPECT_EQ(item["label"], "");
    expect_near(item, words_box(probe, expected[i].first), expected[i].second);
  }

  EXPECT_EQ(host.call("overlay_hide", Json::object())["ok"], nullptr);
  // The translation's drawing was already taken above, so the clearing one must be the only one
  // left.
  const auto cleared = the_drawing(host.events());
  EXPECT_EQ(cleared["mode"], "clear");
}

TEST_F(ScreenVisionOnProbe, WithoutPermissionNothingIsCapturedDrawnOrAsked) {
  ScreenVisionHost host(desktop, false);
  EXPECT_EQ(host.call("vision_highlight", {{"query", "Settings"}})["err"], kRefusal);
  EXPECT_EQ(host.call("vision_translate_overlay", {{"target", "English"}})["err"], kRefusal);
  // Setup events were dropped in the constructor, so an empty list means the two refused commands
  // raised none. The server has seen no request at all, not even while the settings were saved.
  EXPECT_TRUE(host.events().empty());
  EXPECT_TRUE(host.server.http().requests().empty());
}

}  // namespace
