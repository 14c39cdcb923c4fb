/*
 * Builds a microphone capture source on the platform audio input unit. create picks a
 * voice-processing or hardware unit, sets its delivery timing, stream format and processing
 * properties, and reads the format the unit really delivers. It then installs a callback that owns
 * the render buffers, a converter to the master format and the real-time pipeline; on each I/O
 * cycle the callback renders, interleaves planar buffers, converts and hands the result to the
 * pipeline. UnitGuard undoes initialization on any early return of create, MicrophoneSource
 * starts, stops and releases the unit, and list_mics names the input devices and marks the
 * default.
 */
#include "core_engine/src/sources/microphone.h"

#include <algorithm>
#include <cmath>
#include <span>
#include <utility>

namespace norvane::engine {
namespace {

namespace audio = platform::audio;

// Everything the I/O thread uses, owned by the unit through its callback.
class MicrophoneCallback final : public audio::InputCallback {
 public:
  // The reserve covers one sample per buffer per frame at the size the buffers were made for, so
  // interleaving at that size stays within the reserved room.
  MicrophoneCallback(audio::InputUnit& unit, RealTimePipeline pipeline,
                     std::unique_ptr<InputConverter> converter, audio::AudioBufferList buffers,
                     std::uint32_t sized_frames, bool per_channel)
      : unit_(unit),
        pipeline_(std::move(pipeline)),
        converter_(std::move(converter)),
        buffers_(std::move(buffers)),
        sized_frames_(sized_frames),
        per_channel_(per_channel) {
    if (per_channel_) {
      interleaved_.reserve(std::size_t{sized_frames_} *
                           std::max<std::size_t>(1, buffers_.buffers.size()));
    }
  }

  std::int32_t on_input(std::uint32_t frames) noexcept override {
    // A cycle of another size resizes every buffer to frames times its channels (at least one) and
    // remembers the size; without a readable stream format the cycle ends with a
    // format-unavailable status.
    if (frames != sized_frames_) {
      if (!unit_.stream_format()) return audio::kStatusFormatUnavailable;
      for (auto& buffer : buffers_.buffers) {
        buffer.data.resize(std::size_t{frames} * std::max<std::uint32_t>(1, buffer.channels));
      }
      sized_frames_ = frames;
    }
    // A render failure is passed back to the unit unchanged.
    if (const std::int32_t status = unit_.render(buffers_, frames); status != 0) return status;

    std::span<const float> block;
    if (!per_channel_) {
      if (buffers_.buffers.empty()) return audio::kStatusBadBufferList;
      const audio::AudioBuffer& buffer = buffers_.buffers[0];
      const std::size_t samples = std::size_t{frames} * buffer.channels;
      // A cycle whose size does not match its frame count cannot be trusted.
      if (buffer.byte_size != samples * sizeof(float) || buffer.data.size() < samples) return 0;
      block = std::span<const float>(buffer.data.data(), samples);
    } else {
      interleaved_.clear();
      // Frame by frame, one sample from each buffer in buffer order, which yields interleaved
      // channels; a buffer holding no sample at index i is skipped for that frame.
      for (std::size_t i = 0; i < frames; ++i) {
        for (const auto& buffer : buffers_.buffers) {
          const std::size_t held =
              std::min<std::size_t>(buffer.byte_size / sizeof(float), buffer.data.size());
          if (held > i) interleaved_.push_back(buffer.data[i]);
        }
      }
      block = interleaved_;
    }

    // convert returning false leaves the pipeline uncalled for this cycle, which still reports
    // success.
    if (converter_->convert(block, converted_)) pipeline_.process_callback(converted_);
    return 0;
  }

