#pragma once

// A scriptable audio system for tests: devices, names that cannot be read,
// delivered formats, failures of any step, render results, and a driver that
// runs the registered input callback on demand on the caller's thread.

#include "platform/audio/audio_unit.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace norvane::platform::audio::testing {

struct FakeDevice {
  DeviceId id = 0;
  std::optional<std::string> name;  // nullopt: the name cannot be read
};

enum class FakeStep {
  FindComponent,
  NewInstance,
  Initialize,
  EnableIo,
  SetCurrentDevice,
  SetStreamFormat,
  GetStreamFormat,
  SetVoiceProcessingProperty,
  SetDeliveryInterval,
  MakeBufferList,
  SetInputCallback,
  Start,
  Stop,
  Uninitialize,
};

// The status a scripted render failure answers.
inline constexpr std::int32_t kFakeRenderFailure = -10863;

class FakeInputUnit;

class FakeAudioSystem final : public AudioSystem {
 public:
  struct Script {
    std::vector<FakeDevice> devices;
    std::optional<DeviceId> default_device;
    bool device_list_fails = false;
    // What units deliver; nullopt: what was requested (48000 Hz mono F32 if nothing).
    std::optional<StreamFormat> delivered;
    std::uint32_t buffer_frames = 512;  // the device's cycle size
    bool allow_multichannel_per_channel = false;
    std::map<FakeStep, std::string> failures;   // step -> error description
    std::optional<std::int32_t> render_status;  // a render answering this status
    // Added to each rendered buffer's byte size (per buffer index).
    std::vector<std::int32_t> byte_size_delta;
    // The captured signal: sample of a frame (counted from the start) and channel.
    std::function<float(std::uint64_t frame, std::uint32_t channel)> signal =
        [](std::uint64_t frame, std::uint32_t channel) {
          return static_cast<float>(frame % 1000) * 0.001f + static_cast<float>(channel);
        };
  };

  FakeAudioSystem();
  ~FakeAudioSystem() override;

  Script& script() { return *script_; }

  // The live unit created last, or nullptr once it was disposed of.
  FakeInputUnit* unit() const;
  int units_created() const;
  int units_disposed() const;
  // Every non-real-time call made on the system and its units, in order.
  const std::vector<std::string>& calls() const;

  std::optional<DeviceId> default_input_device() override;
  std::expected<std::vector<DeviceId>, std::string> input_devices() override;
  std::expected<std::string, std::string> device_name(DeviceId device) override;
  std::expected<Component, std::string> find_component(UnitKind kind) override;
  std::expected<std::unique_ptr<InputUnit>, std::string> new_instance(
      const Component& component) override;

  struct Shared;

 private:
  std::shared_ptr<Script> script_;
  std::shared_ptr<Shared> shared_;
};

class FakeInputUnit final : public InputUnit {
 public:
  FakeInputUnit(UnitKind kind, std::shared_ptr<FakeAudioSystem::Script> script,
                std::shared_ptr<FakeAudioSystem::Shared> shared);
  ~FakeInputUnit() override;

  UnitKind kind() const { return kind_; }
  bool initialized() const { return initialized_; }
  bool running() const { return running_; }
  bool has_callback() const { return callback_ != nullptr; }
  std::optional<DeviceId> current_device() const { return device_; }
  std::optional<StreamFormat> requested_format() const { return requested_; }
  std::chrono::milliseconds delivery_interval() const { return delivery_interval_; }
  std::chrono::milliseconds wake_interval() const { return wake_interval_; }

  // Runs one capture cycle of `frames` frames through the registered callback,
  // as the unit's I/O thread would. nullopt when no callback is registered or
  // the unit is not running.
  std::optional<std::int32_t> cycle(std::uint32_t frames);

  Status initialize() override;
  Status uninitialize() override;
  Status enable_io(Element element, bool enabled) override;
  Status set_current_device(DeviceId device) override;
  Status set_stream_format(const StreamFormat& format) override;
  std::expected<StreamFormat, std::string> stream_format() override;
  Status set_voice_processing_property(VoiceProcessingProperty property, Element element,
                                       std::uint32_t value) override;
  Status set_delivery_interval(std::chrono::milliseconds interval) override;
  Status set_wake_interval(std::chrono::milliseconds interval) override {
    wake_interval_ = interval;
    return {};
  }
  std::expected<AudioBufferList, std::string> make_input_buffer_list() override;
  Status set_input_callback(std::unique_ptr<InputCallback> callback) override;
  std::int32_t render(AudioBufferList& buffers, std::uint32_t frames) noexcept override;
  Status start() override;
  Status stop() override;

 private:
  Status step(FakeStep which, std::string call);
  StreamFormat delivered() const;

  UnitKind kind_;
  std::shared_ptr<FakeAudioSystem::Script> script_;
  std::shared_ptr<FakeAudioSystem::Shared> shared_;
  bool initialized_ = false;
  bool running_ = false;
  std::optional<DeviceId> device_;
  std::optional<StreamFormat> requested_;
  std::chrono::milliseconds delivery_interval_{10};
  std::chrono::milliseconds wake_interval_{0};
  std::unique_ptr<InputCallback> callback_;
  std::uint64_t frame_ = 0;  // frames rendered so far
};

}  // namespace norvane::platform::audio::testing
