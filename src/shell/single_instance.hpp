#pragma once

#include <functional>
#include <memory>

#include <gio/gio.h>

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
  SingleInstance(int lock_fd, GSocketService* service);

  int m_lock_fd;
  GSocketService* m_service;
  std::function<void()> m_on_second_start;
};

}  // namespace norvala::shell
