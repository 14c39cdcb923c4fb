#include "core_engine/src/outputs/aac_file.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <limits>
#include <span>
#include <system_error>

#include "core_engine/src/converter/converter.h"
#include "core_engine/src/outputs/input_mixer.h"
#include "core_engine/src/outputs/poll_pause.h"

namespace norvane::engine {
namespace {

namespace mf = platform::media_file;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kSampleRate = 48000;
constexpr std::uint16_t kChannels = 2;
constexpr std::uint8_t kMixPreset = 2;
static_assert(static_cast<long long>(AacFileOutput::kRingSamples) * 1'000'000 /
                      kMasterSamplesPerSecond / 4 >=
                  AacFileOutput::kWritePeriod.count(),
              "the writer's ring must hold four of its periods");

// Through a gap the silence follows the clock block by block, so that audio
// coming back lands as close to its time as it can.
constexpr auto kGapPeriod = std::chrono::milliseconds(10);

bool valid_utf8_without_nul(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c == 0) return false;  // would cut the path short
    if (c < 0x80) {
      ++i;
      continue;
    }
    std::size_t extra;
    std::uint32_t cp;
    if ((c & 0xE0) == 0xC0) {
      extra = 1;
      cp = c & 0x1Fu;
    } else if ((c & 0xF0) == 0xE0) {
      extra = 2;
      cp = c & 0x0Fu;
    } else if ((c & 0xF8) == 0xF0) {
      extra = 3;
      cp = c & 0x07u;
    } else {
      return false;
    }
    if (i + extra >= s.size()) return false;
    for (std::size_t k = 1; k <= extra; ++k) {
      const auto cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3Fu);
    }
    static constexpr std::uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
    if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += extra + 1;
  }
  return true;
}

// How far the file may fall behind its clock before the gap is written as
// silence: capture blocks arrive up to a few tens of milliseconds late, and
// the mixer waits up to half a second for a slow input.
constexpr std::int64_t kLagBeforeSilence = 48000 * 3 / 4;

// Everything the writer thread owns.
struct WriterThread {
  std::vector<OutputConsumer> consumers;
  InputMixer mixer;
  std::vector<std::int16_t> ints;
  std::shared_ptr<WriterStop> stop;
  std::shared_ptr<AacSinkMetrics> metrics;
  ExtAudioFileWriter writer;
  std::uint16_t channels;
  bool float_client;
  std::shared_ptr<RecordingClock> clock;
  std::int64_t frames_out = 0;
  std::vector<float> silence;
  bool in_gap = false;
  std::vector<bool> starved;  // as last reported, by input

  std::expected<void, AacOutputError> write_batch(std::span<const float> mixed) {
    const auto started = Clock::now();
    std::expected<std::uint32_t, AacOutputError> frames;
    if (float_client) {
      frames = writer.write_f32(mixed.data(), mixed.size(), channels);
    } else {
      convert_f32_to_i16(mixed, ints);
      frames = writer.write_i16(ints.data(), ints.size(), channels);
    }
    if (!frames) return std::unexpected(frames.error());
    metrics->batches_written.fetch_add(1, std::memory_order_relaxed);
    metrics->samples_written.fetch_add(mixed.size(), std::memory_order_relaxed);
    metrics->frames_written.fetch_add(*frames, std::memory_order_relaxed);
    metrics->write_latency.record(duration_to_u32_us(Clock::now() - started));
    frames_out += *frames;
    return {};
  }

  std::int64_t clock_frames() const {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(clock->running()).count() *
           kSampleRate / 1'000'000'000;
  }

  std::int64_t queued_frames() const {
    std::size_t longest = 0;
    for (std::size_t i = 0; i < mixer.inputs(); ++i) longest = std::max(longest, mixer.queued(i));
    return static_cast<std::int64_t>(longest / channels);
  }

  // Writes `frames` frames of silence.
  std::expected<void, AacOutputError> write_silence(std::int64_t frames) {
    constexpr std::int64_t kBlock = 4800;
    silence.assign(static_cast<std::size_t>(kBlock) * channels, 0.0f);
    while (frames > 0) {
      const std::int64_t n = std::min(frames, kBlock);
      if (auto written = write_batch(
              std::span<const float>(silence.data(), static_cast<std::size_t>(n) * channels));
          !written) {
        return written;
      }
      frames -= n;
    }
    return {};
  }

