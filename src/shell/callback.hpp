#pragma once

#include <glib-object.h>

namespace norvala::shell {

// G_CALLBACK as a function: a lambda given to a macro splits at the commas of its body.
template <typename Function>
GCallback as_callback(Function* function) {
  return reinterpret_cast<GCallback>(function);
}

}  // namespace norvala::shell
