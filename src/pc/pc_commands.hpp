#pragma once

#include <string>
#include <vector>

#include "command/command_spec.hpp"

namespace norvala::pc {

// The PC functions the pages reach directly, with no permission asked: cmd_media, cmd_volume,
// cmd_save_b64 and output_dir (main thread); cmd_screenshot, cmd_screen_ocr, cmd_grab_selection,
// cmd_launch, cmd_system_errors and cmd_save_text (tasks).
std::vector<command::CommandSpec> pc_commands();

// A volume scalar as the pages show it: percent as the shortest text of the 32-bit value
// ("100", "30.000002"), null when it is not a finite number.
std::string volume_percent_json(float scalar);

}  // namespace norvala::pc
