#pragma once

#include "util/result.hpp"

namespace norvala::shell {

class Shell;

// Main thread, once, after the state is set. Puts the program's item in the notification area: a
// StatusNotifierItem of our own on the session bus, its menu exported through dbusmenu. The item
// registers with the tray host (the StatusNotifierWatcher) whenever one appears; without a host,
// or without a session bus, the program runs without a tray and says nothing. The error (an item,
// menu or icon that cannot be made) is fatal to the start.
Status create_tray(Shell& shell);

}  // namespace norvala::shell
