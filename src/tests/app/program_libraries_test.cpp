#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

// What the dynamic loader maps before main(), as it lists it when asked to
// trace instead of run.
std::string loaded_at_start(const std::string& program) {
  std::string listing;
  FILE* pipe = ::popen(("LD_TRACE_LOADED_OBJECTS=1 '" + program + "'").c_str(), "r");
  if (pipe == nullptr) return listing;
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) listing.append(buffer, n);
  ::pclose(pipe);
  return listing;
}

// The window's toolkit and web engine, the codecs, the notifications and the
// network client come with their modules: `norvane record` loads only the
// codecs, a window that records nothing and checks for no update neither
// those nor the network client.
TEST(ProgramLibraries, TheWindowCodecAndNetworkLibrariesAreNotLoadedAtStart) {
  const std::string listing = loaded_at_start(NORVANE_HOST_BINARY);
  ASSERT_NE(listing.find("libstdc++"), std::string::npos) << listing;
  for (const char* library : {"libgtk-3", "libwebkit2gtk", "libjavascriptcoregtk", "libavcodec",
                              "libavformat", "libcurl", "libnotify"}) {
    EXPECT_EQ(listing.find(library), std::string::npos) << library << " in\n" << listing;
  }
}

}  // namespace
