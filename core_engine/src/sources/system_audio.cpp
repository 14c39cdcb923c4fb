/*
 * Turns a display's system audio into pipeline input. create queries the shareable content, picks
 * a display, asks for an audio-only stream in the master format and hands the pipeline to an
 * AudioOutputHandler registered on that stream; start and stop only forward to the stream. On each
 * delivery the handler reads the sample buffer's float buffers, interleaves them as stereo in
 * reused scratch and passes the block to process_callback. Failures surface as SystemAudioError,
 * whose message() builds fixed text from the kind.
 */
#include "core_engine/src/sources/system_audio.h"

#include <algorithm>
#include <cstdint>
#include <utility>

namespace norvane::engine {
namespace {

namespace capture = platform::capture;

// The samples of one delivered buffer, or nothing when its bytes cannot be
// read as 32-bit floats.
std::optional<BufferView> as_floats(const capture::AudioBufferView& buffer) {
  // A buffer is rejected when its size is not a whole number of floats, its address is not
  // float-aligned, or it is null yet claims bytes; null with zero bytes passes and yields an empty
  // span.
  const auto address = reinterpret_cast<std::uintptr_t>(buffer.data);
  if (buffer.byte_size % sizeof(float) != 0 || address % alignof(float) != 0 ||
      (buffer.data == nullptr && buffer.byte_size != 0)) {
    return std::nullopt;
  }
  return BufferView{std::span<const float>(static_cast<const float*>(buffer.data),
                                           buffer.byte_size / sizeof(float)),
                    buffer.channels == 0 ? 1u : buffer.channels};
}

}  // namespace

SystemAudioError SystemAudioError::no_displays() {
  return SystemAudioError{Kind::NoDisplays, 0, {}};
}

SystemAudioError SystemAudioError::display_not_found(std::uint32_t id) {
  return SystemAudioError{Kind::DisplayNotFound, id, {}};
}

SystemAudioError SystemAudioError::driver(std::string text) {
  return SystemAudioError{Kind::Driver, 0, std::move(text)};
}

std::string SystemAudioError::message() const {
  switch (kind) {
    case Kind::Unsupported:
      return "system audio source is only implemented for macOS";
    case Kind::NoDisplays:
      return "no displays are available for system audio capture";
    case Kind::DisplayNotFound:
      return "display with id " + std::to_string(display_id) + " was not found";
    case Kind::Driver:
      return "driver error: " + detail;
  }
  // Reached only for a kind value outside the four enumerators, which gets the bare detail.
  return detail;
}

std::vector<DisplayInfo> list_displays() { return list_displays(capture::system_capture()); }

std::vector<DisplayInfo> list_displays(capture::CaptureSystem& system) {
  auto content = system.current_shareable_content();
  // A failed content query gives the same empty list as a system with no displays.
  if (!content) return {};
  std::vector<DisplayInfo> displays;
  displays.reserve(content->displays.size());
  for (const capture::Display& display : content->displays) {
    // displays.empty() is true only while the first entry is added, so exactly the first display
    // is marked default.
    displays.push_back(DisplayInfo{"Display " + std::to_string(display.id), display.id,
                                   display.width, display.height, displays.empty()});
  }
  return displays;
}

AudioOutputHandler::AudioOutputHandler(RealTimePipeline pipeline, std::size_t reserved_samples)
    : pipeline_(std::move(pipeline)) {
  views_.reserve(8);
  normalized_.reserve(reserved_samples);
}

void AudioOutputHandler::did_output_sample_buffer(const capture::SampleBuffer& buffer,
                                                  capture::OutputType type) noexcept {
  if (type != capture::OutputType::Audio) return;
  const auto list = buffer.audio_buffer_list();
  if (!list) return;
  // exchange returns the previous flag: true means another delivery is still inside, so this one
  // is dropped rather than waited for. The acquire here pairs with the release store below, so
  // scratch written by the previous delivery is visible.
  if (busy_.exchange(true, std::memory_order_acquire)) return;

  bool readable = true;
  if (list->size() == 1) {
    if (const auto view = as_floats((*list)[0])) {
      normalize_audio_buffers_into_scratch(std::span<const BufferView>(&*view, 1), 2, normalized_);
    } else {
      readable = false;
    }
  } else if (list->size() > 1) {
    // Any unreadable buffer drops the whole delivery; normalized_ then still holds the previous
    // samples, which readable = false keeps from reaching the pipeline.
    views_.clear();
    for (const capture::AudioBufferView& raw : *list) {
      const auto view = as_floats(raw);
      if (!view) {
        readable = false;
        break;
      }
      views_.push_back(*view);
    }
    if (readable) normalize_audio_buffers_into_scratch(views_, 2, normalized_);
  } else {
    normalized_.clear();
  }

  // Empty results, from an empty buffer list or from buffers shorter than one frame, are not
  // passed on.
  if (readable && !normalized_.empty()) pipeline_.process_callback(normalized_);
  // The flag is cleared on every path past the exchange, including skipped deliveries.
  busy_.store(false, std::memory_order_release);
}

std::expected<SystemAudioSource, SystemAudioError> SystemAudioSource::create(
    RealTimePipeline pipeline, std::optional<std::uint32_t> display_id) {
  return create(std::move(pipeline), display_id, capture::system_capture());
}

std::expected<SystemAudioSource, SystemAudioError> SystemAudioSource::create(
    RealTimePipeline pipeline, std::optional<std::uint32_t> display_id,
    capture::CaptureSystem& system) {
  return create(std::move(pipeline), display_id, system, kLiveDeliveryInterval);
}

std::expected<SystemAudioSource, SystemAudioError> SystemAudioSource::create(
    RealTimePipeline pipeline, std::optional<std::uint32_t> display_id,
    capture::CaptureSystem& system, std::chrono::milliseconds delivery_interval) {
  // 1. The shareable content.
  auto content = system.current_shareable_content();
  if (!content) return std::unexpected(SystemAudioError::driver(content.error()));

  // 2. The display.
  const capture::Display* display = nullptr;
  if (display_id) {
    for (const auto& d : content->displays) {
      if (d.id == *display_id) {
        // display points into content, which lives until create returns, so display->id is still
        // readable at the end.
        display = &d;
        break;
      }
    }
    if (display == nullptr)
      return std::unexpected(SystemAudioError::display_not_found(*display_id));
  } else {
    if (content->displays.empty()) return std::unexpected(SystemAudioError::no_displays());
    display = &content->displays.front();
  }

  // 3-4. That display, no window excluded; audio only, in the master format.
  const capture::ContentFilter filter{*display, {}};
  capture::StreamConfiguration configuration;
  configuration.captures_audio = true;
  configuration.excludes_current_process_audio = true;
  configuration.sample_rate = kMasterFormat.sample_rate;
  configuration.channel_count = kMasterFormat.channels;
  configuration.audio_delivery_interval = delivery_interval;

  // 5. The stream.
  auto stream = system.create_stream(filter, configuration);
  if (!stream) return std::unexpected(SystemAudioError::driver(stream.error()));

  // 6. The handler, which owns the pipeline from now on.
  // Room for two intervals: a late hand-over brings what it held back.
  const std::size_t interval_samples =
      static_cast<std::size_t>(std::max<std::int64_t>(0, delivery_interval.count()) *
                               kMasterFormat.sample_rate / 1000 * kMasterFormat.channels);
  // With the 48 kHz stereo master format, a 10 ms interval gives 10 * 48000 / 1000 * 2 = 960
  // samples and 1920 reserved; a negative interval reserves nothing.
  auto handler = std::make_unique<AudioOutputHandler>(std::move(pipeline), 2 * interval_samples);
  // A rejected registration returns a driver error, and the stream is released as create returns.
  if (!(*stream)->add_stream_output(std::move(handler), capture::OutputType::Audio)) {
    return std::unexpected(
        SystemAudioError::driver("failed to register ScreenCaptureKit audio output handler"));
  }

  // 7.
  return SystemAudioSource(std::move(*stream), display->id);
}

SystemAudioSource::SystemAudioSource(std::unique_ptr<capture::Stream> stream,
                                     std::uint32_t display_id)
    : stream_(std::move(stream)),
      display_id_(display_id),
      input_format_(kMasterFormat),
      output_format_(kMasterFormat) {}

std::expected<void, SystemAudioError> SystemAudioSource::start() {
  // stream_ is null only in a source that has been moved from.
  if (stream_ == nullptr)
    return std::unexpected(SystemAudioError::driver("the source was released"));
  if (auto s = stream_->start_capture(); !s) {
    return std::unexpected(SystemAudioError::driver(s.error()));
  }
  return {};
}

std::expected<void, SystemAudioError> SystemAudioSource::stop() {
  if (stream_ == nullptr)
    return std::unexpected(SystemAudioError::driver("the source was released"));
  if (auto s = stream_->stop_capture(); !s) {
    return std::unexpected(SystemAudioError::driver(s.error()));
  }
  return {};
}

}  // namespace norvane::engine
