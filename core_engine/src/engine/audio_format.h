// Sample format of an audio block. Every engine block, ring and converter
// output is in the master format: 48 kHz, stereo, interleaved f32.
#pragma once

#include <chrono>
#include <cstdint>
#include <string_view>

namespace norvane::engine {

enum class SampleType : std::uint8_t { F32, I16 };

// "F32" or "I16".
constexpr std::string_view sample_type_name(SampleType type) {
  return type == SampleType::F32 ? "F32" : "I16";
}

struct AudioFormat {
  std::uint32_t sample_rate = 0;  // Hz
  std::uint16_t channels = 0;
  SampleType sample_type = SampleType::F32;

  friend constexpr bool operator==(const AudioFormat&, const AudioFormat&) = default;
};

inline constexpr AudioFormat kMasterFormat{48000, 2, SampleType::F32};

// How long a capture may gather audio before handing it over. The live
// stream keeps 10 ms; a recording only feeds a file whose writer wakes every
// few encoder packets, so its system-audio capture (a monitor, which loses
// nothing when stopped) wakes ten times less often.
inline constexpr std::chrono::milliseconds kLiveDeliveryInterval{10};
inline constexpr std::chrono::milliseconds kRecordingDeliveryInterval{100};

}  // namespace norvane::engine