  // The file keeps to the recording's clock: when every input has left it
  // empty for longer than the usual lag, what they hold is written, then the
  // gap as silence, so later audio lands where it happened. `target` is the
  // clock when the rings were last drained: audio that came in while this
  // pass encoded is still in them, not missing.
  std::expected<void, AacOutputError> keep_time(std::int64_t target, bool stopping) {
    if (!clock) return {};
    const std::int64_t lag = stopping ? 0 : kLagBeforeSilence;
    if (target - (frames_out + queued_frames()) <= lag) return {};
    const std::span<const float> rest = mixer.mix_remaining();
    if (!rest.empty()) {
      if (auto written = write_batch(rest); !written) return written;
    }
    const std::int64_t gap = target - frames_out - (stopping ? 0 : kLagBeforeSilence / 2);
    if (gap <= 0) return {};
    if (!stopping && !in_gap) {
      in_gap = true;
      mixer.starve_empty();
      report_starved();
    }
    return write_silence(gap);
  }

  // Tells the clock's owner once per gap about each input that began one:
  // mixed out as silence past the lag, or empty through a gap of the file.
  // Once it delivers again, the owner is told that too.
  void report_starved() {
    if (!clock || !clock->on_gap) return;
    std::vector<std::size_t> began;
    std::vector<std::size_t> back;
    for (std::size_t i = 0; i < mixer.inputs(); ++i) {
      const bool now = mixer.starved(i);
      if (now && !starved[i]) began.push_back(i);
      if (!now && starved[i]) back.push_back(i);
      starved[i] = now;
    }
    if (!back.empty() && clock->on_back) clock->on_back(back);
    if (!began.empty()) clock->on_gap(began);
  }

  // Audio is back after a gap. The silence written so far trails the clock by
  // up to the lag allowed above, so the rest of the gap goes in first: what
  // just arrived ends where the clock stood as it was drained, not up to
  // 0.75 s early.
  std::expected<void, AacOutputError> end_gap(std::int64_t target) {
    in_gap = false;
    const std::int64_t rest = target - frames_out - queued_frames();
    return rest > 0 ? write_silence(rest) : std::expected<void, AacOutputError>{};
  }

  std::expected<void, AacOutputError> run() {
    const auto longest = ring_poll_pause(consumers, AacFileOutput::kWritePeriod);
    const auto gap_period = ring_poll_pause(consumers, kGapPeriod);
    for (;;) {
      const bool stopping = stop->requested();
      // Read before draining, so nothing drained lies past it. A stop
      // pauses the clock before it is asked, so a stopping pass reads where
      // the stop was asked.
      const std::int64_t drained_at = clock ? clock_frames() : 0;
      for (std::size_t i = 0; i < consumers.size(); ++i) {
        consumers[i].pop_available([&](std::span<const float> samples) { mixer.push(i, samples); });
      }
      if (in_gap && queued_frames() > 0) {
        if (auto aligned = end_gap(drained_at); !aligned) return aligned;
      }
      const std::span<const float> mixed = mixer.mix_ready();
      if (!mixed.empty()) {
        if (auto written = write_batch(mixed); !written) return written;
        in_gap = false;
      }
      if (!stopping) report_starved();
      if (stopping) {
        // What one input delivered beyond the others is still recorded audio,
        // up to the clock: past it is what a source handed over faster than
        // real time (a device filling its buffer as a reader joins), and the
        // file ends where the stop was asked.
        std::span<const float> rest = mixer.mix_remaining();
        if (clock) {
          const auto room = static_cast<std::size_t>(
              std::max<std::int64_t>(drained_at - frames_out, 0) * channels);
          rest = rest.first(std::min(rest.size(), room));
        }
        if (!rest.empty()) {
          if (auto written = write_batch(rest); !written) return written;
        }
        if (auto kept = keep_time(drained_at, true); !kept) return kept;
        const auto started = Clock::now();
        if (auto disposed = writer.dispose(); !disposed) return disposed;
        metrics->finalize_latency.record(duration_to_u32_us(Clock::now() - started));
        return {};
      }
      if (auto kept = keep_time(drained_at, false); !kept) return kept;
      stop->wait_for(in_gap ? gap_period
                            : pause_until_next_fragment(frames_out, kGapPeriod, longest));
    }
  }
};

}  // namespace

