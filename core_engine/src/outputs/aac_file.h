// The AAC file output: one writer thread reads the consumers of one or more
// engine outputs, mixes them with a gain and encodes the mix to AAC in an
// MPEG-4 audio file, which it finishes when told to stop. Capture threads only
// ever write into the rings.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core_engine/src/engine/output_ring.h"
#include "core_engine/src/metrics/metrics.h"
#include "core_engine/src/outputs/write_schedule.h"
#include "platform/media_file/ext_audio_file.h"

namespace norvane::engine {

struct AacOutputError {
  enum class Kind { Unsupported, Io, Encoder, ThreadPanicked, AlreadyStopped };

  Kind kind;
  std::string detail;                                                    // Io and Encoder only
  platform::media_file::OSStatus status = platform::media_file::kNoErr;  // Encoder only

  static AacOutputError io(std::string text) { return {Kind::Io, std::move(text)}; }
  // step + ": OSStatus " + status.
  static AacOutputError encoder(std::string_view step, platform::media_file::OSStatus status);

  // The fixed English text, e.g. "aac io error: invalid path".
  std::string message() const;
  // The file could not grow: no space left, over quota or over the size the
  // process may write.
  bool out_of_space() const;

  friend bool operator==(const AacOutputError&, const AacOutputError&) = default;
};

// One open AAC file. Releasing a writer that was not disposed disposes it and
// ignores the status.
class ExtAudioFileWriter {
 public:
  // Bit-rate presets, per channel.
  static constexpr std::uint32_t kPresetRates[] = {32000, 64000, 128000};

  static std::expected<ExtAudioFileWriter, AacOutputError> create(std::string_view path,
                                                                  std::uint32_t sample_rate,
                                                                  std::uint16_t channels,
                                                                  bool float_client,
                                                                  std::uint8_t bit_rate_preset);
  static std::expected<ExtAudioFileWriter, AacOutputError> create(
      platform::media_file::AudioFileService& service, std::string_view path,
      std::uint32_t sample_rate, std::uint16_t channels, bool float_client,
      std::uint8_t bit_rate_preset);

  ExtAudioFileWriter(ExtAudioFileWriter&&) noexcept = default;
  ExtAudioFileWriter& operator=(ExtAudioFileWriter&& other) noexcept;
  ExtAudioFileWriter(const ExtAudioFileWriter&) = delete;
  ExtAudioFileWriter& operator=(const ExtAudioFileWriter&) = delete;
  ~ExtAudioFileWriter();

  // count interleaved samples of `channels` channels (below 1 taken as 1);
  // writes count / channels whole frames and answers that number.
  std::expected<std::uint32_t, AacOutputError> write_f32(const float* samples, std::size_t count,
                                                         std::uint16_t channels);
  std::expected<std::uint32_t, AacOutputError> write_i16(const std::int16_t* samples,
                                                         std::size_t count, std::uint16_t channels);

  // Finishes and closes the file. The file is closed afterwards even when
  // this fails.
  std::expected<void, AacOutputError> dispose();

 private:
  explicit ExtAudioFileWriter(std::unique_ptr<platform::media_file::ExtAudioFile> file)
      : file_(std::move(file)) {}

  std::expected<std::uint32_t, AacOutputError> write(const void* samples, std::size_t count,
                                                     std::uint16_t channels,
                                                     std::size_t sample_bytes,
                                                     std::string_view step);

  std::unique_ptr<platform::media_file::ExtAudioFile> file_;
};

// A recording's own clock: the time it has run since it started, pauses
// excluded. Set from the recorder's thread, read by the writer thread; no lock.
class RecordingClock {
 public:
  RecordingClock();
  void pause();
  void resume();
  std::chrono::nanoseconds running() const;

