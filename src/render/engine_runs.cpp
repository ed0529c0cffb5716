/*
 * Runs the image engine and the upscaler as child processes and turns the picture each one leaves
 * into a JSON answer with its path and base64 content. Both find their program, write any input
 * picture to a temporary file and reserve an output before the start, so bad input ends the call
 * with no process run. Generation also sends status and progress events and can be cancelled
 * through its registered key; upscaling does neither. Success depends on the output file being
 * there, not on the exit code alone.
 */
#include "render/engine_runs.hpp"

#include <cmath>
#include <cstdlib>
#include <optional>
#include <system_error>

#include <nlohmann/json.hpp>

#include "render/engine_install.hpp"
#include "render/output_files.hpp"
#include "render/render_progress.hpp"
#include "util/base64.hpp"
#include "util/files.hpp"
#include "util/process.hpp"
#include "util/text.hpp"

namespace norvala::render {

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr std::string_view kEngineMissing = "Движок изображений не установлен (RO Zeraze → Установить)";
constexpr std::string_view kModelMissing = "Модель изображений не найдена: ";
constexpr std::string_view kCancelled = "Отменено";
constexpr std::string_view kEngineLabel = "Norvala Render";
constexpr std::string_view kUpscalerMissing = "Улучшение качества не установлено (RO Zeraze → Улучшение)";
constexpr std::string_view kUpscalerNoDetail = "ошибка (нужна видеокарта с поддержкой Vulkan)";
// Only the upscaler's first error line is shown; the rest of its output is dropped as it comes.
constexpr std::size_t kUpscalerOutputLimit = 64 * 1024;

// A temporary input removed on every way out of a run.
class TemporaryInput {
 public:
  explicit TemporaryInput(fs::path path) : m_path(std::move(path)) {}
  TemporaryInput(const TemporaryInput&) = delete;
  TemporaryInput& operator=(const TemporaryInput&) = delete;
  ~TemporaryInput() { remove(); }

  const fs::path& path() const { return m_path; }
  // Clearing the path makes a second call do nothing, so a run can delete its input early and
  // leave the destructor idle. The error is dropped because the destructor comes through here and
  // must not throw.
  void remove() {
    if (m_path.empty()) return;
    std::error_code ignored;
    fs::remove(m_path, ignored);
    m_path.clear();
  }

 private:
  fs::path m_path;
};

// A name inside the models folder; anything with a folder part would reach outside it.
bool is_plain_file_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos;
}

Result<fs::path> resolve_model(const fs::path& data_dir, const std::string& model) {
  const fs::path given(model);
  const fs::path path = given.is_absolute() ? given : models_folder(data_dir) / given;
  std::error_code error;
  // An absolute path is taken as given, while a relative one must be a bare file name: "a.gguf" is
  // looked up in the models folder, and "../a.gguf" or an empty name gets the same answer as a
  // missing file. status follows links, so a link without a target is missing too.
  if ((!given.is_absolute() && !is_plain_file_name(model)) || !fs::exists(fs::status(path, error)))
    return fail(std::string(kModelMissing) + display_path(path));
  return path;
}

void send_gen_status(const state::AppState& state, bool active) {
  state::emit_event(state, "gen-status", json{{"active", active}, {"model", kEngineLabel}}.dump());
}

// A finished picture's answer, its members in their fixed order. The path is the user's and may
// hold bytes that are not UTF-8.
std::string answer_json(nlohmann::ordered_json answer) {
  // The default handler would throw on bytes that are not UTF-8; `replace` puts U+FFFD in their
  // place. -1 keeps the text on one line.
  return answer.dump(-1, ' ', false, json::error_handler_t::replace);
}

// The guidance as the engine got it: a number that prints as its shortest decimal.
json guidance_json(float cfg) {
  // JSON has no infinity or NaN, so such a value becomes null.
  if (!std::isfinite(cfg)) return nullptr;
  // A float widened directly to double would show its rounding error, 0.1f as 0.10000000149011612.
  // Reading its shortest decimal back gives 0.1.
  return std::strtod(shortest_decimal(cfg).c_str(), nullptr);
}

Result<std::string> read_picture(const fs::path& path) {
  return util::read_file(path, util::no_size_limit);
}

bool file_exists(const fs::path& path) {
  std::error_code error;
  return fs::is_regular_file(path, error);
}

std::string first_line(std::string_view text) {
  // Without a line break find gives npos, and substr then takes the whole text.
  std::string_view line = text.substr(0, text.find('\n'));
  if (line.ends_with('\r')) line.remove_suffix(1);
  return util::repair_utf8(line);
}

