/*
 * Carries out the tool calls of an operator run: execute_operator_tool picks a handler by name and
 * passes unknown names on to the general tools. The handlers share the run's OperatorContext,
 * above all its capture, which defines the coordinates the mouse tools accept. Looking at the
 * screen stores a new capture; actions such as a click or a key press drop it, so the next mouse
 * tool takes another. Clicks, drags and typing ask the user first when the run demands it, and
 * every handler answers with text or a failure.
 */
#include "operator/operator_executor.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <mutex>
#include <thread>

#include <unistd.h>

#include <fmt/format.h>

#include "db/connection.hpp"
#include "operator/hands.hpp"
#include "operator/key_names.hpp"
#include "operator/open_windows.hpp"
#include "operator/operator_events.hpp"
#include "platform/launcher.hpp"
#include "platform/windows.hpp"
#include "tools/confirmations.hpp"
#include "tools/tool_executor.hpp"
#include "util/json_text.hpp"
#include "util/text.hpp"
#include "vision/ocr_lines.hpp"
#include "vision/overlay.hpp"
#include "vision/screen_capture.hpp"
#include "vision/screen_text.hpp"
#include "vision/vision_model.hpp"

namespace norvala::op {
namespace {

using Json = nlohmann::json;

constexpr std::string_view refused_text = "Отклонено пользователем";
constexpr std::string_view typing_stopped_text = "Ввод текста остановлен";
// Passed as the chat id to confirmations and general tools, as the run's context holds no chat.
constexpr std::int64_t operator_chat_id = -1;

// Null when the arguments are no object or lack the key. A key whose value is JSON null still
// gives a pointer, so callers test the type as well. The pointer leads into `args` and is valid
// only as long as it.
const Json* member(const Json& args, std::string_view key) {
  if (!args.is_object()) return nullptr;
  auto found = args.find(key);
  return found == args.end() ? nullptr : &*found;
}

// Only a JSON true counts; the text "true" and the number 1 are false.
bool tool_arg_bool(const Json& args, std::string_view key) {
  const Json* value = member(args, key);
  return value != nullptr && value->is_boolean() && value->get<bool>();
}

// Unicode scalar values; each byte that starts a character counts once.
std::size_t char_count(std::string_view text) {
  // Bytes of the form 10xxxxxx continue a character and are skipped, so "Привет", 12 bytes long,
  // counts as 6.
  return static_cast<std::size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

std::string join(const std::vector<std::string>& parts, std::string_view separator) {
  std::string joined;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) joined += separator;
    joined += parts[i];
  }
  return joined;
}

Result<state::ScreenCapture> take_capture(OperatorContext& context) {
  return vision::capture_screen(context.state, operator_capture_width, true);
}

// The capture the model's coordinates refer to, taking one when the run has none.
Result<state::ScreenCapture> ensure_capture(OperatorContext& context) {
  if (!context.capture) context.capture = NORVALA_TRY(take_capture(context));
  return *context.capture;
}

// Replaces the capture even when the run has one. A failed shot returns before the assignment and
// leaves the earlier one in place.
Result<state::ScreenCapture> fresh_capture(OperatorContext& context) {
  context.capture = NORVALA_TRY(take_capture(context));
  return *context.capture;
}

// After an action the screen has changed: the next mouse tool looks again.
void settle_and_forget(OperatorContext& context, std::chrono::milliseconds pause) {
  if (pause.count() > 0) std::this_thread::sleep_for(pause);
  context.capture.reset();
}

void minimize_main(OperatorContext& context) {
  if (context.app_handle != nullptr) (void)context.app_handle->minimize("main");
}

// The window manager moves the focus after the request; the action must not start before.
void await_focus(std::int64_t window) {
  // The steady clock keeps the limit unaffected by changes of the system time. When the limit
  // passes, the function returns just the same, so the wait bounds the delay and does not report
  // whether the focus arrived.
  const auto deadline = std::chrono::steady_clock::now() + focus_return_limit;
  while (std::chrono::steady_clock::now() < deadline) {
    const auto active = platform::active_window();
    if (active && active->id == window) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// A question brings main forward and gives it the focus. Once the user allows the action, the
// desktop goes back to how the action found it, or the click or the keys would land on main.
bool ask_before_acting(OperatorContext& context, std::string_view kind, std::string details) {
  // Read before the question, because asking changes which window is active.
  const auto target = platform::active_window();
  if (!tools::confirm_tool(context.state, operator_chat_id, kind, std::move(details))) return false;
  // With no window active before, or one of the program's own, there is nothing to give the focus
  // back to.
  if (!target || target->pid == ::getpid()) return true;
  const auto now = platform::active_window();
  if (now && now->id == target->id) return true;
  minimize_main(context);
  // The wait is worth its time only when the request for activation was accepted.
  if (platform::activate_window(target->id)) await_focus(target->id);
  return true;
}

// Without confirm_all the action goes ahead unasked, and the desktop is left untouched.
bool confirm_operator_action(OperatorContext& context, std::string details) {
  if (!context.confirm_all) return true;
  return ask_before_acting(context, "operator_action", std::move(details));
}

// Publishes the plan before asking about it: the context, the event and the database row have it
// by the time the question appears. Steps that are not text are dropped, so [1, "open"] becomes a
// plan of one step.
Result<std::string> set_plan(OperatorContext& context, const Json& args) {
  std::vector<std::string> steps;
  if (const Json* given = member(args, "steps"); given != nullptr && given->is_array()) {
    for (const auto& step : *given) {
      if (step.is_string()) steps.push_back(step.get<std::string>());
    }
  }
  // Refused before anything is stored, so an earlier plan survives an empty one.
  if (steps.empty()) return fail("План пустой");
  context.plan = steps;
  const Json plan_json = steps;
  emit_operator_event(context.state, context.run_id, "plan", plan_json);
  std::vector<std::string> numbered;
  for (std::size_t i = 0; i < steps.size(); ++i) numbered.push_back(fmt::format("{}. {}", i + 1, steps[i]));
  {
    // The plan stays on the row whatever the user answers; a failed write does not stop the run.
    std::lock_guard lock(context.state.db_mutex);
    if (context.state.db) {
      (void)context.state.db->execute("UPDATE operator_runs SET plan=? WHERE id=?",
                                      std::string_view(util::json_text(plan_json)), context.run_id);
    }
  }
  // Asked after the database lock is released, since the answer may take the user any length of
  // time.
  const bool approved = tools::confirm_tool(
      context.state, operator_chat_id, "operator_plan",
      fmt::format("ИИ будет управлять мышью и клавиатурой по плану:\n\n{}\n\nЭкстренная остановка: Ctrl+Alt+Q или "
                  "курсор в левый верхний угол экрана.",
                  join(numbered, "\n")));
  if (!approved) {
    // The refusal has to end the run and not just this tool call: the flag is what
    // operator_should_stop reads, while the text below only explains it.
    if (context.stop) context.stop->store(true);
    return fail("Пользователь отклонил план");
  }
  // Main came forward for the question and would cover the desktop the steps are about to use.
  minimize_main(context);
  return "План утверждён. Выполняй шаги.";
}

// Passes both values on as the model gave them, whatever their type, with null for one that is
// missing. Nothing is checked against the plan.
Result<std::string> mark_step(OperatorContext& context, const Json& args) {
  const Json* index = member(args, "index");
  const Json* status = member(args, "status");
  emit_operator_event(context.state, context.run_id, "mark",
                      {{"index", index ? *index : Json(nullptr)}, {"status", status ? *status : Json(nullptr)}});
  return "ok";
}

// The context changes only once both the shot and the reading of its file have succeeded, so the
// picture left for the model and the capture its coordinates refer to belong together. A second
// screenshot in one round replaces the first picture.
Result<std::string> screenshot(OperatorContext& context) {
  auto capture = NORVALA_TRY(take_capture(context));
  auto image = NORVALA_TRY(vision::read_file_base64(capture.scaled_path));
  context.pending_images = {std::move(image)};
  context.capture = capture;
  return fmt::format("Снимок экрана {}×{} приложен. Координаты для click — в этой системе.", capture.scaled_width,
                     capture.scaled_height);
}

Result<std::string> look(OperatorContext& context, const Json& args) {
  // The capture is kept even if the vision model fails later, and coordinates in the model's
  // description refer to it.
  const auto capture = NORVALA_TRY(fresh_capture(context));
  const auto model = NORVALA_TRY(vision::pick_vision_model(context.state));
  const std::string question = tool_arg_string(args, "question");
  const std::string system = fmt::format(
      "Ты описываешь снимок экрана {}×{} пикселей. Если просят расположение — давай примерные координаты (x,y) в этих "
      "пикселях.",
      capture.scaled_width, capture.scaled_height);
  auto image = NORVALA_TRY(vision::read_file_base64(capture.scaled_path));
  return vision::vision_chat(context.state, model, system, question, {std::move(image)});
}

Result<std::string> screen_elements(OperatorContext& context) {
  const auto capture = NORVALA_TRY(fresh_capture(context));
  // Text is read from the full-size picture, while the model works in scaled pixels; that is why
  // both widths are passed to the description below.
  const auto lines = NORVALA_TRY(vision::ocr_image_lines(capture.full_path));
  const auto windows = list_open_windows();
  return fmt::format("Экран {}×{}. Окна: {}\nЭлементы (текст @ центр):\n{}", capture.scaled_width,
                     capture.scaled_height, join(describe_windows(windows, 15), ", "),
                     vision::describe_screen_elements(lines, capture.width, capture.scaled_width));
}

Result<std::string> find_on_screen(OperatorContext& context, const Json& args) {
  const auto capture = NORVALA_TRY(fresh_capture(context));
  const auto lines = NORVALA_TRY(vision::ocr_image_lines(capture.full_path));
  const auto matches = vision::find_text_on_screen(lines, tool_arg_string(args, "text"));
  // A miss is an ordinary answer and not a failure, with advice for the model's next attempt.
  if (matches.empty()) return "Не найдено. Попробуй screen_elements или другой текст.";
  (void)vision::overlay_draw(context.state, capture, vision::match_highlight_items(matches), "highlight", 1500);
  return join(vision::describe_matches(matches, vision::screenshot_factor(capture.width, capture.scaled_width)),
              "\n");
}

// The model's point as a screen point. A point off the picture it was shown lies outside every
// screen the capture covers: it is refused with the picture's size, so the model can correct
// itself instead of acting at an edge it never meant.
Result<ScreenPoint> point_on_screen(OperatorContext& context, double x, double y) {
  NORVALA_TRY(ensure_capture(context));
  const auto& capture = *context.capture;
  // Written as the negation of a positive test so that not-a-number, which fails every comparison,
  // is refused too. The far edges are accepted: in a picture of 1280×720 the point (1280, 720)
  // passes and (1281, 10) does not.
  if (!(x >= 0 && x <= capture.scaled_width && y >= 0 && y <= capture.scaled_height)) {
    return fail(fmt::format("Точка ({}, {}) вне экрана {}×{}", plain_number(x), plain_number(y),
                            capture.scaled_width, capture.scaled_height));
  }
  return to_screen_point(context.capture, x, y);
}

// The question names screen pixels, the answer the model's own coordinates. With a ratio of 2 and
// the capture's corner at (0, 0), the model's (100, 50) is asked about as (200, 100) and reported
// back as (100, 50).
Result<std::string> click(OperatorContext& context, const Json& args) {
  const double x = tool_arg_number(args, "x");
  const double y = tool_arg_number(args, "y");
  // Settled before the question, so an invalid point never reaches the user.
  const auto point = NORVALA_TRY(point_on_screen(context, x, y));
  const std::string button = tool_arg_string(args, "button");
  if (!confirm_operator_action(context,
                               fmt::format("Клик {} в ({}, {})", button.empty() ? "left" : button, point.x, point.y))) {
    return fail(std::string(refused_text));
  }
  NORVALA_TRY_VOID(mouse_click(point, button, tool_arg_bool(args, "double")));
  settle_and_forget(context, click_settle);
  return fmt::format("Клик выполнен в ({}, {})", plain_number(x), plain_number(y));
}

// Neither asks nor drops the capture, so a click that follows can use coordinates from the same
// picture.
Result<std::string> move_mouse(OperatorContext& context, const Json& args) {
  const auto point = NORVALA_TRY(point_on_screen(context, tool_arg_number(args, "x"), tool_arg_number(args, "y")));
  NORVALA_TRY_VOID(set_cursor_pos(point.x, point.y));
  return "ok";
}

Result<std::string> drag(OperatorContext& context, const Json& args) {
  // If the run has no capture, the first call takes one and the second reuses it, so both ends are
  // measured on the same picture.
  const auto from = NORVALA_TRY(point_on_screen(context, tool_arg_number(args, "x1"), tool_arg_number(args, "y1")));
  const auto to = NORVALA_TRY(point_on_screen(context, tool_arg_number(args, "x2"), tool_arg_number(args, "y2")));
  if (!confirm_operator_action(context, fmt::format("Перетаскивание ({},{}) → ({},{})", from.x, from.y, to.x, to.y))) {
    return fail(std::string(refused_text));
  }
  NORVALA_TRY_VOID(mouse_drag(from, to));
  // An empty duration means no wait, only forgetting the capture.
  settle_and_forget(context, {});
  return "Перетаскивание выполнено";
}

Result<std::string> type_text(OperatorContext& context, const Json& args) {
  const std::string text = tool_arg_string(args, "text");
  if (!confirm_operator_action(context, fmt::format("Ввод текста:\n{}", text))) return fail(std::string(refused_text));
  // The emergency stop reaches the typing between two characters, not after the whole text.
  const bool finished = type_text_blocking(text, *context.stop);
  // Done before the result is looked at, because typing that was stopped may already have put text
  // on the screen.
  settle_and_forget(context, {});
  if (!finished) return fail(std::string(typing_stopped_text));
  return fmt::format("Напечатано {} символов", char_count(text));
}

Result<std::string> press_keys(OperatorContext& context, const Json& args) {
  std::string combination = util::to_lower(tool_arg_string(args, "keys"));
  // Brings the text to the form parse_key_combo and is_dangerous_combo expect: "Ctrl + S" becomes
  // "ctrl+s".
  std::erase(combination, ' ');
  // Parsed before any question, so the user is not asked about keys that do not exist.
  const auto codes = parse_key_combo(combination);
  if (!codes) return fail(fmt::format("Неизвестная клавиша в «{}»", combination));
  // A dangerous combination is asked about even in a run that otherwise acts without asking.
  if (is_dangerous_combo(combination) || context.confirm_all) {
    if (!ask_before_acting(context, "operator_keys", fmt::format("Нажать клавиши: {}", combination))) {
      return fail(std::string(refused_text));
    }
  }
  press_key_combo(*codes);
  settle_and_forget(context, keys_settle);
  return fmt::format("Нажато: {}", combination);
}

Result<std::string> list_windows() {
  std::vector<std::string> lines;
  for (const auto& window : list_open_windows()) lines.push_back(fmt::format("«{}» — {}", window.title, window.process));
  return join(lines, "\n");
}

Result<std::string> focus_window(OperatorContext& context, const Json& args) {
  // find_window lower-cases titles and program names but not the query, so that is done here.
  const std::string query = util::to_lower(tool_arg_string(args, "query"));
  const auto windows = list_open_windows();
  const auto window = find_window(windows, query);
  if (!window) return fail(fmt::format("Окно «{}» не найдено", query));
  (void)platform::activate_window(window->hwnd);
  settle_and_forget(context, focus_settle);
  return fmt::format("Активно окно «{}»", window->title);
}

Result<std::string> launch_app(OperatorContext& context, const Json& args) {
  // A failed launch returns at once, without the wait and with the capture kept.
  auto launched = NORVALA_TRY(platform::launch_program(tool_arg_string(args, "name")));
  settle_and_forget(context, launch_settle);
  return launched;
}

}  // namespace

// A value of another type counts as missing: the number 5 gives an empty text, not "5".
std::string tool_arg_string(const Json& args, std::string_view key) {
  const Json* value = member(args, key);
  return value != nullptr && value->is_string() ? value->get<std::string>() : std::string();
}

// Missing and non-numeric values give 0, so a click without coordinates aims at the picture's top
// left corner.
double tool_arg_number(const Json& args, std::string_view key) {
  const Json* value = member(args, key);
  return value != nullptr && value->is_number() ? value->get<double>() : 0.0;
}

// Whole numbers are cut to their low 32 bits, so 4294967297 becomes 1. A missing amount, a
// fraction, a text or a number beyond the signed 64-bit range gives -3.
std::int32_t scroll_amount(const Json& args) {
  const Json* value = member(args, "amount");
  if (value == nullptr) return -3;
  // is_number_integer is true for unsigned values as well, so they are excluded here and get their
  // own range test below.
  if (value->is_number_integer() && !value->is_number_unsigned()) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(value->get<std::int64_t>()));
  }
  if (value->is_number_unsigned() && value->get<std::uint64_t>() <= std::numeric_limits<std::int64_t>::max()) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(value->get<std::uint64_t>()));
  }
  return -3;
}