 private:
  audio::InputUnit& unit_;
  RealTimePipeline pipeline_;
  std::unique_ptr<InputConverter> converter_;
  std::vector<float> converted_;
  std::vector<float> interleaved_;
  audio::AudioBufferList buffers_;
  // The frame count the buffers are currently sized for; zero when the unit gave no buffers.
  std::uint32_t sized_frames_;
  // True when the delivered format is not interleaved.
  bool per_channel_;
};

// Uninitializes a unit left behind by a failed creation before it is disposed of.
struct UnitGuard {
  // A reference to create's pointer, so the guard sees the unit assigned after the guard was
  // built.
  std::unique_ptr<audio::InputUnit>& unit;
  bool initialized = false;
  bool keep = false;
  // Declared after the pointer, the guard is destroyed first and uninitializes only a unit whose
  // initialize succeeded, before the pointer disposes of it; keep skips this once creation
  // succeeds.
  ~UnitGuard() {
    if (!keep && unit != nullptr && initialized) (void)unit->uninitialize();
  }
};

}  // namespace

MicrophoneError MicrophoneError::invalid_config(std::string text) {
  return MicrophoneError{Kind::InvalidConfig, std::move(text), std::nullopt};
}

MicrophoneError MicrophoneError::converter_error(InputConversionError error) {
  // Carries no detail text; message() takes it from the converter error.
  return MicrophoneError{Kind::Converter, {}, std::move(error)};
}

MicrophoneError MicrophoneError::driver(std::string text) {
  return MicrophoneError{Kind::Driver, std::move(text), std::nullopt};
}

std::string MicrophoneError::message() const {
  switch (kind) {
    case Kind::Unsupported:
      return "microphone source is only implemented for macOS";
    case Kind::InvalidConfig:
      return "invalid microphone config: " + detail;
    case Kind::Converter:
      return "converter error: " + (converter ? converter->message() : std::string());
    case Kind::Driver:
      return "driver error: " + detail;
  }
  return detail;
}

std::vector<MicInfo> list_mics() { return list_mics(audio::system_audio()); }

std::vector<MicInfo> list_mics(audio::AudioSystem& system) {
  const std::optional<audio::DeviceId> default_device = system.default_input_device();
  auto devices = system.input_devices();
  // A failed device enumeration yields an empty list rather than an error.
  if (!devices) return {};
  std::vector<MicInfo> mics;
  mics.reserve(devices->size());
  for (const audio::DeviceId id : *devices) {
    auto name = system.device_name(id);
    // A device without a readable name is listed as Audio Device followed by its id; it is the
    // default only when a default exists and matches.
    mics.push_back(MicInfo{name ? std::move(*name) : "Audio Device " + std::to_string(id), id,
                           default_device.has_value() && *default_device == id});
  }
  return mics;
}

std::expected<MicrophoneSource, MicrophoneError> MicrophoneSource::create(RealTimePipeline pipeline,
                                                                          MicrophoneConfig config) {
  return create(std::move(pipeline), config, audio::system_audio());
}

std::expected<MicrophoneSource, MicrophoneError> MicrophoneSource::create(
    RealTimePipeline pipeline, MicrophoneConfig config, audio::AudioSystem& system) {
  using audio::Element;
  using Error = MicrophoneError;

  // 1. The voice-processing unit always follows the default input.
  if (config.vpio_enabled && config.device_id) {
    // Rejected before any unit exists, so there is nothing to undo.
    return std::unexpected(Error::invalid_config(
        "device_id is not supported when vpio_enabled=true; disable VPIO to select an explicit "
        "input device"));
  }

  // 2. The unit.
  std::unique_ptr<audio::InputUnit> unit;
  UnitGuard guard{unit};
  // Both branches initialize before enabling I/O; the voice-processing branch ignores the
  // enable_io statuses, the hardware branch fails on them.
  if (config.vpio_enabled) {
    auto component = system.find_component(audio::UnitKind::VoiceProcessing);
    if (!component) return std::unexpected(Error::driver(component.error()));
    auto instance = system.new_instance(*component);
    if (!instance) return std::unexpected(Error::driver(instance.error()));
    unit = std::move(*instance);
    if (auto s = unit->initialize(); !s) return std::unexpected(Error::driver(s.error()));
    guard.initialized = true;
    (void)unit->enable_io(Element::Input, true);
    (void)unit->enable_io(Element::Output, false);
  } else {
    std::optional<audio::DeviceId> device = config.device_id;
    // An explicit device wins; otherwise the current default input is used.
    if (!device) device = system.default_input_device();
    if (!device) return std::unexpected(Error::driver("no default input device"));
    auto component = system.find_component(audio::UnitKind::Hardware);
    if (!component) return std::unexpected(Error::driver(component.error()));
    auto instance = system.new_instance(*component);
    if (!instance) return std::unexpected(Error::driver(instance.error()));
    unit = std::move(*instance);
    if (auto s = unit->initialize(); !s) return std::unexpected(Error::driver(s.error()));
    guard.initialized = true;
    if (auto s = unit->enable_io(Element::Input, true); !s) {
      return std::unexpected(Error::driver(s.error()));
    }
    if (auto s = unit->enable_io(Element::Output, false); !s) {
      return std::unexpected(Error::driver(s.error()));
    }
    // The device is set only after the unit is initialized and its input enabled.
    if (auto s = unit->set_current_device(*device); !s) {
      return std::unexpected(Error::driver(s.error()));
    }
  }

  // How often the unit hands input over, before the stream exists.
  if (auto s = unit->set_delivery_interval(config.delivery_interval); !s) {
    return std::unexpected(Error::driver(s.error()));
  }
  if (auto s = unit->set_wake_interval(config.wake_interval); !s) {
    return std::unexpected(Error::driver(s.error()));
  }

  // 3. Ask for 48 kHz mono packed interleaved float.
  const audio::StreamFormat wanted{48000.0, 1, audio::SampleFormat::F32, true, true};
  // A refused format ends creation only for the hardware unit; the voice-processing unit goes on
  // with whatever it delivers, checked in step 5.
  if (auto s = unit->set_stream_format(wanted); !s && !config.vpio_enabled) {
    return std::unexpected(Error::driver(s.error()));
  }

  // 4. Processing on, no gain control, no ducking of other audio, output not muted.
  if (config.vpio_enabled) {
    using P = audio::VoiceProcessingProperty;
    const std::pair<P, std::uint32_t> settings[] = {
        {P::BypassVoiceProcessing, 0},
        {P::AutomaticGainControl, 0},
        {P::OtherAudioDucking, audio::kMinimumDuckingLevel},
        {P::MuteOutput, 0},
    };
    // Each setting goes to both the input and the output element, statuses ignored.
    for (const auto& [property, value] : settings) {
      (void)unit->set_voice_processing_property(property, Element::Input, value);
      (void)unit->set_voice_processing_property(property, Element::Output, value);
    }
  }

  // 5. What the unit really delivers.
  auto delivered = unit->stream_format();
  if (!delivered) return std::unexpected(Error::driver(delivered.error()));
  // Only F32 passes, since the converter is built for F32 input.
  if (delivered->sample_format != audio::SampleFormat::F32) {
    return std::unexpected(
        Error::driver("unsupported input sample format from driver: " +
                      std::string(audio::sample_format_name(delivered->sample_format))));
  }

  // 6. The converter to the master format.
  const AudioFormat input{static_cast<std::uint32_t>(std::lround(delivered->sample_rate)),
                          static_cast<std::uint16_t>(delivered->channels), SampleType::F32};
  // The rate is rounded to whole hertz, e.g. 44100.0 to 44100; the channel count comes straight
  // from the delivered format.
  auto converter = MasterFormatConverter::create(input, kMasterFormat);
  if (!converter) return std::unexpected(Error::converter_error(std::move(converter.error())));

  // 7. The input callback, per channel when the unit delivers planar buffers.
  auto buffers = unit->make_input_buffer_list();
  if (!buffers) return std::unexpected(Error::driver(buffers.error()));
  std::uint32_t sized_frames = 0;
  if (!buffers->buffers.empty()) {
    const auto& first = buffers->buffers[0];
    // Example: 960 floats in a two-channel first buffer gives 480 frames; no buffers leaves 0.
    sized_frames =
        static_cast<std::uint32_t>(first.data.size() / std::max<std::uint32_t>(1, first.channels));
  }
  // The callback holds a reference to *unit, which the returned source goes on owning.
  auto callback = std::make_unique<MicrophoneCallback>(
      *unit, std::move(pipeline), std::make_unique<MasterFormatConverter>(std::move(*converter)),
      std::move(*buffers), sized_frames, !delivered->interleaved);
  // On failure the guard uninitializes the unit as create returns.
  if (auto s = unit->set_input_callback(std::move(callback)); !s) {
    return std::unexpected(Error::driver(s.error()));
  }

  // 8.
  guard.keep = true;
  return MicrophoneSource(std::move(unit), input, kMasterFormat);
}

MicrophoneSource::MicrophoneSource(std::unique_ptr<audio::InputUnit> unit, AudioFormat input,
                                   AudioFormat output)
    : unit_(std::move(unit)), input_format_(input), output_format_(output) {}

// Releases this source's unit first; the moved-from pointer is left null, so the other source's
// release does nothing.
MicrophoneSource& MicrophoneSource::operator=(MicrophoneSource&& other) noexcept {
  if (this != &other) {
    release();
    unit_ = std::move(other.unit_);
    input_format_ = other.input_format_;
    output_format_ = other.output_format_;
  }
  return *this;
}

MicrophoneSource::~MicrophoneSource() { release(); }

// Stops, uninitializes and removes the callback, ignoring each status; afterwards start and stop
// report the source as released.
void MicrophoneSource::release() {
  if (unit_ == nullptr) return;
  (void)unit_->stop();
  (void)unit_->uninitialize();
  (void)unit_->set_input_callback(nullptr);
  unit_.reset();
}

std::expected<void, MicrophoneError> MicrophoneSource::start() {
  if (unit_ == nullptr) return std::unexpected(MicrophoneError::driver("the source was released"));
  if (auto s = unit_->start(); !s) return std::unexpected(MicrophoneError::driver(s.error()));
  return {};
}

std::expected<void, MicrophoneError> MicrophoneSource::stop() {
  if (unit_ == nullptr) return std::unexpected(MicrophoneError::driver("the source was released"));
  if (auto s = unit_->stop(); !s) return std::unexpected(MicrophoneError::driver(s.error()));
  return {};
}

}  // namespace norvane::engine
