/*
 * Checks that an embedded module image is loaded lazily and only once. Its shared libraries appear
 * in the process only on the first entry() call, later calls return the same entry pointer, and
 * that pointer yields a working network API. A second test feeds images that cannot load. It
 * expects each refusal to name the module, give a reason, and come back unchanged on a repeated
 * call.
 */
#include "platform/module/embedded_module.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "platform/net/https_fetch.h"

extern "C" const unsigned char norvane_module_net_begin[];
extern "C" const unsigned char norvane_module_net_end[];
extern "C" const unsigned char norvane_module_media_begin[];
extern "C" const unsigned char norvane_module_media_end[];

namespace norvane::platform::module {
namespace {

// Reports whether any line of this process's memory map contains the given text. The match is on a
// substring, so "libcurl" matches any mapped file whose path contains it.
bool mapped(const std::string& library) {
  std::ifstream maps("/proc/self/maps");
  std::stringstream text;
  text << maps.rdbuf();
  return text.str().find(library) != std::string::npos;
}

TEST(EmbeddedModule, ItsLibrariesArriveWithTheFirstUseAndItLoadsOnce) {
  // Checked before the module is built, so a mapping found later can only have come with loading
  // the module.
  ASSERT_FALSE(mapped("libcurl")) << "this program must not link the network client itself";
  EmbeddedModule module({"net", norvane_module_net_begin, norvane_module_net_end},
                        net::kNetModuleEntry);
  const auto first = module.entry();
  ASSERT_TRUE(first) << first.error();
  EXPECT_TRUE(mapped("libcurl"));
  const auto second = module.entry();
  ASSERT_TRUE(second);
  EXPECT_EQ(*first, *second);

  // The code behind the entry is the module's own, and works.
  const auto* api = reinterpret_cast<net::NetModuleEntry>(*first)();
  net::FetchRequest request;
  request.url = "http://example.com/latest.json";
  request.limit = 1024;
  // The refusal of a plain HTTP address is checked by its exact text, which needs no network and
  // still proves the call ran the module's own fetch code.
  const auto refused = api->fetch(request);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text,
            "updates are only fetched over HTTPS: http://example.com/latest.json");
}

TEST(EmbeddedModule, ImagesThatCannotBeOpenedAreRefusedWithTheReason) {
  // The array holds the script's text plus its terminating NUL, since sizeof counts it, so the end
  // pointer lies just past that NUL.
  static const unsigned char not_an_object[] = "#!/bin/sh\necho no\n";
  struct Case {
    EmbeddedImage image;
    const char* entry;
    std::string expected_start;
  };
  const Case cases[] = {
      {{"empty", nullptr, nullptr},
       "x",
       "cannot load the empty module: the program carries no image of it"},
      {{"garbage", not_an_object, not_an_object + sizeof not_an_object},
       "x",
       "cannot load the garbage module: "},
      {{"media", norvane_module_media_begin, norvane_module_media_end},
       "no_such_entry",
       "cannot load the media module: no entry no_such_entry"},
  };
  for (const Case& c : cases) {
    EmbeddedModule module(c.image, c.entry);
    const auto loaded = module.entry();
    ASSERT_FALSE(loaded) << c.image.name;
    EXPECT_TRUE(loaded.error().starts_with(c.expected_start)) << loaded.error();
    // Every reason must be longer than the bare garbage prefix. The garbage case, whose expected
    // start is only that prefix, still has to carry a reason after it.
    EXPECT_GT(loaded.error().size(), std::string("cannot load the garbage module: ").size());
    // The answer is kept: a second call does not try again.
    EXPECT_EQ(module.entry().error(), loaded.error());
  }
}

}  // namespace
}  // namespace norvane::platform::module