std::chrono::milliseconds wait_duration(const Json& args) {
  const Json* value = member(args, "seconds");
  double seconds = value != nullptr && value->is_number() ? value->get<double>() : 0.2;
  // Clamping would let not-a-number through, and its conversion to an integer is undefined.
  if (std::isnan(seconds)) seconds = 0.2;
  // So 0 waits 200 ms, 1.5 waits 1500 ms and 60 waits 15000 ms.
  seconds = std::clamp(seconds, 0.2, 15.0);
  return std::chrono::milliseconds(static_cast<std::int64_t>(seconds * 1000.0));
}

// Gives the shortest digits that read back as the same value, without an exponent: 100.0 is "100"
// and 12.5 is "12.5". The buffer must hold the longest such form, which for very large or very
// small doubles runs to more than 300 characters.
std::string plain_number(double value) {
  char buffer[400];
  const auto written = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  return std::string(buffer, written.ptr);
}

// The names handled here come first, so a general tool of the same name is not reached from a run.
// `model` matters only to the general tools.
Result<std::string> execute_operator_tool(std::string_view name, std::string_view model, OperatorContext& context,
                                          const Json& args) {
  if (name == "set_plan") return set_plan(context, args);
  if (name == "mark_step") return mark_step(context, args);
  if (name == "screenshot") return screenshot(context);
  if (name == "look") return look(context, args);
  if (name == "screen_elements") return screen_elements(context);
  if (name == "find_on_screen") return find_on_screen(context, args);
  if (name == "click") return click(context, args);
  if (name == "move_mouse") return move_mouse(context, args);
  if (name == "drag") return drag(context, args);
  if (name == "scroll") {
    // Scrolling is not confirmed, even with confirm_all, but it moves the picture's contents, so
    // the capture is dropped.
    scroll_wheel(scroll_amount(args));
    settle_and_forget(context, {});
    return "ok";
  }
  if (name == "type_text") return type_text(context, args);
  if (name == "press_keys") return press_keys(context, args);
  if (name == "list_windows") return list_windows();
  if (name == "focus_window") return focus_window(context, args);
  if (name == "wait") {
    // The screen may change during the wait, so the capture goes here too.
    settle_and_forget(context, wait_duration(args));
    return "ok";
  }
  if (name == "launch_app") return launch_app(context, args);
  // The image a general tool may return is not the model's to see here.
  auto output = NORVALA_TRY(tools::execute_tool(context.state, operator_chat_id, model, name, args));
  return std::move(output.text);
}

}  // namespace norvala::op
