#pragma once

// Whether the web view composites its layers on the graphics card. On a
// machine that renders in software only (no GPU render node, or a software
// GL driver), compositing costs memory and CPU for every frame and buys
// nothing: the page is painted directly instead.

#include <optional>
#include <string>

namespace norvane::webview {

struct RenderingFacts {
  // NORVANE_HARDWARE_ACCELERATION: "on" or "off" forces the choice (to
  // measure with a GPU renderer, or without it); anything else is "auto".
  std::string forced;
  // LIBGL_ALWAYS_SOFTWARE is set to a true value.
  bool software_forced = false;
  // A GPU render node (/dev/dri/renderD*) can be opened.
  bool render_node = false;
  // The GL renderer's name when one could be asked, e.g. "llvmpipe (LLVM 19.1.7, 256 bits)".
  std::optional<std::string> renderer;
};

bool compositing_wanted(const RenderingFacts& facts);

// What this machine and environment offer. Asks the GL driver only when a
// render node is there.
RenderingFacts probe_rendering();

}  // namespace norvane::webview
