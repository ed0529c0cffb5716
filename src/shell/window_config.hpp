/*
 * Describes the program's windows as compile-time data, one WindowConfig each for the main window,
 * the island and the overlay. Windows are addressed by label throughout, so the labels here have
 * to match window_labels in state/app_host.hpp.
 */
#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace norvala::shell {

// Each channel runs from 0 to 1. The main window's colour is written as bytes over 255: 7, 11 and
// 20 give about 0.027, 0.043 and 0.078.
struct Rgba {
  double red, green, blue, alpha;
};

// How the shell builds one window; sizes are logical pixels.
struct WindowConfig {
  std::string_view label;
  std::string_view page;
  std::string_view title;
  int width;
  int height;
  int min_width;  // 0: none
  int min_height;
  // A popup is override-redirect: no window manager frame swallows clicks meant for the windows below.
  bool popup;
  bool covers_screen;
  bool visible;
  bool focus;
  bool centered;
  bool resizable;
  bool transparent;
  bool always_on_top;
  bool skip_taskbar;
  // Set for the overlay alone, which covers the screen and would otherwise take the clicks meant
  // for the windows below.
  bool click_through;
  // Empty for the two transparent windows.
  std::optional<Rgba> background;
};

// Also the title and tooltip of the tray item.
inline constexpr std::string_view app_name = "Norvala";

// Designated initialisers must follow the order of the fields in WindowConfig, and a further
// window needs the array's size raised.
inline constexpr std::array<WindowConfig, 3> window_configs{{
    {.label = "main",
     .page = "index.html",
     .title = "Norvala",
     .width = 1200,
     .height = 800,
     .min_width = 360,
     .min_height = 480,
     .popup = false,
     .covers_screen = false,
     .visible = true,
     .focus = true,
     .centered = true,
     .resizable = true,
     .transparent = false,
     .always_on_top = false,
     .skip_taskbar = false,
     .click_through = false,
     .background = Rgba{7 / 255.0, 11 / 255.0, 20 / 255.0, 1.0}},
    {.label = "island",
     .page = "island.html",
     .title = "Norvala Island",
     .width = 420,
     .height = 64,
     .min_width = 260,
     .min_height = 48,
     .popup = false,
     .covers_screen = false,
     .visible = false,
     .focus = false,
     .centered = false,
     .resizable = true,
     .transparent = true,
     .always_on_top = true,
     .skip_taskbar = true,
     .click_through = false,
     .background = std::nullopt},
    {.label = "overlay",
     .page = "overlay.html",
     .title = "Norvala Overlay",
     .width = 800,
     .height = 600,
     .min_width = 0,
     .min_height = 0,
     .popup = true,
     .covers_screen = true,
     .visible = false,
     .focus = false,
     .centered = false,
     .resizable = false,
     .transparent = true,
     .always_on_top = true,
     .skip_taskbar = true,
     .click_through = true,
     .background = std::nullopt},
}};

}  // namespace norvala::shell
