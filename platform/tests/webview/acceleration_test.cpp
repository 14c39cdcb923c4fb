/*
 * Tables the cases for compositing_wanted. By position, each RenderingFacts holds a forcing word,
 * whether software rendering was asked of the GL library, whether a render node exists, and the
 * renderer name if known. A forcing word of on (also written ON) or off decides alone. Any other
 * word means automatic, which wants a render node, no software request, and a renderer not named
 * llvmpipe, softpipe or swrast.
 */
#include "platform/webview/acceleration.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace norvane::webview {
namespace {

TEST(Acceleration, CompositingOnlyWhereAGpuRendersAndNothingForcesOtherwise) {
  struct Case {
    const char* what;
    RenderingFacts facts;
    bool wanted;
  };
  const std::optional<std::string> none;
  const Case cases[] = {
      {"no render node", {"", false, false, none}, false},
      {"GPU driver", {"", false, true, "Mesa Intel(R) UHD Graphics 620 (KBL GT2)"}, true},
      {"render node, renderer unknown", {"", false, true, none}, true},
      {"llvmpipe behind a render node",
       {"", false, true, "llvmpipe (LLVM 19.1.7, 256 bits)"},
       false},
      {"softpipe", {"", false, true, "softpipe"}, false},
      {"swrast", {"", false, true, "Mesa X11 swrast"}, false},
      {"software asked of the GL library", {"", true, true, "AMD Radeon RX 6600"}, false},
      {"forced on without a GPU", {"on", false, false, none}, true},
      {"forced on over llvmpipe", {"ON", true, true, "llvmpipe"}, true},
      {"forced off on a GPU", {"off", false, true, "AMD Radeon RX 6600"}, false},
      {"unknown forcing word is auto", {"maybe", false, false, none}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(compositing_wanted(c.facts), c.wanted) << c.what;
  }
}

}  // namespace
}  // namespace norvane::webview
