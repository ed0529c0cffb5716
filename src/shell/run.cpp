/*
 * Starts the program in a fixed order and stays in the GTK loop until it quits. The windows are
 * created before the core is set up, since set-up receives the shell; the state it returns is
 * given to the shell before shortcuts and tray are bound. Failures on the way print a reason and
 * end the process with code 1.
 */
#include "shell/run.hpp"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include <gtk/gtk.h>

#include "app/setup_core.hpp"
#include "platform/folders.hpp"
#include "shell/shell.hpp"
#include "shell/shortcuts.hpp"
#include "shell/single_instance.hpp"
#include "shell/tray.hpp"
#include "shell/window_config.hpp"
#include "util/process.hpp"

namespace norvala::shell {
namespace {

// The flag counts only in a test build; elsewhere the answer is false whatever the arguments.
bool wants_automation(int argc, char** argv) {
#ifdef NORVALA_TEST_BUILD
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--automation") == 0) return true;
  }
#else
  (void)argc;
  (void)argv;
#endif
  return false;
}

// `_exit` runs no destructors or exit handlers, so this can stop a half-started program at any
// step.
[[noreturn]] void fatal_start(const std::string& reason) {
  std::fprintf(stderr, "не удалось запустить Norvala: %s\n", reason.c_str());
  std::fflush(stderr);
  _exit(1);
}

[[noreturn]] void fatal_setup(const std::string& reason) {
  std::fprintf(stderr, "Failed to setup app: error encountered during setup hook: %s\n", reason.c_str());
  std::fflush(stderr);
  _exit(1);
}

}  // namespace

int run(int argc, char** argv) {
  const bool automation = wants_automation(argc, argv);

  auto instance = SingleInstance::acquire();
  if (!instance) fatal_start(instance.error());
  // A successful `acquire` can still hold null, and then this process ends with code 0 before
  // touching GTK.
  if (*instance == nullptr) return 0;

  g_set_prgname(std::string(platform::app_identifier).c_str());
  g_set_application_name(std::string(app_name).c_str());
  if (!gtk_init_check(&argc, &argv)) fatal_start("нет доступа к дисплею (нужен сеанс X11)");
  gdk_set_program_class(std::string(app_name).c_str());

  // Lives until the process ends; never destroyed, since the process leaves through _exit.
  auto data_folder = platform::data_folder();
  if (!data_folder) fatal_setup(data_folder.error());
  auto* shell = new Shell(*data_folder, automation);
  shell->create_windows();
  (*instance)->listen([shell] { shell->show_main_window(); });

  auto state = app::setup_core(*data_folder, shell);
  if (!state) fatal_setup(state.error());
  shell->set_state(std::move(*state));
  bind_shortcuts(*shell);
  if (auto tray = create_tray(*shell); !tray) fatal_setup(tray.error());
  // A misplaced island is no reason not to start.
  (void)shell->place_island();

  gtk_main();
  // `_exit` does not flush stdio, so buffered output of all streams is written out first.
  std::fflush(nullptr);
  // Engines and scripts still running belong to this session and end with it.
  util::kill_live_children();
  _exit(0);
}

}  // namespace norvala::shell
