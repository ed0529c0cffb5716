#include "db/dataset_export.hpp"

#include <nlohmann/json.hpp>

#include "util/files.hpp"
#include "util/json_text.hpp"

namespace norvala::db {

namespace {

// Keys come out in byte order, so each turn reads "content" before "role".
std::string dataset_line(std::string question, std::string answer) {
  nlohmann::json user = nlohmann::json::object();
  user["role"] = "user";
  user["content"] = std::move(question);
  nlohmann::json assistant = nlohmann::json::object();
  assistant["role"] = "assistant";
  assistant["content"] = std::move(answer);
  nlohmann::json line = nlohmann::json::object();
  line["messages"] = nlohmann::json::array({std::move(user), std::move(assistant)});
  return util::json_text(line) + '\n';
}

}  // namespace

Result<Dataset> build_dataset(Connection& connection) {
  auto statement = NORVALA_TRY(connection.prepare(
      "SELECT question,answer FROM feedback WHERE rating>0 AND question<>'' AND answer<>''"));
  Dataset dataset;
  for (;;) {
    // A failing step is an error of the whole export, never a silently shorter file.
    auto more = NORVALA_TRY(statement.step());
    if (!more) return dataset;
    auto question = statement.text(0);
    auto answer = statement.text(1);
    if (!question || !answer) continue;
    dataset.text += dataset_line(std::move(*question), std::move(*answer));
    ++dataset.lines;
  }
}

Result<std::size_t> export_dataset(Connection& connection, const std::filesystem::path& path,
                                   const std::filesystem::path& data_dir) {
  const Dataset dataset = NORVALA_TRY(build_dataset(connection));
  NORVALA_TRY_VOID(util::write_file_outside(path, dataset.text, data_dir));
  return dataset.lines;
}

}  // namespace norvala::db