void WriterStop::request() {
  {
    std::lock_guard lock(mutex_);
    requested_.store(true, std::memory_order_release);
  }
  wake_.notify_all();
}

void WriterStop::wait_for(std::chrono::microseconds pause) {
  std::unique_lock lock(mutex_);
  wake_.wait_for(lock, pause, [this] { return requested(); });
}

RecordingClock::RecordingClock() : since_ns_(now_ns()) {}

std::int64_t RecordingClock::now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
      .count();
}

void RecordingClock::pause() {
  const std::int64_t since = since_ns_.load();
  if (since < 0) return;
  before_ns_.store(before_ns_.load() + (now_ns() - since));
  since_ns_.store(-1);
}

void RecordingClock::resume() {
  if (since_ns_.load() < 0) since_ns_.store(now_ns());
}

std::chrono::nanoseconds RecordingClock::running() const {
  for (;;) {
    const std::int64_t since = since_ns_.load();
    const std::int64_t before = before_ns_.load();
    if (since_ns_.load() != since) continue;  // paused or resumed meanwhile
    return std::chrono::nanoseconds(since < 0 ? before : before + (now_ns() - since));
  }
}

AacOutputError AacOutputError::encoder(std::string_view step, mf::OSStatus status) {
  return {Kind::Encoder, std::string(step) + ": OSStatus " + std::to_string(status), status};
}

bool AacOutputError::out_of_space() const {
  // The file service reports the system's errors as negative errno values.
  return kind == Kind::Encoder && (status == -ENOSPC || status == -EDQUOT || status == -EFBIG);
}

std::string AacOutputError::message() const {
  switch (kind) {
    case Kind::Unsupported:
      return "AAC output is only supported on macOS";
    case Kind::Io:
      return "aac io error: " + detail;
    case Kind::Encoder:
      return "aac encoder error: " + detail;
    case Kind::ThreadPanicked:
      return "aac writer thread panicked";
    case Kind::AlreadyStopped:
      return "aac writer already stopped";
  }
  return {};
}

std::expected<ExtAudioFileWriter, AacOutputError> ExtAudioFileWriter::create(
    std::string_view path, std::uint32_t sample_rate, std::uint16_t channels, bool float_client,
    std::uint8_t bit_rate_preset) {
  return create(mf::system_audio_file_service(), path, sample_rate, channels, float_client,
                bit_rate_preset);
}

std::expected<ExtAudioFileWriter, AacOutputError> ExtAudioFileWriter::create(
    mf::AudioFileService& service, std::string_view path, std::uint32_t sample_rate,
    std::uint16_t channels, bool float_client, std::uint8_t bit_rate_preset) {
  if (!valid_utf8_without_nul(path)) return std::unexpected(AacOutputError::io("invalid path"));
  const std::string c_path(path);
  auto url = service.file_url_from_path(c_path.c_str());
  if (!url) {
    return std::unexpected(AacOutputError::io(url.error() == mf::UrlFailure::kString
                                                  ? "failed to create CFString"
                                                  : "failed to create CFURL"));
  }
  const std::uint32_t file_channels = channels == 0 ? 1 : channels;

  mf::StreamDescription format;
  format.sample_rate = sample_rate;
  format.format_id = mf::kAudioFormatMPEG4AAC;
  format.format_flags = 0;
  format.bytes_per_packet = 0;
  format.frames_per_packet = 1024;
  format.bytes_per_frame = 0;
  format.channels_per_frame = file_channels;
  format.bits_per_channel = 0;
  auto file = service.create_with_url(*url, mf::kAudioFileM4AType, format, /*erase=*/true);
  if (!file) {
    return std::unexpected(AacOutputError::encoder("ExtAudioFileCreateWithURL", file.error()));
  }
  ExtAudioFileWriter writer(std::move(*file));

  mf::StreamDescription client;
  client.sample_rate = sample_rate;
  client.format_id = mf::kAudioFormatLinearPCM;
  client.frames_per_packet = 1;
  client.channels_per_frame = file_channels;
  if (float_client) {
    client.format_flags = mf::kAudioFormatFlagIsFloat | mf::kAudioFormatFlagIsPacked;
    client.bits_per_channel = 32;
    client.bytes_per_frame = 4 * file_channels;
  } else {
    client.format_flags = mf::kAudioFormatFlagIsSignedInteger | mf::kAudioFormatFlagIsPacked;
    client.bits_per_channel = 16;
    client.bytes_per_frame = 2 * file_channels;
  }
  client.bytes_per_packet = client.bytes_per_frame;
  if (const mf::OSStatus st = writer.file_->set_client_data_format(client); st != mf::kNoErr) {
    return std::unexpected(AacOutputError::encoder("set client format", st));
  }

  // Without a converter, or if it refuses, the encoder keeps its default rate.
  mf::AudioConverter* converter = nullptr;
  if (writer.file_->get_audio_converter(&converter) == mf::kNoErr && converter != nullptr) {
    const std::size_t preset =
        bit_rate_preset < std::size(kPresetRates) ? bit_rate_preset : std::size(kPresetRates) - 1;
    (void)converter->set_encode_bit_rate(file_channels * kPresetRates[preset]);
  }
  return writer;
}

