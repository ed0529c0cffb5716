#pragma once

#include <functional>
#include <memory>

#include <gio/gio.h>

#include "shell/glib_ptr.hpp"
#include "util/files.hpp"
#include "util/result.hpp"

namespace norvala::shell {

// One running program per user: a lock file held for the process's life, and a Unix socket
// beside it on which a later start asks the running one to show itself.
class SingleInstance {
 public:
  // The held instance when this is the first start; nullptr when a running instance took the
  // start over (it has been asked to show its main window).
  static Result<std::unique_ptr<SingleInstance>> acquire();

  // Main loop. Calls `on_second_start` (main thread) each time another start hands over.
  void listen(std::function<void()> on_second_start);

  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

 private:
  SingleInstance(util::UniqueFd lock, GlibPtr<GSocketService> service);

  util::UniqueFd m_lock;
  GlibPtr<GSocketService> m_service;
  std::function<void()> m_on_second_start;
};

}  // namespace norvala::shell