  // Called on the writer thread when inputs (by index, in the order given at
  // spawn) begin to leave time empty: all of them, or one while the others
  // deliver. Once per input and gap. Set before spawning.
  std::function<void(const std::vector<std::size_t>& empty_inputs)> on_gap;
  // Called on the writer thread when inputs told through on_gap deliver
  // again (a stalled source resumed, a lost one found again). Set before
  // spawning.
  std::function<void(const std::vector<std::size_t>& returned_inputs)> on_back;
  // Called on the writer thread when writing fails before any stop was
  // asked. The writer has ended; the file holds what reached it until then.
  std::function<void(const AacOutputError& error)> on_write_failed;

 private:
  static std::int64_t now_ns();
  std::atomic<std::int64_t> before_ns_{0};  // run time up to the last resume
  std::atomic<std::int64_t> since_ns_{0};   // when it last resumed; -1 while paused
};

// Tells the writer thread to finish, waking it from its pause.
class WriterStop {
 public:
  void request();
  bool requested() const { return requested_.load(std::memory_order_acquire); }
  // Sleeps for `pause`, or less once a stop is requested.
  void wait_for(std::chrono::microseconds pause);

 private:
  std::atomic<bool> requested_{false};
  std::mutex mutex_;
  std::condition_variable wake_;
};

class AacFileOutput {
 public:
  // The writer encodes once per fragment of the file, just after the audio
  // that completes it is in (write_schedule.h), so each fragment reaches the
  // disk as soon as it can and each pass, which starts the encoder cold,
  // encodes half a second at once. It never sleeps longer than this, the
  // wait for the first fragment. A stop wakes it at once.
  static constexpr std::chrono::microseconds kWritePeriod{next_fragment_frames(0) * 1'000'000LL /
                                                          48000};
  // A ring the writer reads should hold four periods of master-format audio;
  // with a smaller one it wakes more often, so that it never fills.
  static constexpr std::size_t kRingSamples = 262144;

  // spawn_mix with one consumer and gain 1.0.
  static std::expected<AacFileOutput, AacOutputError> spawn(std::string_view path,
                                                            OutputConsumer consumer);
  // With a `clock`, the file keeps to it: time no input fills (a source that
  // starts late, stalls or is lost) is written as silence, and at stop the
  // file lasts the clock's running time at least.
  static std::expected<AacFileOutput, AacOutputError> spawn(
      platform::media_file::AudioFileService& service, std::string_view path,
      OutputConsumer consumer, std::shared_ptr<RecordingClock> clock = nullptr);
  // Consumes the consumers; on failure they are released.
  static std::expected<AacFileOutput, AacOutputError> spawn_mix(
      std::string_view path, std::vector<OutputConsumer> consumers, float gain);
  static std::expected<AacFileOutput, AacOutputError> spawn_mix(
      platform::media_file::AudioFileService& service, std::string_view path,
      std::vector<OutputConsumer> consumers, float gain,
      std::shared_ptr<RecordingClock> clock = nullptr);

  AacFileOutput(AacFileOutput&&) noexcept = default;
  AacFileOutput& operator=(AacFileOutput&& other) noexcept;
  AacFileOutput(const AacFileOutput&) = delete;
  AacFileOutput& operator=(const AacFileOutput&) = delete;
  // Does what stop() does and discards the result.
  ~AacFileOutput();

  // Asks the writer to finish the file and waits for it.
  std::expected<void, AacOutputError> stop();

  const std::shared_ptr<AacSinkMetrics>& metrics() const { return metrics_; }

  // How the writer thread ended; filled in before the thread exits.
  struct ThreadOutcome {
    std::expected<void, AacOutputError> result;
    bool panicked = false;
  };

 private:
  AacFileOutput(std::shared_ptr<WriterStop> stop_flag, std::shared_ptr<AacSinkMetrics> metrics,
                std::thread thread, std::shared_ptr<ThreadOutcome> outcome);

  std::shared_ptr<WriterStop> stop_flag_;
  std::shared_ptr<AacSinkMetrics> metrics_;
  std::thread thread_;  // not joinable once stop() has taken it
  std::shared_ptr<ThreadOutcome> outcome_;
};

}  // namespace norvane::engine
