// The errors a user meets when a file is missing, a model answers no JSON or a policy carries a
// damaged signature, through the real host: the interface language's own words, no library tags.
#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "support/fake_model_server.hpp"
#include "unit/cloud/cloud_host_test.hpp"

namespace norvala::app {
namespace {

using Json = nlohmann::json;
using testing::Reply;

// Adds two small builders to the cloud host fixture, which supplies the temp folder, the local
// model server and the call helpers.
class ErrorTexts : public testing::CloudHostTest {
 protected:
  // Nothing here creates the file, so opening it fails with ENOENT, the os error 2 in the expected
  // texts.
  std::string missing(const char* name) const { return (temp.path() / name).string(); }
  // The part of a chat reply that holds the model's text, as /api/chat nests it.
  static Json chat_content(std::string_view content) { return Json{{"message", {{"content", content}}}}; }
};

TEST_F(ErrorTexts, EachFailureReadsInRussianWithoutALibraryTag) {
  local.set_models({{.name = "qwen3:4b"}});
  const std::string digits(128, 'z');
  struct Case {
    const char* label;
    std::string command;
    Json args;
    std::string chat_body;
    std::string error;
  };
  // The column tells where parsing stopped. The first model text is wrong from its first
  // character, column 1; the second is 8 characters long and breaks off before a value, so the
  // column is 9, one past its end.
  const Case cases[] = {
      {"image file", "read_image_file", {{"path", missing("missing.png")}}, "",
       "Нет такого файла или папки (os error 2)"},
      {"picture to read", "vision_ocr_file", {{"path", missing("missing.png")}}, "",
       "Нет такого файла или папки (os error 2)"},
      {"model file", "ollama_import_gguf", {{"path", missing("missing.gguf")}, {"name", "m"}}, "",
       "Нет такого файла или папки (os error 2)"},
      {"an answer that is no JSON", "ai_json", {{"model", "qwen3:4b"}, {"system", "s"}, {"prompt", "p"}},
       chat_content("сцена: куб").dump(), "JSON: Неверный JSON в строке 1, столбце 1"},
      {"an answer cut short", "ai_json", {{"model", "qwen3:4b"}, {"system", "s"}, {"prompt", "p"}},
       chat_content(R"({"mesh":)").dump(), "JSON: JSON оборван в строке 1, столбце 9"},
      {"signature of letters", "policy_apply", {{"signed", {{"payload", "{}"}, {"signature", digits}}}}, "",
       "Повреждённая подпись"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Only the ai_json cases carry a body; the others need no reply from the model.
    if (!c.chat_body.empty()) local.http().reply("POST", "/api/chat", Reply::json(200, c.chat_body));
    const std::string error = error_of(call(c.command, c.args));
    EXPECT_EQ(error, c.error);
    // The prefix nlohmann puts in front of its own messages.
    EXPECT_EQ(error.find("json.exception"), std::string::npos);
  }
}

TEST_F(ErrorTexts, TheSystemTextFollowsTheInterfaceLanguage) {
  const Json args = {{"path", missing("missing.png")}};
  const std::pair<const char*, const char*> languages[] = {
      {"uk", "Немає такого файлу або папки (os error 2)"},
      {"en", "No such file or directory (os error 2)"},
      {"ru", "Нет такого файла или папки (os error 2)"},
  };
  for (const auto& [language, text] : languages) {
    // Saved between calls on the same running host, so the language has to be looked up afresh for
    // each error, not once at start.
    save_settings({{"language", language}});
    EXPECT_EQ(error_of(call("read_image_file", args)), text) << language;
  }
}

}  // namespace
}  // namespace norvala::app
