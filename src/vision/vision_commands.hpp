#pragma once

#include <vector>

#include "command/command_spec.hpp"

namespace norvala::vision {

// vision_shot and vision_ocr_file (tasks), overlay_hide (main thread).
std::vector<command::CommandSpec> vision_commands();

}  // namespace norvala::vision
