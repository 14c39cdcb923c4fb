// The program's side of the net module: fetch() opens it on first use.

#include "platform/module/embedded_module.h"
#include "platform/net/https_fetch.h"

extern "C" const unsigned char norvane_module_net_begin[];
extern "C" const unsigned char norvane_module_net_end[];

namespace norvane::platform::net {

std::expected<std::vector<std::uint8_t>, FetchError> fetch(const FetchRequest& request) {
  static module::EmbeddedModule module({"net", norvane_module_net_begin, norvane_module_net_end},
                                       kNetModuleEntry);
  auto entry = module.entry();
  if (!entry) return std::unexpected(FetchError{FetchFailure::kOther, entry.error()});
  return reinterpret_cast<NetModuleEntry>(*entry)()->fetch(request);
}

}  // namespace norvane::platform::net
