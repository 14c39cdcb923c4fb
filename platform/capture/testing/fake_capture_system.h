#pragma once

// A scriptable capture system for tests: displays or a failure, failures of
// stream creation, output registration, start and stop, and a driver that
// delivers sample buffers to the registered outputs on the caller's thread.

#include "platform/capture/screen_capture.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace norvane::platform::capture::testing {

// A sample buffer made of raw byte blocks, each with its channel count.
class FakeSampleBuffer final : public SampleBuffer {
 public:
  FakeSampleBuffer() = default;
  // Views over caller-owned memory.
  explicit FakeSampleBuffer(std::vector<AudioBufferView> views) : views_(std::move(views)) {}
  static FakeSampleBuffer unreadable();

  std::optional<std::span<const AudioBufferView>> audio_buffer_list() const override;

 private:
  std::vector<AudioBufferView> views_;
  bool readable_ = true;
};

class FakeStream;

class FakeCaptureSystem final : public CaptureSystem {
 public:
  struct Script {
    std::vector<Display> displays;
    std::optional<std::string> content_failure;
    std::optional<std::string> create_failure;
    std::optional<std::string> add_output_failure;
    std::optional<std::string> start_failure;
    std::optional<std::string> stop_failure;
  };

  FakeCaptureSystem();
  ~FakeCaptureSystem() override;

  Script& script() { return *script_; }
  // The live stream created last, nullptr once released.
  FakeStream* stream() const;
  int streams_released() const;

  std::expected<ShareableContent, std::string> current_shareable_content() override;
  std::expected<std::unique_ptr<Stream>, std::string> create_stream(
      const ContentFilter& filter, const StreamConfiguration& configuration) override;

  struct Shared;

 private:
  std::shared_ptr<Script> script_;
  std::shared_ptr<Shared> shared_;
};

class FakeStream final : public Stream {
 public:
  FakeStream(ContentFilter filter, StreamConfiguration configuration,
             std::shared_ptr<FakeCaptureSystem::Script> script,
             std::shared_ptr<FakeCaptureSystem::Shared> shared);
  ~FakeStream() override;

  const ContentFilter& filter() const { return filter_; }
  const StreamConfiguration& configuration() const { return configuration_; }
  bool capturing() const { return capturing_; }
  std::size_t output_count() const { return outputs_.size(); }

  // Hands `buffer` to every registered output with the given type.
  void deliver(const SampleBuffer& buffer, OutputType type);

  Status add_stream_output(std::unique_ptr<StreamOutput> output, OutputType type) override;
  Status start_capture() override;
  Status stop_capture() override;

 private:
  ContentFilter filter_;
  StreamConfiguration configuration_;
  std::shared_ptr<FakeCaptureSystem::Script> script_;
  std::shared_ptr<FakeCaptureSystem::Shared> shared_;
  std::vector<std::unique_ptr<StreamOutput>> outputs_;
  bool capturing_ = false;
};

}  // namespace norvane::platform::capture::testing
