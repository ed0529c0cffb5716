/*
 * Answers the HTTP routes of a local model server from state that a test sets. Each route handler
 * registered in the constructor reads or changes that state under m_mutex and returns a Reply,
 * either one whole body or NDJSON lines cut into chunks. Chat and generate share answer_model,
 * which picks the next scripted answer and renders it with the ndjson builders. The setters and
 * load_script write the same state, so a test can change it while requests are being served. Pull
 * and create add to the model list that tags, show and embed read, and create accepts only blobs
 * that were uploaded or added before.
 */
#include "support/fake_model_server.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <functional>
#include <utility>

#include <fmt/format.h>

#include "support/file_bytes.hpp"

namespace norvala::testing {
namespace {

using Ordered = nlohmann::ordered_json;

// Fixed, not read from the clock, so that the same script gives the same bytes on every run.
constexpr std::string_view kCreatedAt = "2025-05-01T10:00:00.000000000Z";
constexpr std::size_t kEmbeddingSize = 32;

// An indent of -1 keeps the JSON on one line, which the NDJSON streams depend on. The replace
// handler turns invalid UTF-8 into U+FFFD, where the default handler would throw in the middle of
// an answer.
std::string write(const Ordered& value) {
  return value.dump(-1, ' ', false, Ordered::error_handler_t::replace);
}

std::string line_of(const Ordered& value) { return write(value) + '\n'; }

// The "thinking" member is left out when empty, while "content" is sent even as an empty string.
Ordered message_of(std::string_view content, std::string_view thinking) {
  Ordered message;
  message["role"] = "assistant";
  message["content"] = content;
  if (!thinking.empty()) message["thinking"] = thinking;
  return message;
}

// Durations are in nanoseconds: a model load of 1 ms and 1 ms for each prompt token. With an
// eval_duration of 40,000,000 the total comes to 41,000,000.
void add_counts(Ordered& line, std::uint64_t eval_count, std::uint64_t eval_duration,
                std::uint64_t prompt_eval_count) {
  line["done_reason"] = "stop";
  line["done"] = true;
  line["total_duration"] = eval_duration + 1'000'000;
  line["load_duration"] = 1'000'000;
  line["prompt_eval_count"] = prompt_eval_count;
  line["prompt_eval_duration"] = prompt_eval_count * 1'000'000;
  line["eval_count"] = eval_count;
  line["eval_duration"] = eval_duration;
}

// A body that is not an object, a missing member and a member of another type all give the empty
// string, so callers need no checks of their own.
std::string text_member(const nlohmann::json& body, const char* key) {
  if (!body.is_object()) return {};
  const auto it = body.find(key);
  return it != body.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The server streams unless the request says "stream": false.
bool wants_stream(const nlohmann::json& body) {
  if (!body.is_object()) return true;
  const auto it = body.find("stream");
  // Nothing but the boolean false turns streaming off; "stream": 0 or "stream": "false" still
  // streams.
  return it == body.end() || !(it->is_boolean() && !it->get<bool>());
}

std::string joined(const std::vector<std::string>& pieces) {
  std::string text;
  for (const auto& piece : pieces) text += piece;
  return text;
}

// Builds 64 hex digits, the length of a SHA-256, from one hash of the name: four words, each mixed
// with a different multiple of the constant and padded to 16 digits. Equal names give equal
// digests within a run, so tags and pull agree on a model; std::hash promises nothing across runs.
std::string digest_of(std::string_view name) {
  const auto hash = std::hash<std::string_view>{}(name);
  std::string digest;
  for (int i = 0; i < 4; ++i) digest += fmt::format("{:016x}", hash ^ (0x9e3779b97f4a7c15ULL * (i + 1)));
  return digest;
}

Reply error_reply(int status, std::string_view message) {
  Ordered body;
  body["error"] = message;
  return Reply::json(status, write(body));
}

// With exceptions off, bad JSON comes back as a discarded value. That value is not an object, so
// the handlers test is_object() before they look up a member.
nlohmann::json parse_body(const ReceivedRequest& request) {
  return nlohmann::json::parse(request.body, nullptr, false);
}

}  // namespace

namespace ndjson {

std::string chat_line(std::string_view content, std::string_view thinking, std::string_view model) {
  Ordered line;
  line["model"] = model;
  line["created_at"] = kCreatedAt;
  line["message"] = message_of(content, thinking);
  line["done"] = false;
  return line_of(line);
}

std::string chat_tool_calls_line(const nlohmann::json& tool_calls, std::string_view model) {
  Ordered line;
  line["model"] = model;
  line["created_at"] = kCreatedAt;
  auto message = message_of("", "");
  // Goes through text to turn the plain json value into the ordered type of the message. Members
  // inside the calls keep the sorted order of the plain type.
  message["tool_calls"] = Ordered::parse(tool_calls.dump());
  line["message"] = std::move(message);
  line["done"] = false;
  return line_of(line);
}

// The closing line of a chat stream still carries a message, with empty content; add_counts sets
// "done" to true.
std::string chat_done_line(std::uint64_t eval_count, std::uint64_t eval_duration,
                           std::uint64_t prompt_eval_count, std::string_view model) {
  Ordered line;
  line["model"] = model;
  line["created_at"] = kCreatedAt;
  line["message"] = message_of("", "");
  add_counts(line, eval_count, eval_duration, prompt_eval_count);
  return line_of(line);
}

std::string generate_line(std::string_view response, std::string_view thinking, std::string_view model) {
  Ordered line;
  line["model"] = model;
  line["created_at"] = kCreatedAt;
  line["response"] = response;
  if (!thinking.empty()) line["thinking"] = thinking;
  line["done"] = false;
  return line_of(line);
}

std::string generate_done_line(std::uint64_t eval_count, std::uint64_t eval_duration,
                               std::uint64_t prompt_eval_count, std::string_view model) {
  Ordered line;
  line["model"] = model;
  line["created_at"] = kCreatedAt;
  line["response"] = "";
  add_counts(line, eval_count, eval_duration, prompt_eval_count);
  return line_of(line);
}

std::string error_line(std::string_view error) {
  Ordered line;
  line["error"] = error;
  return line_of(line);
}

std::string deep_tool_call_line(std::string_view name, std::size_t depth, std::string_view model) {
  // The quotes belong to the searched text, so they go too and the brackets land as an array, not
  // inside a string. The words must stay the same as those in the call below.
  constexpr std::string_view kPlaceholder = R"("arguments go here")";
  // The outermost braces make an array holding one call object, the shape that "tool_calls" has in
  // a message.
  const nlohmann::json calls = {{{"function", {{"name", name}, {"arguments", "arguments go here"}}}}};
  std::string line = chat_tool_calls_line(calls, model);
  line.replace(line.find(kPlaceholder), kPlaceholder.size(), std::string(depth, '[') + std::string(depth, ']'));
  return line;
}

}  // namespace ndjson

// Gives one chunk more than there are offsets: "abcdef" at 2 and 4 becomes "ab", "cd" and "ef". An
// offset equal to the body's size leaves an empty last chunk, and one beyond it makes the last
// substr throw std::out_of_range. Descending offsets would wrap the unsigned subtraction.
std::vector<Chunk> chunks_at(std::string_view body, const std::vector<std::size_t>& offsets,
                             std::chrono::milliseconds pause) {
  std::vector<Chunk> chunks;
  std::size_t start = 0;
  for (const auto offset : offsets) {
    chunks.push_back({.data = std::string(body.substr(start, offset - start)),
                      .pause_before = chunks.empty() ? std::chrono::milliseconds{} : pause});
    start = offset;
  }
  chunks.push_back({.data = std::string(body.substr(start)),
                    .pause_before = chunks.empty() ? std::chrono::milliseconds{} : pause});
  return chunks;
}

std::vector<Chunk> chunks_of_lines(const std::vector<std::string>& lines, std::size_t lines_per_chunk,
                                   std::chrono::milliseconds pause) {
  std::vector<Chunk> chunks;
  // Five lines at two a chunk give chunks of 2, 2 and 1. For 0 the step is the number of lines;
  // that is 0 as well when there are none, but then the loop below never starts.
  const std::size_t per_chunk = lines_per_chunk == 0 ? lines.size() : lines_per_chunk;
  for (std::size_t i = 0; i < lines.size(); i += per_chunk) {
    Chunk chunk{.pause_before = chunks.empty() ? std::chrono::milliseconds{} : pause};
    for (std::size_t j = i; j < std::min(i + per_chunk, lines.size()); ++j) chunk.data += lines[j];
    chunks.push_back(std::move(chunk));
  }
  return chunks;
}

// The routes capture this and run on the threads of m_http, so those that touch the state directly
// take m_mutex first.
FakeModelServer::FakeModelServer() {
  m_http.on("GET", "/api/version", [this](const ReceivedRequest&) {
    std::lock_guard lock(m_mutex);
    Ordered body;
    body["version"] = m_version;
    return Reply::json(200, write(body));
  });
  m_http.on("GET", "/api/tags", [this](const ReceivedRequest&) {
    std::lock_guard lock(m_mutex);
    auto list = Ordered::array();
    for (const auto& model : m_models) {
      Ordered details;
      details["parent_model"] = "";
      details["format"] = "gguf";
      details["family"] = model.family;
      details["families"] = Ordered::array({model.family});
      details["parameter_size"] = model.parameter_size;
      details["quantization_level"] = model.quantization_level;
      Ordered entry;
      entry["name"] = model.name;
      entry["model"] = model.name;
      entry["modified_at"] = model.modified_at;
      entry["size"] = model.size;
      entry["digest"] = digest_of(model.name);
      entry["details"] = std::move(details);
      list.push_back(std::move(entry));
    }
    Ordered body;
    body["models"] = std::move(list);
    return Reply::json(200, write(body));
  });
  m_http.on("GET", "/api/ps", [this](const ReceivedRequest&) {
    std::lock_guard lock(m_mutex);
    return Reply::json(200, m_ps.dump());
  });
  // These lambdas do not lock, because the methods they call take m_mutex themselves and a
  // std::mutex cannot be locked twice by one thread.
  m_http.on("POST", "/api/show", [this](const ReceivedRequest& request) { return show(request); });
  m_http.on("POST", "/api/embed", [this](const ReceivedRequest& request) { return embed(request); });
  m_http.on("POST", "/api/chat",
            [this](const ReceivedRequest& request) { return answer_model(Api::chat, request); });
  m_http.on("POST", "/api/generate",
            [this](const ReceivedRequest& request) { return answer_model(Api::generate, request); });
  m_http.on("POST", "/api/pull", [this](const ReceivedRequest& request) { return pull(request); });
  m_http.on("POST", "/fake/open-pulls", [this](const ReceivedRequest&) {
    open_pulls();
    return Reply::text(200, "");
  });
  m_http.on("DELETE", "/api/delete", [this](const ReceivedRequest& request) { return remove(request); });
  m_http.on("POST", "/api/create", [this](const ReceivedRequest& request) { return create(request); });
  // Blob paths carry the digest, so they cannot be routes of their own.
  m_http.on_unrouted([this](const ReceivedRequest& request) { return blob(request); });
}

void FakeModelServer::hold_pulls() {
  std::lock_guard lock(m_mutex);
  // An existing gate is kept: pulls may already be waiting at it, and a new one in its place would
  // leave open_pulls nothing to release them with.
  if (!m_pull_gate) m_pull_gate = std::make_shared<Gate>();
}

void FakeModelServer::open_pulls() {
  std::shared_ptr<Gate> gate;
  {
    std::lock_guard lock(m_mutex);
    // Taking the gate out of the member lets later pulls run straight through, while the local
    // pointer keeps it alive until it is opened outside the lock.
    gate = std::exchange(m_pull_gate, nullptr);
  }
  if (gate) gate->open();
}

void FakeModelServer::add_blob(std::string digest) {
  std::lock_guard lock(m_mutex);
  m_blobs.insert(std::move(digest));
}

std::set<std::string> FakeModelServer::blobs() const {
  std::lock_guard lock(m_mutex);
  return m_blobs;
}

// Streams four status lines, one to a chunk, and enters the model in the list unless that exact
// name is there already.
Reply FakeModelServer::pull(const ReceivedRequest& request) {
  const auto body = parse_body(request);
  // The order of the tests matters: operator[] on a const json is undefined for a missing key, so
  // contains must come first.
  if (!body.is_object() || !body.contains("model") || !body["model"].is_string())
    return error_reply(400, "model is required");
  const auto name = body["model"].get<std::string>();
  std::vector<std::string> lines;
  // A completed value of -1 marks a status without progress, which gets no digest, total or
  // completed member.
  for (const auto& [status, completed] :
       std::vector<std::pair<std::string, int>>{{"pulling manifest", -1},
                                                {"pulling " + digest_of(name).substr(7, 12), 50},
                                                {"pulling " + digest_of(name).substr(7, 12), 100},
                                                {"success", -1}}) {
    Ordered line;
    line["status"] = status;
    if (completed >= 0) {
      line["digest"] = digest_of(name);
      line["total"] = 100;
      line["completed"] = completed;
    }
    lines.push_back(line_of(line));
  }
  auto chunks = chunks_of_lines(lines, 1);
  {
    std::lock_guard lock(m_mutex);
    // The search and the insertion share one lock, so two pulls of the same name at once add a
    // single entry.
    if (std::ranges::none_of(m_models, [&](const FakeModel& model) { return model.name == name; }))
      m_models.push_back({.name = name, .size = 100});
    // Chunk 2 is the line with "completed" at 100, so a held stream stops once the line with 50 is
    // out. The gate is null when pulls are not held, and nothing waits then.
    chunks[2].gate = m_pull_gate;
  }
  return Reply::stream(std::move(chunks));
}

Reply FakeModelServer::remove(const ReceivedRequest& request) {
  const auto body = parse_body(request);
  // A request without a usable name is looked up as the empty name instead of being refused with
  // 400.
  const auto name = body.is_object() && body.contains("model") && body["model"].is_string()
                        ? body["model"].get<std::string>()
                        : std::string();
  std::lock_guard lock(m_mutex);
  // Compares the whole name and, unlike model_named, adds no ":latest" to a name without a tag.
  const auto found = std::ranges::find(m_models, name, &FakeModel::name);
  if (found == m_models.end()) return error_reply(404, fmt::format("model '{}' not found", name));
  m_models.erase(found);
  return Reply::text(200, "");
}

Reply FakeModelServer::create(const ReceivedRequest& request) {
  const auto body = parse_body(request);
  if (!body.is_object() || !body.contains("model") || !body["model"].is_string())
    return error_reply(400, "model is required");
  // Held from the blob check to the insertion, so the state that was checked is the state the
  // model is added to.
  std::lock_guard lock(m_mutex);
  if (const auto files = body.find("files"); files != body.end()) {
    if (!files->is_object()) return error_reply(400, "files must be an object");
    // Iterating over a JSON object yields its values, so these are the digests and the keys of
    // "files" are ignored. A request without "files" skips the check.
    for (const auto& digest : *files) {
      if (!digest.is_string() || !m_blobs.contains(digest.get<std::string>()))
        return error_reply(400, fmt::format("blob {} not found", digest.dump()));
    }
  }
  m_models.push_back({.name = body["model"].get<std::string>(), .size = 100});
  return Reply::json(200, R"({"status":"success"})");
}

// Receives every request that matches no route, so it first turns away paths outside the prefix.
// What follows the prefix is the whole digest text, "sha256:" included, in the form m_blobs
// stores. HEAD asks whether the blob is there and POST uploads it.
Reply FakeModelServer::blob(const ReceivedRequest& request) {
  constexpr std::string_view kPrefix = "/api/blobs/";
  if (!request.path.starts_with(kPrefix)) return Reply::text(404, "no route");
  const auto digest = request.path.substr(kPrefix.size());
  if (request.method == "HEAD") {
    std::lock_guard lock(m_mutex);
    return Reply::text(m_blobs.contains(digest) ? 200 : 404, "");
  }
  if (request.method != "POST") return Reply::text(405, "");
  // Hashed before the lock is taken, so a large upload does not hold up other requests.
  if ("sha256:" + sha256_hex(request.body) != digest) return error_reply(400, "digest mismatch");
  if (request.header("Content-Length") != std::to_string(request.body.size()))
    return error_reply(400, "length mismatch");
  std::lock_guard lock(m_mutex);
  m_blobs.insert(digest);
  return Reply::text(201, "");
}

void FakeModelServer::set_version(std::string version) {
  std::lock_guard lock(m_mutex);
  m_version = std::move(version);
}

void FakeModelServer::set_models(std::vector<FakeModel> models) {
  std::lock_guard lock(m_mutex);
  m_models = std::move(models);
}

void FakeModelServer::set_ps(nlohmann::json body) {
  std::lock_guard lock(m_mutex);
  m_ps = std::move(body);
}

// Starts again at the first answer whatever was used before. An empty list brings back the
// unscripted behaviour.
void FakeModelServer::script_chat(std::vector<FakeAnswer> answers) {
  std::lock_guard lock(m_mutex);
  m_chat = std::move(answers);
  m_chat_next = 0;
}

void FakeModelServer::script_generate(std::vector<FakeAnswer> answers) {
  std::lock_guard lock(m_mutex);
  m_generate = std::move(answers);
  m_generate_next = 0;
}

std::vector<nlohmann::json> FakeModelServer::bodies(std::string_view method, std::string_view path) const {
  std::vector<nlohmann::json> bodies;
  for (const auto& request : m_http.requests_to(method, path)) bodies.push_back(parse_body(request));
  return bodies;
}

namespace {

// An absent key leaves the target's default in place, and so does an object argument that is not a
// JSON object, since find then returns end. A value of the wrong type, null included, throws a
// json exception, which load_script turns into a failed Status.
template <typename T>
void read_member(const nlohmann::json& object, const char* key, T& target) {
  if (const auto it = object.find(key); it != object.end()) target = it->get<T>();
}

FakeModel model_from_script(const nlohmann::json& entry) {
  FakeModel model;
  read_member(entry, "name", model.name);
  read_member(entry, "size", model.size);
  read_member(entry, "family", model.family);
  read_member(entry, "parameter_size", model.parameter_size);
  read_member(entry, "quantization_level", model.quantization_level);
  read_member(entry, "modified_at", model.modified_at);
  read_member(entry, "capabilities", model.capabilities);
  return model;
}

FakeAnswer answer_from_script(const nlohmann::json& entry) {
  FakeAnswer answer;
  read_member(entry, "status", answer.status);
  read_member(entry, "error", answer.error);
  read_member(entry, "thinking", answer.thinking);
  read_member(entry, "content", answer.content);
  if (const auto it = entry.find("tool_calls"); it != entry.end()) answer.tool_calls = *it;
  // The optional members name their value type here, because read_member would ask the JSON for a
  // std::optional.
  if (const auto it = entry.find("stream_error"); it != entry.end())
    answer.stream_error = it->get<std::string>();
  if (const auto it = entry.find("eval_count"); it != entry.end())
    answer.eval_count = it->get<std::uint64_t>();
  if (const auto it = entry.find("eval_duration"); it != entry.end())
    answer.eval_duration = it->get<std::uint64_t>();
  read_member(entry, "prompt_eval_count", answer.prompt_eval_count);
  read_member(entry, "tool_call_depth", answer.tool_call_depth);
  read_member(entry, "lines_per_chunk", answer.lines_per_chunk);
  if (const auto it = entry.find("pause_ms"); it != entry.end())
    answer.pause = std::chrono::milliseconds(it->get<int>());
  return answer;
}

// A "lines" member makes a chunked reply and wins over "body" when both are given; "endless" and
// "stall" apply to either form.
Reply route_reply_from_script(const nlohmann::json& entry) {
  int status = 200;
  read_member(entry, "status", status);
  std::string content_type = "application/json";
  read_member(entry, "content_type", content_type);
  std::string endless;
  read_member(entry, "endless", endless);
  bool stall = false;
  read_member(entry, "stall", stall);
  if (const auto lines = entry.find("lines"); lines != entry.end()) {
    std::size_t lines_per_chunk = 1;
    read_member(entry, "lines_per_chunk", lines_per_chunk);
    int pause_ms = 0;
    read_member(entry, "pause_ms", pause_ms);
    std::vector<std::string> texts;
    for (const auto& line : *lines) texts.push_back(line.get<std::string>() + '\n');
    // The default type, and an explicit "application/json" as well, becomes NDJSON for lines;
    // other types pass unchanged.
    auto reply = Reply::stream(chunks_of_lines(texts, lines_per_chunk, std::chrono::milliseconds(pause_ms)),
                               content_type == "application/json" ? "application/x-ndjson" : content_type);
    reply.status = status;
    reply.endless = std::move(endless);
    reply.stall = stall;
    return reply;
  }
  std::string body;
  // A string is sent as its raw text, which allows bodies that are not JSON; other values are sent
  // as their JSON.
  if (const auto it = entry.find("body"); it != entry.end())
    body = it->is_string() ? it->get<std::string>() : it->dump();
  auto reply = Reply::text(status, std::move(body), content_type);
  // The body moves into a chunk, so that the endless text or the stall comes after it.
  if (!endless.empty() || stall) {
    reply.chunks.push_back({.data = std::move(reply.body)});
    reply.body.clear();
    reply.endless = std::move(endless);
    reply.stall = stall;
  }
  return reply;
}

std::vector<FakeAnswer> answers_from_script(const nlohmann::json& list) {
  std::vector<FakeAnswer> answers;
  for (const auto& entry : list) answers.push_back(answer_from_script(entry));
  return answers;
}

}  // namespace

// Sections take effect one after the other, so an error in "chat" leaves the new version and
// models in place. Inside a section the list is built completely before its setter runs. No lock
// is held here, because each setter takes its own.
Status FakeModelServer::load_script(const nlohmann::json& script) {
  try {
    if (!script.is_object()) return fail("the script is not a JSON object");
    if (const auto it = script.find("version"); it != script.end()) set_version(it->get<std::string>());
    if (const auto it = script.find("models"); it != script.end()) {
      std::vector<FakeModel> models;
      for (const auto& entry : *it) models.push_back(model_from_script(entry));
      set_models(std::move(models));
    }
    if (const auto it = script.find("ps"); it != script.end()) set_ps(*it);
    if (const auto it = script.find("chat"); it != script.end()) script_chat(answers_from_script(*it));
    if (const auto it = script.find("generate"); it != script.end())
      script_generate(answers_from_script(*it));
    // False or a missing member does not release pulls that are already held.
    if (script.value("hold_pulls", false)) hold_pulls();
    if (const auto it = script.find("routes"); it != script.end()) {
      // Collects the replies by method and path in the order they are listed, so that each route
      // is registered once with its whole list: two entries for the same path become one route
      // with two replies.
      std::vector<std::pair<std::pair<std::string, std::string>, std::vector<Reply>>> routes;
      for (const auto& entry : *it) {
        // Method and path are required; at throws when one is missing, and the catch below reports
        // it.
        auto key = std::pair(entry.at("method").get<std::string>(), entry.at("path").get<std::string>());
        auto found = std::ranges::find(routes, key, [](const auto& route) { return route.first; });
        // Takes the iterator that insert returns, because growing the vector may invalidate older
        // ones.
        if (found == routes.end()) found = routes.insert(routes.end(), {key, {}});
        found->second.push_back(route_reply_from_script(entry));
      }
      for (auto& [key, replies] : routes) m_http.reply_in_turn(key.first, key.second, std::move(replies));
    }
    return {};
  } catch (const nlohmann::json::exception& error) {
    return fail(fmt::format("the script does not read: {}", error.what()));
  }
}

Reply FakeModelServer::endless_line() {
  // The text breaks off right after the opening quote of "content". The filler holds neither a
  // quote nor a line feed, so a reader never sees the string or the line end.
  Reply reply = Reply::stream({{.data = R"({"model":"fake","created_at":")" + std::string(kCreatedAt) +
                                        R"(","message":{"role":"assistant","content":")"}});
  reply.endless = std::string(64 * 1024, 'a');
  return reply;
}

Reply FakeModelServer::endless_error_body(int status) {
  Reply reply = Reply::stream({{.data = R"({"error":")"}}, "application/json");
  reply.status = status;
  reply.endless = std::string(64 * 1024, 'e');
  return reply;
}

Reply FakeModelServer::stalled() {
  Reply reply = Reply::stream({}, "application/json");
  reply.stall = true;
  return reply;
}

Reply FakeModelServer::unknown_model(std::string_view model) {
  return error_reply(404, fmt::format("model \"{}\" not found, try pulling it first", model));
}

// Hashes each word to one of the 32 slots, adds 1 or -1 there and scales the result to length 1.
// Word order, letter case of ASCII and punctuation have no effect: "Hello, world" and "world
// hello" give the same vector.
std::vector<float> FakeModelServer::embedding_of(std::string_view text) {
  std::vector<float> vector(kEmbeddingSize, 0.0f);
  const auto add_word = [&vector](std::string_view word) {
    if (word.empty()) return;
    // FNV-1a, written out here so that the vectors do not depend on the standard library's hash.
    // The remainder picks the slot and the top bit the sign.
    std::uint32_t hash = 2166136261u;
    for (const unsigned char byte : word) hash = (hash ^ byte) * 16777619u;
    vector[hash % kEmbeddingSize] += (hash & 0x80000000u) ? -1.0f : 1.0f;
  };
  std::string word;
  for (const unsigned char byte : text) {
    // Bytes from 0x80 up belong to multi-byte UTF-8 characters and count as letters, so a word
    // with an accent is not split.
    if (std::isalnum(byte) || byte >= 0x80) {
      word += static_cast<char>(std::tolower(byte));
    } else {
      add_word(word);
      word.clear();
    }
  }
  // The last word has no separator after it to trigger the call in the loop.
  add_word(word);
  float norm = 0.0f;
  for (const float value : vector) norm += value * value;
  // Happens for a text without words and when words cancel out in their slots. A fixed unit vector
  // avoids dividing by zero.
  if (norm == 0.0f) {
    vector[0] = 1.0f;
    return vector;
  }
  for (float& value : vector) value /= std::sqrt(norm);
  return vector;
}

// The caller must hold m_mutex. The model is returned as a copy. "tiny" finds an entry named
// "tiny" or "tiny:latest", whichever is listed first, while a name with a tag must match exactly.
std::optional<FakeModel> FakeModelServer::model_named(std::string_view name) const {
  // Like the real server, a name without a tag means its "latest".
  const std::string wanted =
      name.find(':') == std::string_view::npos ? std::string(name) + ":latest" : std::string(name);
  for (const auto& model : m_models) {
    if (model.name == name || model.name == wanted) return model;
  }
  return std::nullopt;
}

Reply FakeModelServer::show(const ReceivedRequest& request) {
  const auto name = text_member(parse_body(request), "model");
  std::lock_guard lock(m_mutex);
  const auto model = model_named(name);
  if (!model) return unknown_model(name);
  Ordered details;
  details["parent_model"] = "";
  details["format"] = "gguf";
  details["family"] = model->family;
  details["parameter_size"] = model->parameter_size;
  details["quantization_level"] = model->quantization_level;
  Ordered body;
  body["modelfile"] = fmt::format("FROM {}\n", model->name);
  // Sent as it stands, double braces included, since this string does not go through fmt.
  body["template"] = "{{ .Prompt }}";
  body["details"] = std::move(details);
  body["model_info"] = Ordered::object();
  body["capabilities"] = model->capabilities;
  body["modified_at"] = model->modified_at;
  return Reply::json(200, write(body));
}

Reply FakeModelServer::embed(const ReceivedRequest& request) {
  const auto body = parse_body(request);
  const auto name = text_member(body, "model");
  {
    // The lock covers only the model checks; the vectors depend on the request alone and are
    // computed after it is released.
    std::lock_guard lock(m_mutex);
    const auto model = model_named(name);
    if (!model) return unknown_model(name);
    if (std::ranges::find(model->capabilities, "embedding") == model->capabilities.end()) {
      return error_reply(400, fmt::format("\"{}\" does not support embeddings", name));
    }
  }
  std::vector<std::string> inputs;
  if (body.is_object() && body.contains("input")) {
    // One string or an array is accepted, and the embeddings follow the order of the inputs. An
    // array element that is not a string is embedded as its JSON text, so 5 counts as "5". Without
    // "input" the list of embeddings is empty.
    const auto& input = body["input"];
    if (input.is_string()) inputs.push_back(input.get<std::string>());
    if (input.is_array()) {
      for (const auto& text : input)
        inputs.push_back(text.is_string() ? text.get<std::string>() : text.dump());
    }
  }
  Ordered answer;
  answer["model"] = name;
  answer["embeddings"] = Ordered::array();
  for (const auto& text : inputs) answer["embeddings"].push_back(embedding_of(text));
  answer["total_duration"] = 1'000'000;
  answer["load_duration"] = 1'000;
  answer["prompt_eval_count"] = inputs.size();
  return Reply::json(200, write(answer));
}

// Chooses an answer under the lock, then renders it from a local copy, so a script replaced
// meanwhile does not disturb an answer in progress.
Reply FakeModelServer::answer_model(Api api, const ReceivedRequest& request) {
  const auto body = parse_body(request);
  const auto model = text_member(body, "model");
  FakeAnswer answer;
  {
    std::lock_guard lock(m_mutex);
    auto& script = api == Api::chat ? m_chat : m_generate;
    auto& next = api == Api::chat ? m_chat_next : m_generate_next;
    // A script comes before the model check, so scripted answers go out for unknown model names
    // too.
    if (!script.empty()) {
      // The index stops at the last answer while the counter goes on: with two answers, four
      // requests get 0, 1, 1 and 1.
      answer = script[std::min(next, script.size() - 1)];
      ++next;
    } else if (!model_named(model)) {
      return unknown_model(model);
    } else {
      answer.content = {"Hello", "!"};
    }
  }
  if (answer.status < 200 || answer.status > 299) return error_reply(answer.status, answer.error);

  const auto pieces = answer.thinking.size() + answer.content.size();
  const auto eval_count = answer.eval_count.value_or(pieces);
  // 20,000,000 ns a piece is 50 pieces a second: "Hello" and "!" give a count of 2 and a duration
  // of 40,000,000. The default follows the pieces even when the script sets its own eval_count.
  const auto eval_duration = answer.eval_duration.value_or(pieces * 20'000'000);
  const bool chat = api == Api::chat;

  if (!wants_stream(body)) {
    // A whole answer has no stream to break off, so the scripted stream error becomes a plain 500.
    if (answer.stream_error) return error_reply(500, *answer.stream_error);
    Ordered whole;
    whole["model"] = model;
    whole["created_at"] = kCreatedAt;
    if (chat) {
      auto message = message_of(joined(answer.content), joined(answer.thinking));
      if (answer.tool_calls.is_array()) message["tool_calls"] = Ordered::parse(answer.tool_calls.dump());
      whole["message"] = std::move(message);
    } else {
      whole["response"] = joined(answer.content);
      if (!answer.thinking.empty()) whole["thinking"] = joined(answer.thinking);
    }
    add_counts(whole, eval_count, eval_duration, answer.prompt_eval_count);
    return Reply::json(200, write(whole));
  }

  std::vector<std::string> lines;
  lines.reserve(pieces + 2);
  for (const auto& piece : answer.thinking) {
    lines.push_back(chat ? ndjson::chat_line("", piece, model) : ndjson::generate_line("", piece, model));
  }
  for (const auto& piece : answer.content) {
    lines.push_back(chat ? ndjson::chat_line(piece, "", model) : ndjson::generate_line(piece, "", model));
  }
  // Tool calls follow the text pieces and exist only in chat; a value that is not an array, such
  // as the default null, adds no line.
  if (chat && answer.tool_calls.is_array())
    lines.push_back(ndjson::chat_tool_calls_line(answer.tool_calls, model));
  if (chat && answer.tool_call_depth > 0)
    lines.push_back(ndjson::deep_tool_call_line("remember", answer.tool_call_depth, model));
  // The error takes the place of the final line, so the stream ends without a "done": true
  // although its status was already sent as a success.
  if (answer.stream_error) {
    lines.push_back(ndjson::error_line(*answer.stream_error));
  } else {
    lines.push_back(
        chat ? ndjson::chat_done_line(eval_count, eval_duration, answer.prompt_eval_count, model)
             : ndjson::generate_done_line(eval_count, eval_duration, answer.prompt_eval_count, model));
  }
  return Reply::stream(chunks_of_lines(lines, answer.lines_per_chunk, answer.pause));
}

}  // namespace norvala::testing
