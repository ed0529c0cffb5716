#include "policy/sodium_ready.hpp"

#include <sodium.h>

namespace norvala::policy {

bool sodium_ready() {
  // sodium_init is thread-safe and answers 1 once it has already run.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

}  // namespace norvala::policy
