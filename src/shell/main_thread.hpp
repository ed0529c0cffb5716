#pragma once

#include <functional>
#include <future>

namespace norvala::shell {

// Any thread. Queues `work` on the GTK main loop and returns at once. Always queued, never run in
// place: a worker that happened to acquire the main context (before the loop runs) must not run
// GTK code, and work queued by one thread keeps its order.
void post_to_main(std::function<void()> work);

// Whether the caller is the thread that runs the GTK loop.
bool on_main_thread();

// Any thread. Runs `work` on the GTK main loop and answers its result: in place on the main
// thread, otherwise after waiting for the loop to get to it.
template <typename T>
T run_on_main(std::function<T()> work) {
  if (on_main_thread()) return work();
  std::promise<T> answer;
  auto result = answer.get_future();
  post_to_main([&answer, &work] { answer.set_value(work()); });
  return result.get();
}

}  // namespace norvala::shell
