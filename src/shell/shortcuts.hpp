#pragma once

namespace norvala::shell {

class Shell;

// Main thread, once, after the state is set. Grabs the five global shortcuts in table order; one
// that another program already holds is reported on standard error and skipped. Only presses act.
void bind_shortcuts(Shell& shell);

}  // namespace norvala::shell
