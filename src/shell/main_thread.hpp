#pragma once

#include <functional>

namespace norvala::shell {

// Any thread. Queues `work` on the GTK main loop and returns at once. Always queued, never run in
// place: a worker that happened to acquire the main context (before the loop runs) must not run
// GTK code, and work queued by one thread keeps its order.
void post_to_main(std::function<void()> work);

}  // namespace norvala::shell
