#pragma once

#include <vector>

#include "command/command_spec.hpp"

namespace norvala::vision {

// vision_shot, vision_ocr_file, vision_ask, vision_highlight and vision_translate_overlay (tasks),
// overlay_hide (main thread).
std::vector<command::CommandSpec> vision_commands();

}  // namespace norvala::vision
