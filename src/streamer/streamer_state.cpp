/*
 * Holds the out-of-line definitions that need ActiveStream complete. It supplies the deleter that
 * lets the state header hold a pointer to an incomplete type, and backends that fall back to the
 * system's audio, capture and std::thread when no double is set. It also defines ActiveStream's
 * shutdown, which may run more than once.
 */
#include "src/streamer/streamer_state.h"

#include <utility>

#include "platform/audio/audio_unit.h"
#include "platform/capture/screen_capture.h"
#include "src/streamer/active_stream.h"

namespace norvane::host {

void ActiveStreamDeleter::operator()(ActiveStream* stream) const noexcept { delete stream; }

platform::audio::AudioSystem& StreamerBackends::audio_system() const {
  return audio != nullptr ? *audio : platform::audio::system_audio();
}

platform::capture::CaptureSystem& StreamerBackends::capture_system() const {
  return capture != nullptr ? *capture : platform::capture::system_capture();
}

std::thread StreamerBackends::spawn_thread(std::move_only_function<void()> body) const {
  if (spawn) return spawn(std::move(body));
  return std::thread(std::move(body));
}

ActiveStream::ActiveStream(CaptureSources captured, std::shared_ptr<std::atomic<bool>> flag)
    : sources(std::move(captured)), stop(std::move(flag)) {}

ActiveStream::~ActiveStream() { shut_down(); }

void ActiveStream::stop_sources() {
  if (sources_stopped_) return;
  sources_stopped_ = true;
  sources.stop();
}

// The order matters: raise the flag, stop the sources, then join. A second call only re-stores the
// flag.
void ActiveStream::shut_down() {
  if (stop) stop->store(true, std::memory_order_release);
  stop_sources();
  if (mixer.joinable()) mixer.join();
}

}  // namespace norvane::host
