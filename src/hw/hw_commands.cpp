/*
 * Puts the hardware inventory and the live load behind two named commands, each answering with
 * JSON text.
 */
#include "hw/hw_commands.hpp"

#include "hw/hw_info.hpp"
#include "hw/live_stats.hpp"
#include "util/json_text.hpp"

namespace norvala::hw {
namespace {

Result<std::string> hw_info_body(command::Call&) { return util::json_text(hardware_info()); }

// Hands over the call's state, because the load is measured against figures kept there.
Result<std::string> sys_stats_body(command::Call& call) { return util::json_text(live_stats(call.state())); }

}  // namespace

std::vector<command::CommandSpec> hw_commands() {
  using command::Runs;
  return {
      {"hw_info", Runs::task, hw_info_body},
      {"sys_stats", Runs::task, sys_stats_body},
  };
}

}  // namespace norvala::hw
