// The one symbol the notify module exports.

#include "platform/notify/notify_module.h"

extern "C" __attribute__((visibility("default"))) const norvane::platform::notify::NotifyModule*
norvane_notify_module() {
  static const norvane::platform::notify::NotifyModule module{
      &norvane::platform::notify::make_system_notifier};
  return &module;
}
