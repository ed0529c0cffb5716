/*
 * Sets WebKit's renderer choice in the environment, where the final 0 keeps an existing value.
 */
#include "shell/rendering.hpp"

#include <cstdlib>

namespace norvala::shell {

void prefer_shared_memory_rendering() { ::setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 0); }

}  // namespace norvala::shell