ExtAudioFileWriter& ExtAudioFileWriter::operator=(ExtAudioFileWriter&& other) noexcept {
  if (this != &other) {
    if (file_) (void)file_->dispose();
    file_ = std::move(other.file_);
  }
  return *this;
}

ExtAudioFileWriter::~ExtAudioFileWriter() {
  if (file_) (void)file_->dispose();
}

std::expected<std::uint32_t, AacOutputError> ExtAudioFileWriter::write_f32(const float* samples,
                                                                           std::size_t count,
                                                                           std::uint16_t channels) {
  return write(samples, count, channels, sizeof(float), "ExtAudioFileWrite (f32)");
}

std::expected<std::uint32_t, AacOutputError> ExtAudioFileWriter::write_i16(
    const std::int16_t* samples, std::size_t count, std::uint16_t channels) {
  return write(samples, count, channels, sizeof(std::int16_t), "ExtAudioFileWrite (i16)");
}

std::expected<std::uint32_t, AacOutputError> ExtAudioFileWriter::write(const void* samples,
                                                                       std::size_t count,
                                                                       std::uint16_t channels,
                                                                       std::size_t sample_bytes,
                                                                       std::string_view step) {
  const std::size_t c = channels < 1 ? 1 : channels;
  if (count < c) return 0u;
  if (!file_) return std::unexpected(AacOutputError::encoder(step, mf::kInvalidOperationOrder));
  constexpr std::size_t kMaxBytes = std::numeric_limits<std::uint32_t>::max();
  const std::size_t frames = count / c;
  const auto* bytes = static_cast<const unsigned char*>(samples);
  if (count * sample_bytes <= kMaxBytes) {
    const mf::OSStatus st = file_->write(static_cast<std::uint32_t>(frames), bytes,
                                         static_cast<std::uint32_t>(count * sample_bytes));
    if (st != mf::kNoErr) return std::unexpected(AacOutputError::encoder(step, st));
  } else {
    // Larger than one buffer can describe: several writes of whole frames.
    const std::size_t chunk = kMaxBytes / (c * sample_bytes);
    for (std::size_t done = 0; done < frames;) {
      const std::size_t n = std::min(chunk, frames - done);
      const mf::OSStatus st =
          file_->write(static_cast<std::uint32_t>(n), bytes + done * c * sample_bytes,
                       static_cast<std::uint32_t>(n * c * sample_bytes));
      if (st != mf::kNoErr) return std::unexpected(AacOutputError::encoder(step, st));
      done += n;
    }
  }
  constexpr std::size_t kMaxFrames = std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(std::min(frames, kMaxFrames));
}

std::expected<void, AacOutputError> ExtAudioFileWriter::dispose() {
  if (!file_) {
    return std::unexpected(
        AacOutputError::encoder("ExtAudioFileDispose", mf::kInvalidOperationOrder));
  }
  const mf::OSStatus st = file_->dispose();
  file_.reset();
  if (st != mf::kNoErr) return std::unexpected(AacOutputError::encoder("ExtAudioFileDispose", st));
  return {};
}

