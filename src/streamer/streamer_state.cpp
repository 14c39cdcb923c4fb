#include "src/streamer/streamer_state.h"

#include "src/streamer/active_stream.h"

namespace norvane::host {

void ActiveStreamDeleter::operator()(ActiveStream* stream) const noexcept { delete stream; }

}  // namespace norvane::host
