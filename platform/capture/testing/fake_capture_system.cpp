/*
 * Test doubles whose behaviour comes from a Script shared by the system and each stream it
 * creates, so edits made after creation still reach live streams. A Shared record, also held by
 * both, points at the most recently constructed stream and counts destroyed ones, letting a test
 * inspect a stream it has handed to the code under test.
 */
#include "platform/capture/testing/fake_capture_system.h"

namespace norvane::platform::capture::testing {

// Held through shared_ptr, so it outlives whichever of the system and its streams goes first.
struct FakeCaptureSystem::Shared {
  FakeStream* stream = nullptr;
  int released = 0;
};

FakeSampleBuffer FakeSampleBuffer::unreadable() {
  FakeSampleBuffer buffer;
  buffer.readable_ = false;
  return buffer;
}

std::optional<std::span<const AudioBufferView>> FakeSampleBuffer::audio_buffer_list() const {
  if (!readable_) return std::nullopt;
  // The span views views_ and stays valid only while this buffer lives.
  return std::span<const AudioBufferView>(views_);
}

FakeCaptureSystem::FakeCaptureSystem()
    : script_(std::make_shared<Script>()), shared_(std::make_shared<Shared>()) {}

FakeCaptureSystem::~FakeCaptureSystem() = default;

FakeStream* FakeCaptureSystem::stream() const { return shared_->stream; }
int FakeCaptureSystem::streams_released() const { return shared_->released; }

std::expected<ShareableContent, std::string> FakeCaptureSystem::current_shareable_content() {
  if (script_->content_failure) return std::unexpected(*script_->content_failure);
  return ShareableContent{script_->displays};
}

std::expected<std::unique_ptr<Stream>, std::string> FakeCaptureSystem::create_stream(
    const ContentFilter& filter, const StreamConfiguration& configuration) {
  if (script_->create_failure) return std::unexpected(*script_->create_failure);
  return std::make_unique<FakeStream>(filter, configuration, script_, shared_);
}

FakeStream::FakeStream(ContentFilter filter, StreamConfiguration configuration,
                       std::shared_ptr<FakeCaptureSystem::Script> script,
                       std::shared_ptr<FakeCaptureSystem::Shared> shared)
    : filter_(std::move(filter)),
      configuration_(configuration),
      script_(std::move(script)),
      shared_(std::move(shared)) {
  // Each new stream replaces the previous one as stream(), even while the older one is alive.
  shared_->stream = this;
}

FakeStream::~FakeStream() {
  // Outputs are destroyed while this stream is still the one stream() returns.
  outputs_.clear();
  // An older stream destroyed after a newer one leaves the newer in place; released counts every
  // destruction.
  if (shared_->stream == this) shared_->stream = nullptr;
  ++shared_->released;
}

void FakeStream::deliver(const SampleBuffer& buffer, OutputType type) {
  // Synchronous, in registration order, whether or not the stream is capturing.
  for (auto& output : outputs_) output->did_output_sample_buffer(buffer, type);
}

// The type is ignored and any number of outputs is accepted.
Status FakeStream::add_stream_output(std::unique_ptr<StreamOutput> output, OutputType) {
  if (script_->add_output_failure) return std::unexpected(*script_->add_output_failure);
  outputs_.push_back(std::move(output));
  return {};
}

Status FakeStream::start_capture() {
  // A scripted failure leaves capturing_ as it was; the same holds in stop_capture.
  if (script_->start_failure) return std::unexpected(*script_->start_failure);
  capturing_ = true;
  return {};
}

Status FakeStream::stop_capture() {
  if (script_->stop_failure) return std::unexpected(*script_->stop_failure);
  capturing_ = false;
  return {};
}

}  // namespace norvane::platform::capture::testing
