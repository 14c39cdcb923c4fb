// The program's side of the notify module.

#include "platform/module/embedded_module.h"
#include "platform/notify/notify_module.h"

extern "C" const unsigned char norvane_module_notify_begin[];
extern "C" const unsigned char norvane_module_notify_end[];

namespace norvane::platform::notify {
namespace {

// Stands in when the module cannot be opened: every call says why.
class UnavailableNotifier final : public Notifier {
 public:
  explicit UnavailableNotifier(std::string why) : why_(std::move(why)) {}
  std::expected<void, std::string> set_application(std::string_view) override {
    return std::unexpected(why_);
  }
  std::expected<Reaction, std::string> send_and_wait(const Notification&) override {
    return std::unexpected(why_);
  }

 private:
  std::string why_;
};

}  // namespace

std::shared_ptr<Notifier> make_system_notifier() {
  static module::EmbeddedModule module(
      {"notify", norvane_module_notify_begin, norvane_module_notify_end}, kNotifyModuleEntry);
  auto entry = module.entry();
  if (!entry) return std::make_shared<UnavailableNotifier>(entry.error());
  return reinterpret_cast<NotifyModuleEntry>(*entry)()->make();
}

}  // namespace norvane::platform::notify
