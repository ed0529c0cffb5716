#include "shell/main_thread.hpp"

#include <glib.h>

#include <thread>

namespace norvala::shell {
namespace {

// Static objects are made on the thread that goes on to run main, and so the GTK loop.
const std::thread::id main_thread_id = std::this_thread::get_id();

}  // namespace

bool on_main_thread() { return std::this_thread::get_id() == main_thread_id; }

void post_to_main(std::function<void()> work) {
  auto* held = new std::function<void()>(std::move(work));
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(
      source,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      held, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  g_source_attach(source, g_main_context_default());
  g_source_unref(source);
}

}  // namespace norvala::shell
