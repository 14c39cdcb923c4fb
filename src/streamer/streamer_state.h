#pragma once

#include <memory>

#include "src/lib/poisonable_lock.h"

namespace norvane::host {

struct ActiveStream;
struct ActiveStreamDeleter {
  void operator()(ActiveStream* stream) const noexcept;
};

// Managed state: at most one live stream; idle (empty) at start-up.
class StreamerState : public PoisonableLock<std::unique_ptr<ActiveStream, ActiveStreamDeleter>> {};

}  // namespace norvane::host