// The upscaler's "-s": below 3 gives 2, above 4 gives 4.
std::uint32_t upscale_factor(std::uint32_t scale) {
  if (scale < 3) return 2;
  // 0, 1 and 2 have become 2 above; 3 and 4 pass unchanged, and 9 becomes 4.
  return scale > 4 ? 4 : scale;
}

}  // namespace

Result<std::string> render_generate(state::AppState& state, const RenderReq& req) {
  const auto program = find_sd_exe(state.data_dir);
  if (!program) return fail(std::string(kEngineMissing));
  const fs::path model = NORVALA_TRY(resolve_model(state.data_dir, req.model));
  const RenderPlan plan = plan_render(req);
  const ReservedOutput output(NORVALA_TRY(output_folder()), "render");
  // Stays empty when the request has no start picture; engine_arguments then gets an empty path.
  std::optional<TemporaryInput> init_image;
  if (!req.init_image.empty()) {
    const std::string bytes = NORVALA_TRY(decode_picture(req.init_image));
    init_image.emplace(NORVALA_TRY(write_temporary_input("norvala_init", bytes)));
  }

  util::Process engine;
  engine.argv = engine_arguments(req, plan, model, output.path(), init_image ? init_image->path() : fs::path());
  // engine_arguments gives only the arguments, and the program has to be the first entry of argv.
  engine.argv.insert(engine.argv.begin(), program->string());
  engine.working_dir = program->parent_path();
  const auto cancel = state::register_cancel(state, state::cancel_key::render);
  engine.cancel = cancel.flag().get();

  // Sent only after the last early return for bad input; any such return placed between here and
  // the matching `false` would leave the status active.
  send_gen_status(state, true);
  RenderProgressReader reader;
  // Both output streams feed one reader, which keeps what it has read between chunks. An event
  // goes out only when a chunk yields a figure, and the collected text explains a failure later.
  const auto exit = engine.run_chunks([&](util::OutputStream, std::string_view bytes) {
    if (const auto figure = reader.add(bytes))
      state::emit_event(state, "render-progress", json{{"step", figure->step}, {"total", figure->total}}.dump());
  });
  if (init_image) init_image->remove();
  // Sent before the result is examined, so a failed start, a cancel and an engine error all end
  // the active status.
  send_gen_status(state, false);

  if (!exit) return fail(program->filename().string() + ": " + exit.error());
  // Tested before success so that a stopped run is reported as cancelled and not with the engine's
  // own output.
  if (exit->kind == util::ProcessExit::Kind::cancelled) return fail(std::string(kCancelled));
  if (!exit->success() || !file_exists(output.path())) return fail(failure_text(reader.text()));
  const std::string picture = NORVALA_TRY(read_picture(output.path()));
  return answer_json({{"path", display_path(output.path())},
                      {"b64", util::base64_encode(picture)},
                      {"steps", plan.steps},
                      {"cfg", guidance_json(plan.cfg)}});
}

Result<std::string> upscale(state::AppState& state, std::string_view b64, std::uint32_t scale, bool anime) {
  const auto program = find_upscaler_exe(state.data_dir);
  if (!program) return fail(std::string(kUpscalerMissing));
  // Decoding comes first, so a picture that cannot be decoded returns before a temporary file is
  // written or an output reserved.
  const std::string bytes = NORVALA_TRY(decode_picture(b64));
  const TemporaryInput input(NORVALA_TRY(write_temporary_input("norvala_up", bytes)));
  const ReservedOutput output(NORVALA_TRY(output_folder()), "upscaled");

  util::Process upscaler;
  upscaler.argv = {program->string(),
                   "-i",
                   input.path().string(),
                   "-o",
                   output.path().string(),
                   "-n",
                   anime ? "realesrgan-x4plus-anime" : "realesrgan-x4plus",
                   "-s",
                   std::to_string(upscale_factor(scale))};
  upscaler.working_dir = program->parent_path();
  upscaler.output_limit = kUpscalerOutputLimit;
  const auto ran = NORVALA_TRY(upscaler.run());

  // The upscaler's exit code says nothing reliable; the picture it leaves does.
  if (!file_exists(output.path())) {
    return fail("Real-ESRGAN: " + (ran.err.empty() ? std::string(kUpscalerNoDetail) : first_line(ran.err)));
  }
  const std::string picture = NORVALA_TRY(read_picture(output.path()));
  return answer_json({{"path", display_path(output.path())}, {"b64", util::base64_encode(picture)}});
}

}  // namespace norvala::render
