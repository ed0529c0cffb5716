/*
 * Feeds model list replies through parsing and writing, then compares the resulting text.
 * Comparing strings instead of parsed values also pins the order of members and records.
 */
#include "ollama/model_info.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

using norvala::ollama::model_infos_from_tags;
using norvala::ollama::write_model_infos;

std::string list_reply(const char* body) {
  return write_model_infos(model_infos_from_tags(nlohmann::json::parse(body)));
}

TEST(ModelList, RecordsKeepTheServersOrderAndTheirMemberOrder) {
  // The nested details are flattened, "quantization_level" becomes "quantization", and "model" and
  // "digest" are dropped. The first size, 2,497,293,918, is above the signed 32-bit maximum of
  // 2,147,483,647, so it needs a wider type.
  EXPECT_EQ(
      list_reply(R"({"models":[)"
                 R"({"name":"qwen3:4b","model":"qwen3:4b","size":2497293918,"digest":"d",)"
                 R"("modified_at":"2025-05-01T10:00:00.1+03:00",)"
                 R"("details":{"family":"qwen3","parameter_size":"4.0B","quantization_level":"Q4_K_M"}},)"
                 R"({"name":"bge-m3:latest","size":1,"modified_at":"t","details":{"family":"bert"}}]})"),
      R"([{"name":"qwen3:4b","size":2497293918,"family":"qwen3","parameter_size":"4.0B",)"
      R"("quantization":"Q4_K_M","modified_at":"2025-05-01T10:00:00.1+03:00"},)"
      R"({"name":"bge-m3:latest","size":1,"family":"bert","parameter_size":"","quantization":"",)"
      R"("modified_at":"t"}])");
}

TEST(ModelList, MisshapenMembersTakeTheirFallbacks) {
  // Four entries go in and four records come out: a bad entry is never skipped, not even the bare
  // 5. The sizes "123", 1.5 and -3 all become 0, and a text member of another type becomes an
  // empty string.
  EXPECT_EQ(list_reply(R"({"models":[{"name":"a","size":"123","modified_at":"t"},)"
                       R"({"name":7,"size":1.5,"details":null},{"size":-3,"details":{"family":2}},5]})"),
            R"([{"name":"a","size":0,"family":"","parameter_size":"","quantization":"","modified_at":"t"},)"
            R"({"name":"","size":0,"family":"","parameter_size":"","quantization":"","modified_at":""},)"
            R"({"name":"","size":0,"family":"","parameter_size":"","quantization":"","modified_at":""},)"
            R"({"name":"","size":0,"family":"","parameter_size":"","quantization":"","modified_at":""}])");
}

TEST(ModelList, AnythingButAModelsArrayIsAnEmptyList) {
  // Each body is valid JSON, so it is the shape and not a parse error that leads to the empty
  // list.
  for (const char* body : {R"({"models":[]})", "{}", R"({"models":null})", R"({"models":{}})", "[]", "3"}) {
    EXPECT_EQ(list_reply(body), "[]") << body;
  }
}

}  // namespace
