#pragma once

namespace norvala::shell {

// WebKitGTK's DMA-BUF renderer leaves the window a flat rectangle on many drivers, virtual
// machines and remote desktops although the page has rendered; the shared-memory path shows it
// everywhere. Set before GTK or WebKit starts (their processes inherit it), and only when the
// user has not chosen: an explicit WEBKIT_DISABLE_DMABUF_RENDERER=0 keeps the GPU path.
void prefer_shared_memory_rendering();

}  // namespace norvala::shell
