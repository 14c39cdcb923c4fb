#pragma once

// Scriptable stand-in for the audio file service: records what callers ask of
// it (formats, bit rate, every written buffer) and fails the steps it is told
// to fail with the statuses it is given.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/media_file/ext_audio_file.h"

namespace norvane::platform::media_file::testing {

// Everything that happened to one created file.
struct FakeFileRecord {
  FileUrl url;
  std::uint32_t file_type = 0;
  StreamDescription format;
  bool erase = false;
  std::optional<StreamDescription> client_format;
  std::optional<std::uint32_t> bit_rate;
  // One entry per successful write: the interleaved samples as given (16-bit
  // samples widened to float without scaling) and the frame count.
  std::vector<std::vector<float>> writes;
  std::vector<std::uint32_t> write_frames;
  int dispose_calls = 0;
  bool destroyed = false;

  std::vector<float> all_samples() const;
};

struct FakeScript {
  std::optional<UrlFailure> url_failure;
  OSStatus create_status = kNoErr;
  OSStatus client_format_status = kNoErr;
  OSStatus converter_status = kNoErr;
  bool no_converter = false;
  OSStatus bit_rate_status = kNoErr;
  // The write with this index (0-based, counting every call) fails.
  std::size_t failing_write = std::numeric_limits<std::size_t>::max();
  OSStatus write_status = kNoErr;
  // The write with this index first sleeps `slow_write_time`, as an encoder
  // preempted on a loaded machine takes long.
  std::size_t slow_write = std::numeric_limits<std::size_t>::max();
  std::chrono::milliseconds slow_write_time{0};
  OSStatus dispose_status = kNoErr;
  // Every write throws, as a fault deep inside a backend would.
  bool throw_on_write = false;
};

class FakeAudioFileService final : public AudioFileService {
 public:
  explicit FakeAudioFileService(FakeScript script = {});

  std::expected<FileUrl, UrlFailure> file_url_from_path(const char* path) override;
  std::expected<std::unique_ptr<ExtAudioFile>, OSStatus> create_with_url(
      const FileUrl& url, std::uint32_t file_type, const StreamDescription& format,
      bool erase) override;

  // Copies, safe to take while another thread writes.
  std::vector<FakeFileRecord> files() const;
  std::size_t write_calls() const;
  std::size_t url_requests() const;

 private:
  friend class FakeAudioFile;
  friend class FakeConverter;
  mutable std::mutex mutex_;
  FakeScript script_;
  std::size_t write_calls_ = 0;
  std::size_t url_requests_ = 0;
  std::vector<std::shared_ptr<FakeFileRecord>> files_;
};

}  // namespace norvane::platform::media_file::testing
