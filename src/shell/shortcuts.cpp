#include "shell/shortcuts.hpp"

#include <array>
#include <cstdio>
#include <string>
#include <string_view>

#include <keybinder.h>

#include "app/screen_translate.hpp"
#include "operator/operator_events.hpp"
#include "shell/shell.hpp"

namespace norvala::shell {
namespace {

enum class ShortcutAction { ask, translate, voice, emergency_stop, translate_screen };

struct Shortcut {
  // GTK accelerator syntax, as keybinder takes it.
  std::string_view combination;
  ShortcutAction action;
};

constexpr std::array<Shortcut, 5> shortcuts{{
    {"<Ctrl><Alt>space", ShortcutAction::ask},
    {"<Ctrl><Alt>t", ShortcutAction::translate},
    {"<Ctrl><Alt>v", ShortcutAction::voice},
    {"<Ctrl><Alt>q", ShortcutAction::emergency_stop},
    {"<Ctrl><Alt>o", ShortcutAction::translate_screen},
}};

// The island comes up with the focus, so the user can type at once; only its page hears why.
void show_island_and_emit(Shell& shell, std::string_view event) {
  if (ShellWindow* island = shell.find("island")) {
    // Presenting a hidden window only maps it, and the island maps without the focus; once it is
    // shown, presenting asks for the focus with the key press's own time, which the window
    // manager honours.
    gtk_widget_show(GTK_WIDGET(island->window));
    gtk_window_present_with_time(island->window, keybinder_get_current_event_time());
  }
  shell.deliver_event(event, "island", "null");
}

void on_shortcut(const char* combination, void* data) {
  auto& shell = *static_cast<Shell*>(data);
  for (const auto& shortcut : shortcuts) {
    if (shortcut.combination != combination) continue;
    switch (shortcut.action) {
      case ShortcutAction::ask:
        show_island_and_emit(shell, "island-ask");
        break;
      case ShortcutAction::translate:
        show_island_and_emit(shell, "island-translate");
        break;
      case ShortcutAction::voice:
        show_island_and_emit(shell, "island-voice");
        shell.deliver_event("voice-activate", "all", "null");
        break;
      case ShortcutAction::emergency_stop:
        if (auto* state = shell.state()) op::operator_emergency_stop(*state);
        break;
      case ShortcutAction::translate_screen:
        if (auto* state = shell.state()) app::start_screen_translate(*state);
        break;
    }
    return;
  }
}

}  // namespace

void bind_shortcuts(Shell& shell) {
  keybinder_init();
  for (const auto& shortcut : shortcuts) {
    const std::string combination(shortcut.combination);
    if (!keybinder_bind(combination.c_str(), on_shortcut, &shell)) {
      std::fprintf(stderr, "hotkey: %s is taken by another program\n", combination.c_str());
      std::fflush(stderr);
    }
  }
}

}  // namespace norvala::shell
