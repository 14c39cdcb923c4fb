#pragma once

// libnotify is a module carried inside the program (platform/module), opened
// by the first make_system_notifier(): `norvane record` never loads it.

#include <memory>

#include "platform/notify/notify.h"

namespace norvane::platform::notify {

struct NotifyModule {
  std::shared_ptr<Notifier> (*make)();
};

inline constexpr const char* kNotifyModuleEntry = "norvane_notify_module";
using NotifyModuleEntry = const NotifyModule* (*)();

}  // namespace norvane::platform::notify
