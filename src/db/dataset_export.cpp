#include "db/dataset_export.hpp"

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>

#include <string_view>

#include <nlohmann/json.hpp>

#include "util/os_error.hpp"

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
  std::string text = line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  text += '\n';
  return text;
}

Status write_file(const std::filesystem::path& path, std::string_view text) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return fail(util::os_error_text(errno));
  while (!text.empty()) {
    const ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) {
      const int code = errno;
      ::close(fd);
      return fail(util::os_error_text(code));
    }
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  if (::close(fd) != 0) return fail(util::os_error_text(errno));
  return {};
}

}  // namespace

Result<Dataset> build_dataset(Connection& connection) {
  auto statement = connection.prepare(
      "SELECT question,answer FROM feedback WHERE rating>0 AND question<>'' AND answer<>''");
  if (!statement) return fail(std::move(statement.error()));
  Dataset dataset;
  for (;;) {
    // A failing step is an error of the whole export, never a silently shorter file.
    auto more = statement->step();
    if (!more) return fail(std::move(more.error()));
    if (!*more) return dataset;
    auto question = statement->text(0);
    auto answer = statement->text(1);
    if (!question || !answer) continue;
    dataset.text += dataset_line(std::move(*question), std::move(*answer));
    ++dataset.lines;
  }
}

Result<std::size_t> export_dataset(Connection& connection, const std::filesystem::path& path) {
  auto dataset = build_dataset(connection);
  if (!dataset) return fail(std::move(dataset.error()));
  if (auto ok = write_file(path, dataset->text); !ok) return fail(std::move(ok.error()));
  return dataset->lines;
}

}  // namespace norvala::db
