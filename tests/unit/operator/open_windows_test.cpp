// The window list and focus on a private X desktop with openbox: the test client's windows and
// further ones it makes on request, through the operations and the two commands.
#include "operator/open_windows.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <limits>
#include <thread>

#include <fmt/format.h>

#include "operator/operator_commands.hpp"
#include "platform/windows.hpp"
#include "support/command_runner.hpp"
#include "support/scoped_environment.hpp"
#include "support/x11_desktop.hpp"
#include "support/x11_input_probe.hpp"

// Last: Xlib's macros (None, Status) would rename what the headers above declare.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

using namespace norvala;
using norvala::testing::run_command;
using norvala::testing::X11Desktop;
using norvala::testing::X11InputProbe;
using Json = nlohmann::json;

namespace {

using namespace std::chrono_literals;

// A 32-bit property of a window as its items; empty when it is not there.
std::vector<unsigned long> window_property(const std::string& display_name, std::int64_t window, const char* name,
                                           Atom type) {
  Display* display = XOpenDisplay(display_name.c_str());
  Atom actual = None;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  std::vector<unsigned long> values;
  // The length of 1024 counts 32-bit units, so up to 1024 items are read. A property that is
  // absent or of another type still yields Success, but with no items, which leaves the result
  // empty.
  if (XGetWindowProperty(display, static_cast<Window>(window), XInternAtom(display, name, False), 0, 1024, False,
                         type, &actual, &format, &items, &after, &data) == Success &&
      data != nullptr) {
    // Xlib hands out items of format 32 as C longs, which take 8 bytes each on 64-bit Linux.
    // Reading them as 32-bit integers would give every value followed by a zero.
    const auto* longs = reinterpret_cast<const unsigned long*>(data);
    values.assign(longs, longs + items);
  }
  if (data != nullptr) XFree(data);
  XCloseDisplay(display);
  return values;
}

std::int64_t active_window(const std::string& display_name) {
  Display* display = XOpenDisplay(display_name.c_str());
  // The root window's id belongs to the server and not to this connection, so it may be used after
  // the connection is closed.
  const Window root = DefaultRootWindow(display);
  XCloseDisplay(display);
  const auto active = window_property(display_name, static_cast<std::int64_t>(root), "_NET_ACTIVE_WINDOW", XA_WINDOW);
  // 0 stands for no active window. No real window has that id, so a comparison with a window's
  // handle then fails.
  return active.empty() ? 0 : static_cast<std::int64_t>(active.front());
}

bool is_minimised(const std::string& display_name, std::int64_t window) {
  Display* display = XOpenDisplay(display_name.c_str());
  // An atom is a number shared by the whole server, so the value obtained here can be compared
  // with what another connection reads.
  const Atom hidden = XInternAtom(display, "_NET_WM_STATE_HIDDEN", False);
  XCloseDisplay(display);
  const auto state = window_property(display_name, window, "_NET_WM_STATE", XA_ATOM);
  return std::ranges::find(state, hidden) != state.end();
}

// Whether `done` comes true within a minute: the window manager answers in its own time.
bool eventually(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (!done()) {
    // The deadline is looked at only after the condition has failed, so a condition that already
    // holds returns at once without sleeping.
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

std::vector<std::string> titles_of(const std::vector<op::OpenWindow>& windows) {
  std::vector<std::string> titles;
  for (const auto& window : windows) titles.push_back(window.title);
  return titles;
}

// The string constructor that repeats a character works on single bytes, and "ж" takes two in
// UTF-8, so the piece is appended as a whole.
std::string repeated(const std::string& piece, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += piece;
  return text;
}

struct WindowList : ::testing::Test {
  X11Desktop desktop{1920, 1080};
  X11InputProbe probe{desktop};
  norvala::testing::ScopedEnvironment display{"DISPLAY", desktop.display()};
  state::AppState state;

  Result<std::string> op_focus(Json hwnd) {
    Json args = Json::object();
    // A discarded value stands for leaving the key out. Null could not serve for that, since it is
    // itself a value a caller may send.
    if (!hwnd.is_discarded()) args["hwnd"] = std::move(hwnd);
    return run_command(op::operator_commands(), state, "op_focus", args);
  }

  // Activated through the command: it answers true, the window becomes the active one and takes
  // the keyboard focus.
  void expect_focused(std::int64_t window) {
    // The command's answer does not mean that the window manager has finished, so the two effects
    // are waited for and not read once. The active window is what the window manager announces,
    // while the focus event is what the client received; both must agree on the window.
    EXPECT_EQ(op_focus(window), "true");
    EXPECT_TRUE(eventually([&] { return active_window(desktop.display()) == window; })) << window;
    EXPECT_TRUE(probe.wait_for([&](const Json& event) {
      return event["kind"] == "focus" && event["window"] == window && event["in"] == true;
    })) << "no focus for " << window;
  }
};


TEST_F(WindowList, ListsTheClientsTwoWindowsWithTitleAndProgram) {
  const auto windows = op::list_open_windows();
  ASSERT_EQ(windows.size(), 2u);
  // The second window was mapped last and is on top. Its title is only in WM_NAME, in Latin-1;
  // the main window's EWMH title wins over its WM_NAME.
  EXPECT_EQ(windows[0], (op::OpenWindow{"Zweites Fenster: Größe", "x11-probe", probe.second_window()}));
  EXPECT_EQ(windows[1], (op::OpenWindow{"Окно ввода Norvala", "x11-probe", probe.main_window()}));

  // The answer is compared as text, which fixes the order of the keys as well as their values.
  // Doubled braces in the raw string are how fmt writes a single one.
  EXPECT_EQ(run_command(op::operator_commands(), state, "op_windows"),
            fmt::format(R"([{{"hwnd":{},"title":"Zweites Fenster: Größe","process":"x11-probe"}},)"
                        R"({{"hwnd":{},"title":"Окно ввода Norvala","process":"x11-probe"}}])",
                        probe.second_window(), probe.main_window()));
}

TEST_F(WindowList, LeavesOutWhatAUserWouldNotCallAnOpenWindow) {
  // Each letter takes two bytes, so a limit counted in bytes would show in the result. The
  // expected title keeps 511 letters, not 511 bytes.
  const std::string long_title = repeated("ж", 600);
  // Handles are kept just for windows that are looked up further down. Most calls that drop the
  // result add a window that must stay out of the list: the two tool types, the one on another
  // desktop, the one without a title, the program's own and the one titled exactly "Program
  // Manager".
  const auto minimised = probe.add_window({{"title", "Minimised"}, {"hidden", true}});
  const auto titled_long = probe.add_window({{"title", long_title}});
  const auto without_pid = probe.add_window({{"title", "Without a pid"}, {"pid", 0}});
  probe.add_window({{"title", "Palette"}, {"type", "UTILITY"}});
  probe.add_window({{"title", "Toolbar"}, {"type", "TOOLBAR"}});
  const auto dialog = probe.add_window({{"title", "Dialog"}, {"type", "DIALOG"}});
  // Desktops are numbered from 0, so 1 is the second, while the tests run on the first.
  probe.add_window({{"title", "On desktop 2"}, {"desktop", 1}});
  probe.add_window({});
  // The list is made inside this test process, so its process id marks the window as belonging to
  // the program that is asking.
  probe.add_window({{"title", "The program's own"}, {"pid", ::getpid()}});
  probe.add_window({{"title", "Program Manager"}});
  const auto contains_the_words = probe.add_window({{"title", "Program Manager notes"}});

  const auto windows = op::list_open_windows();
  auto titles = titles_of(windows);
  // Both lists are sorted because this check is about which windows appear. Their stacking order
  // is checked separately, by the front window below.
  std::ranges::sort(titles);
  auto expected = std::vector<std::string>{"Dialog",
                                           "Minimised",
                                           "Program Manager notes",
                                           "Without a pid",
                                           "Zweites Fenster: Größe",
                                           "Окно ввода Norvala",
                                           repeated("ж", 511)};
  std::ranges::sort(expected);
  EXPECT_EQ(titles, expected);
  EXPECT_EQ(windows.front().hwnd, contains_the_words) << "the newest window is on top";
  for (const auto& window : windows) {
    // The server names the process of a window that does not.
    EXPECT_EQ(window.process, "x11-probe") << window.title;
    // Looking up each handle shows that no window is listed twice, which a comparison of titles
    // alone would not tie to one window.
    EXPECT_EQ(std::ranges::count(windows, window.hwnd, &op::OpenWindow::hwnd), 1) << window.title;
  }
  for (const auto id : {minimised, titled_long, without_pid, dialog}) {
    EXPECT_EQ(std::ranges::count(windows, id, &op::OpenWindow::hwnd), 1) << id;
  }
}

TEST_F(WindowList, FocusActivatesEachWindowAndRestoresAMinimisedOne) {
  const auto minimised = probe.add_window({{"title", "Minimised"}, {"hidden", true}});
  // The window has to be minimised at the start, or finding it restored at the end would prove
  // nothing.
  ASSERT_TRUE(is_minimised(desktop.display(), minimised));
  expect_focused(probe.main_window());
  expect_focused(probe.second_window());
  expect_focused(minimised);
  EXPECT_FALSE(is_minimised(desktop.display(), minimised));
  expect_focused(probe.main_window());
}

TEST_F(WindowList, FocusOnAHandleThatNamesNoWindowIsFalse) {
  // The last two values are the limits of the 64-bit argument. X window ids fit into 32 bits, so
  // neither can name a window, and both must be answered like any other unknown handle and not as
  // an error.
  for (const Json& hwnd : {Json(1), Json(0), Json(-5), Json(0x7FFFFFFF), Json(std::numeric_limits<std::int64_t>::max()),
                          Json(std::numeric_limits<std::int64_t>::min())}) {
    EXPECT_EQ(op_focus(hwnd), "false") << hwnd;
  }
  // The root window and a window that was a client of the window manager until it closed.
  Display* display = XOpenDisplay(desktop.display().c_str());
  EXPECT_EQ(op_focus(static_cast<std::int64_t>(DefaultRootWindow(display))), "false");
  const Window closed = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 100, 100, 0, 0, 0);
  XStoreName(display, closed, "Short-lived");
  XMapWindow(display, closed);
  // XSync waits until the server has handled the requests, so the window exists there before the
  // window manager's list is polled.
  XSync(display, False);
  const auto root = static_cast<std::int64_t>(DefaultRootWindow(display));
  const auto is_client = [&] {
    return std::ranges::count(window_property(desktop.display(), root, "_NET_CLIENT_LIST", XA_WINDOW), closed) > 0;
  };
  // The window must have been listed as a client before it is destroyed; otherwise the case would
  // be no different from an id that was never in use. The second wait makes sure the window
  // manager has dropped it before the focus is tried.
  ASSERT_TRUE(eventually(is_client));
  XDestroyWindow(display, closed);
  XSync(display, False);
  ASSERT_TRUE(eventually([&] { return !is_client(); }));
  EXPECT_EQ(op_focus(static_cast<std::int64_t>(closed)), "false");
  // The connection stays open to the end because the window list polled above is compared with a
  // window this connection created.
  XCloseDisplay(display);
}

TEST_F(WindowList, FocusRefusesAHandleThatIsNoWholeNumber) {
  const std::string prefix = "invalid args `hwnd` for command `op_focus`: ";
  EXPECT_EQ(op_focus(Json(1.5)), fail(prefix + "invalid type: floating point `1.5`, expected i64"));
  // The value is the handle of an existing window and a whole number, but it is sent as a floating
  // point number. The type of the JSON number decides, so it is refused too.
  EXPECT_EQ(op_focus(Json(static_cast<double>(probe.main_window()))),
            fail(fmt::format("{}invalid type: floating point `{}.0`, expected i64", prefix, probe.main_window())));
  EXPECT_EQ(op_focus(Json("12")), fail(prefix + "invalid type: string \"12\", expected i64"));
  // This is 2^64 - 1, an integer above the largest signed 64-bit value of 2^63 - 1. It is
  // therefore reported as an invalid value and not as an invalid type.
  EXPECT_EQ(op_focus(Json(18446744073709551615u)),
            fail(prefix + "invalid value: integer `18446744073709551615`, expected i64"));
  EXPECT_EQ(op_focus(Json(nlohmann::json::value_t::discarded)),
            fail(prefix + "command op_focus missing required key hwnd"));
}

TEST(WindowListWithoutWindowManager, IsEmptyAndFocusIsFalse) {
  X11Desktop desktop(1280, 720, false);
  X11InputProbe probe(desktop);
  norvala::testing::ScopedEnvironment display("DISPLAY", desktop.display());
  EXPECT_TRUE(op::list_open_windows().empty());
  // The main window exists on this desktop, so false here comes from having no window manager to
  // carry out the activation, not from a bad handle.
  EXPECT_FALSE(platform::activate_window(probe.main_window()));
}

TEST(WindowListWithoutDisplay, IsEmptyAndFocusIsFalse) {
  norvala::testing::ScopedEnvironment display("DISPLAY", ":97531");
  EXPECT_TRUE(op::list_open_windows().empty());
  state::AppState state;
  EXPECT_EQ(run_command(op::operator_commands(), state, "op_windows"), "[]");
  // Without a display the commands give the same ordinary answers as for an empty desktop, an
  // empty array and false, so a caller needs no separate error path.
  EXPECT_EQ(run_command(op::operator_commands(), state, "op_focus", {{"hwnd", 4194305}}), "false");
}

TEST(FindWindow, TitleBeforeProgramAndTheEarlierWindowWins) {
  const std::vector<op::OpenWindow> windows{
      {"Untitled - Notepad", "notepad", 1},
      {"Мой документ — Writer", "soffice.bin", 2},
      {"notepad tips", "firefox-esr", 3},
  };
  struct Case {
    std::string query;
    std::optional<std::int64_t> hwnd;
  };
  // Windows are taken in order, and each is tested by title and then by program before the next is
  // looked at. "tips" therefore passes over the first two and finds the third, and an empty query
  // matches the first window at once.
  for (const auto& c : std::vector<Case>{
           {"untitled", 1},
           {"notepad", 1},      // the first window's program, before the third's title
           {"soffice", 2},      // by program
           {"мой документ", 2},  // titles are lower-cased in full Unicode
           {"tips", 3},
           {"", 1},
           {"chrome", std::nullopt},
       }) {
    const auto found = op::find_window(windows, c.query);
    // The result is reduced to its handle, so a match and the absence of one can be compared with
    // the expected optional in a single check.
    EXPECT_EQ(found ? std::optional(found->hwnd) : std::nullopt, c.hwnd) << c.query;
  }
  EXPECT_EQ(op::find_window({}, ""), std::nullopt);
}

TEST(DescribeWindows, TitleInQuotesAndProgramInBracketsUpToTheLimit) {
  const std::vector<op::OpenWindow> windows{{"Файлы", "nautilus", 1}, {"Terminal", "", 2}, {"Third", "x", 3}};
  EXPECT_EQ(op::describe_windows(windows, 2), (std::vector<std::string>{"«Файлы» (nautilus)", "«Terminal» ()"}));
  // The limit is an upper bound: 15 with three windows gives three lines, without padding.
  EXPECT_EQ(op::describe_windows(windows, 15).size(), 3u);
  EXPECT_TRUE(op::describe_windows(windows, 0).empty());
}

}  // namespace
