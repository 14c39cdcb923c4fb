/*
 * A test double for the audio system and its input unit. Each call is logged as a string, and
 * answers come from a Script of devices, per-step failures and a signal. The system and every unit
 * it creates share one Script and one Shared through shared_ptr, so a test can still read the log,
 * the latest unit and the created/disposed counts after units are destroyed. Unit methods pass
 * through step(), which logs first, then returns any scripted failure, and changes state only on
 * success. cycle() calls the input callback only while started; render() fills buffers from
 * Script::signal using a running frame counter.
 */
#include "platform/audio/testing/fake_audio_system.h"

#include <algorithm>

namespace norvane::platform::audio::testing {

// unit points to the most recently created unit while it is alive; calls is the ordered log that
// tests compare against.
struct FakeAudioSystem::Shared {
  FakeInputUnit* unit = nullptr;
  int created = 0;
  int disposed = 0;
  std::vector<std::string> calls;
};

namespace {

// These names form the log strings, for example "enable_io input 1" or "set_property agc input 0".
std::string element_name(Element element) { return element == Element::Input ? "input" : "output"; }

std::string property_name(VoiceProcessingProperty property) {
  switch (property) {
    case VoiceProcessingProperty::BypassVoiceProcessing:
      return "bypass";
    case VoiceProcessingProperty::AutomaticGainControl:
      return "agc";
    case VoiceProcessingProperty::OtherAudioDucking:
      return "ducking";
    case VoiceProcessingProperty::MuteOutput:
      return "mute_output";
  }
  // Reached only for a value outside the enumerators listed, logged as "?".
  return "?";
}

}  // namespace

FakeAudioSystem::FakeAudioSystem()
    : script_(std::make_shared<Script>()), shared_(std::make_shared<Shared>()) {}

FakeAudioSystem::~FakeAudioSystem() = default;

FakeInputUnit* FakeAudioSystem::unit() const { return shared_->unit; }
int FakeAudioSystem::units_created() const { return shared_->created; }
int FakeAudioSystem::units_disposed() const { return shared_->disposed; }
const std::vector<std::string>& FakeAudioSystem::calls() const { return shared_->calls; }

std::optional<DeviceId> FakeAudioSystem::default_input_device() {
  shared_->calls.emplace_back("default_input_device");
  return script_->default_device;
}

std::expected<std::vector<DeviceId>, std::string> FakeAudioSystem::input_devices() {
  shared_->calls.emplace_back("input_devices");
  // When scripted, the list fails with a fixed message before any device is read.
  if (script_->device_list_fails) return std::unexpected(std::string("device list unavailable"));
  std::vector<DeviceId> ids;
  for (const auto& device : script_->devices) ids.push_back(device.id);
  return ids;
}

std::expected<std::string, std::string> FakeAudioSystem::device_name(DeviceId device) {
  shared_->calls.push_back("device_name " + std::to_string(device));
  for (const auto& d : script_->devices) {
    // An unknown id and a device scripted without a name both end in "name unavailable".
    if (d.id == device && d.name) return *d.name;
  }
  return std::unexpected(std::string("name unavailable"));
}

std::expected<Component, std::string> FakeAudioSystem::find_component(UnitKind kind) {
  shared_->calls.push_back(kind == UnitKind::VoiceProcessing ? "find_component voice_processing"
                                                             : "find_component hardware");
  // A scripted failure returns its own message, after the call has been logged.
  if (auto it = script_->failures.find(FakeStep::FindComponent); it != script_->failures.end()) {
    return std::unexpected(it->second);
  }
  return Component{kind};
}

std::expected<std::unique_ptr<InputUnit>, std::string> FakeAudioSystem::new_instance(
    const Component& component) {
  shared_->calls.emplace_back("new_instance");
  if (auto it = script_->failures.find(FakeStep::NewInstance); it != script_->failures.end()) {
    return std::unexpected(it->second);
  }
  // Each unit gets the same Script and Shared, so changes a test makes to the script after
  // creation still affect the unit.
  return std::make_unique<FakeInputUnit>(component.kind, script_, shared_);
}

FakeInputUnit::FakeInputUnit(UnitKind kind, std::shared_ptr<FakeAudioSystem::Script> script,
                             std::shared_ptr<FakeAudioSystem::Shared> shared)
    : kind_(kind), script_(std::move(script)), shared_(std::move(shared)) {
  // A newer unit replaces an older one here; the destructor clears the pointer only if it still
  // points at itself.
  shared_->unit = this;
  ++shared_->created;
}

FakeInputUnit::~FakeInputUnit() {
  shared_->calls.emplace_back("dispose");
  // The callback is released explicitly before the disposal is counted.
  callback_.reset();
  if (shared_->unit == this) shared_->unit = nullptr;
  ++shared_->disposed;
}

Status FakeInputUnit::step(FakeStep which, std::string call) {
  shared_->calls.push_back(std::move(call));
  // Logging happens before the failure lookup, so failed calls also appear in the log.
  if (auto it = script_->failures.find(which); it != script_->failures.end()) {
    return std::unexpected(it->second);
  }
  return {};
}

StreamFormat FakeInputUnit::delivered() const {
  // The scripted format overrides the requested one, which overrides a default of 48 kHz, one F32
  // channel, with both flags true.
  if (script_->delivered) return *script_->delivered;
  if (requested_) return *requested_;
  return StreamFormat{48000.0, 1, SampleFormat::F32, true, true};
}

std::optional<std::int32_t> FakeInputUnit::cycle(std::uint32_t frames) {
  // nullopt means no callback ran: there is none set, or the unit is not started.
  if (callback_ == nullptr || !running_) return std::nullopt;
  return callback_->on_input(frames);
}

Status FakeInputUnit::initialize() {
  auto status = step(FakeStep::Initialize, "initialize");
  if (status) initialized_ = true;
  return status;
}

Status FakeInputUnit::uninitialize() {
  auto status = step(FakeStep::Uninitialize, "uninitialize");
  if (status) initialized_ = false;
  return status;
}

Status FakeInputUnit::enable_io(Element element, bool enabled) {
  return step(FakeStep::EnableIo,
              "enable_io " + element_name(element) + " " + (enabled ? "1" : "0"));
}

Status FakeInputUnit::set_current_device(DeviceId device) {
  auto status = step(FakeStep::SetCurrentDevice, "set_current_device " + std::to_string(device));
  if (status) device_ = device;
  return status;
}

Status FakeInputUnit::set_stream_format(const StreamFormat& format) {
  auto status = step(FakeStep::SetStreamFormat,
                     "set_stream_format " + std::to_string(static_cast<int>(format.sample_rate)) +
                         " " + std::to_string(format.channels) + " " +
                         std::string(sample_format_name(format.sample_format)) +
                         (format.interleaved ? " interleaved" : " per-channel"));
  if (status) requested_ = format;
  return status;
}

std::expected<StreamFormat, std::string> FakeInputUnit::stream_format() {
  // Also called from the I/O thread, so no call log here.
  if (auto it = script_->failures.find(FakeStep::GetStreamFormat); it != script_->failures.end()) {
    return std::unexpected(it->second);
  }
  return delivered();
}

Status FakeInputUnit::set_voice_processing_property(VoiceProcessingProperty property,
                                                    Element element, std::uint32_t value) {
  return step(FakeStep::SetVoiceProcessingProperty, "set_property " + property_name(property) +
                                                        " " + element_name(element) + " " +
                                                        std::to_string(value));
}

Status FakeInputUnit::set_delivery_interval(std::chrono::milliseconds interval) {
  auto status = step(FakeStep::SetDeliveryInterval,
                     "set_delivery_interval " + std::to_string(interval.count()) + " ms");
  if (status) delivery_interval_ = interval;
  return status;
}

std::expected<AudioBufferList, std::string> FakeInputUnit::make_input_buffer_list() {
  if (auto status = step(FakeStep::MakeBufferList, "make_input_buffer_list"); !status) {
    return std::unexpected(status.error());
  }
  const StreamFormat format = delivered();
  // Format checks run after step(), so a rejected list still logs "make_input_buffer_list".
  if (format.sample_format != SampleFormat::F32 || !format.packed) {
    return std::unexpected(std::string("only packed float input is supported"));
  }
  // Per-channel layouts with more than one channel are refused unless the script allows them.
  if (!format.interleaved && format.channels > 1 && !script_->allow_multichannel_per_channel) {
    return std::unexpected(std::string("per-channel input is only supported with one channel"));
  }
  AudioBufferList list;
  // Example: with buffer_frames 480 and two channels, interleaved gives one buffer of 960 floats;
  // per-channel gives two buffers of 480.
  const std::size_t frames = script_->buffer_frames;
  if (format.interleaved) {
    list.buffers.push_back(
        AudioBuffer{format.channels, std::vector<float>(frames * format.channels, 0.0f), 0});
  } else {
    for (std::uint32_t c = 0; c < format.channels; ++c) {
      list.buffers.push_back(AudioBuffer{1, std::vector<float>(frames, 0.0f), 0});
    }
  }
  return list;
}

Status FakeInputUnit::set_input_callback(std::unique_ptr<InputCallback> callback) {
  auto status = step(FakeStep::SetInputCallback, "set_input_callback");
  if (status) callback_ = std::move(callback);
  return status;
}

std::int32_t FakeInputUnit::render(AudioBufferList& list, std::uint32_t frames) noexcept {
  // A scripted status returns before any buffer is touched or frame_ advances.
  if (script_->render_status) return *script_->render_status;
  const StreamFormat format = delivered();
  // Byte size is the sample count times 4 plus the scripted delta for that buffer, clamped at
  // zero: 480 samples with a delta of -4 give 1916.
  auto adjusted = [&](std::size_t index, std::size_t samples) {
    std::int64_t bytes = static_cast<std::int64_t>(samples * sizeof(float));
    if (index < script_->byte_size_delta.size()) bytes += script_->byte_size_delta[index];
    return static_cast<std::uint32_t>(std::max<std::int64_t>(0, bytes));
  };
  if (format.interleaved) {
    // An interleaved format needs at least one buffer.
    if (list.buffers.empty()) return kStatusBadBufferList;
    AudioBuffer& buffer = list.buffers[0];
    // Frames are capped by the buffer's capacity; max(1, channels) keeps a zero channel count from
    // dividing by zero.
    const std::size_t frames_fit = std::min<std::size_t>(
        frames, buffer.data.size() / std::max<std::uint32_t>(1, format.channels));
    for (std::size_t i = 0; i < frames_fit; ++i) {
      for (std::uint32_t c = 0; c < format.channels; ++c) {
        buffer.data[i * format.channels + c] = script_->signal(frame_ + i, c);
      }
    }
    buffer.byte_size = adjusted(0, frames_fit * format.channels);
  } else {
    for (std::size_t b = 0; b < list.buffers.size(); ++b) {
      AudioBuffer& buffer = list.buffers[b];
      const std::size_t frames_fit = std::min<std::size_t>(frames, buffer.data.size());
      for (std::size_t i = 0; i < frames_fit; ++i) {
        buffer.data[i] = script_->signal(frame_ + i, static_cast<std::uint32_t>(b));
      }
      buffer.byte_size = adjusted(b, frames_fit);
    }
  }
  // frame_ advances by the requested frames, not frames_fit, so the signal stays aligned with time
  // even when a buffer is too short.
  frame_ += frames;
  return 0;
}

Status FakeInputUnit::start() {
  auto status = step(FakeStep::Start, "start");
  if (status) running_ = true;
  return status;
}

Status FakeInputUnit::stop() {
  auto status = step(FakeStep::Stop, "stop");
  if (status) running_ = false;
  return status;
}

}  // namespace norvane::platform::audio::testing
