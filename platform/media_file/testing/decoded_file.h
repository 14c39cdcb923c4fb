#pragma once

// Reads an audio file back with libavformat/libavcodec so tests can check what
// a writer really produced.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

namespace norvane::platform::media_file::testing {

struct DecodedFile {
  std::string codec;  // "aac"
  int sample_rate = 0;
  int channels = 0;
  std::int64_t bit_rate = 0;    // as declared by the container, bit/s
  double duration_seconds = 0;  // as the container reports it
  std::int64_t file_bytes = 0;
  std::vector<float> samples;                // interleaved, priming already skipped
  std::vector<std::string> top_level_boxes;  // "ftyp", "moov", "mdat", ...
  bool moov_has_mvex = false;                // true for a fragmented file

  std::int64_t frames() const { return channels > 0 ? std::int64_t(samples.size()) / channels : 0; }
  // One channel of the decoded audio.
  std::vector<float> channel(int index) const;
};

// Error: a text naming the step that failed.
std::expected<DecodedFile, std::string> decode_file(const std::string& path);

// Frames decoded after seeking to `seconds`; the first decoded frame's time.
std::expected<double, std::string> first_time_after_seek(const std::string& path, double seconds);

// Relative power of a sine of `frequency` Hz in `samples` (Goertzel).
double tone_power(const std::vector<float>& samples, double sample_rate, double frequency);

// A file judged window by window: a capture hiccup on a loaded machine
// shifts a sine's phase, which would blur a test over the whole file.
struct ToneWindows {
  std::size_t windows = 0;    // whole windows of `window` samples
  std::size_t with_tone = 0;  // of them, those holding the sine
};

// The consecutive windows of `samples` in which a sine of `frequency` Hz has
// more than `threshold` of relative power.
ToneWindows tone_windows(const std::vector<float>& samples, double sample_rate, double frequency,
                         std::size_t window, double threshold = 0.002);

}  // namespace norvane::platform::media_file::testing