AacFileOutput::AacFileOutput(std::shared_ptr<WriterStop> stop_flag,
                             std::shared_ptr<AacSinkMetrics> metrics, std::thread thread,
                             std::shared_ptr<ThreadOutcome> outcome)
    : stop_flag_(std::move(stop_flag)),
      metrics_(std::move(metrics)),
      thread_(std::move(thread)),
      outcome_(std::move(outcome)) {}

std::expected<AacFileOutput, AacOutputError> AacFileOutput::spawn(std::string_view path,
                                                                  OutputConsumer consumer) {
  return spawn(mf::system_audio_file_service(), path, std::move(consumer));
}

std::expected<AacFileOutput, AacOutputError> AacFileOutput::spawn(
    mf::AudioFileService& service, std::string_view path, OutputConsumer consumer,
    std::shared_ptr<RecordingClock> clock) {
  std::vector<OutputConsumer> consumers;
  consumers.push_back(std::move(consumer));
  return spawn_mix(service, path, std::move(consumers), 1.0f, std::move(clock));
}

std::expected<AacFileOutput, AacOutputError> AacFileOutput::spawn_mix(
    std::string_view path, std::vector<OutputConsumer> consumers, float gain) {
  return spawn_mix(mf::system_audio_file_service(), path, std::move(consumers), gain);
}

std::expected<AacFileOutput, AacOutputError> AacFileOutput::spawn_mix(
    mf::AudioFileService& service, std::string_view path, std::vector<OutputConsumer> consumers,
    float gain, std::shared_ptr<RecordingClock> clock) {
  if (consumers.empty()) {
    return std::unexpected(AacOutputError::io("aac sink requires at least one route consumer"));
  }
  auto writer = ExtAudioFileWriter::create(service, path, kSampleRate, kChannels, true, kMixPreset);
  if (!writer) return std::unexpected(writer.error());

  auto stop_flag = std::make_shared<WriterStop>();
  auto metrics = std::make_shared<AacSinkMetrics>();
  auto outcome = std::make_shared<ThreadOutcome>();
  const std::size_t inputs = consumers.size();
  auto state = std::unique_ptr<WriterThread>(new WriterThread{std::move(consumers),
                                                              InputMixer(inputs, gain, kChannels),
                                                              {},
                                                              stop_flag,
                                                              metrics,
                                                              std::move(*writer),
                                                              kChannels,
                                                              true,
                                                              std::move(clock),
                                                              0,
                                                              {},
                                                              false,
                                                              std::vector<bool>(inputs, false)});

  std::thread thread;
  try {
    thread = std::thread([state = std::move(state), outcome]() mutable {
      try {
        outcome->result = state->run();
        if (!outcome->result && !state->stop->requested() && state->clock &&
            state->clock->on_write_failed) {
          state->clock->on_write_failed(outcome->result.error());
        }
      } catch (...) {
        outcome->panicked = true;
      }
      // Consumers and file go before the thread ends, so stop() sees them gone;
      // a file not finished above is disposed here with its status ignored.
      try {
        state.reset();
      } catch (...) {
        outcome->panicked = true;
      }
    });
  } catch (const std::system_error&) {
    // The closure, and with it the consumers and the writer, is already gone.
    return std::unexpected(AacOutputError::io("failed to start writer thread"));
  }
  return AacFileOutput(std::move(stop_flag), std::move(metrics), std::move(thread),
                       std::move(outcome));
}

AacFileOutput& AacFileOutput::operator=(AacFileOutput&& other) noexcept {
  if (this != &other) {
    (void)stop();
    stop_flag_ = std::move(other.stop_flag_);
    metrics_ = std::move(other.metrics_);
    thread_ = std::move(other.thread_);
    outcome_ = std::move(other.outcome_);
  }
  return *this;
}

AacFileOutput::~AacFileOutput() { (void)stop(); }

std::expected<void, AacOutputError> AacFileOutput::stop() {
  if (stop_flag_) stop_flag_->request();
  if (!thread_.joinable()) {
    return std::unexpected(AacOutputError{AacOutputError::Kind::AlreadyStopped, {}});
  }
  std::thread thread = std::move(thread_);
  thread.join();
  if (outcome_->panicked) {
    return std::unexpected(AacOutputError{AacOutputError::Kind::ThreadPanicked, {}});
  }
  return outcome_->result;
}

}  // namespace norvane::engine
