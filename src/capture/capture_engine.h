#pragma once

#include <cstddef>

namespace norvane::host {

// The engine sizes shared by the recorder and the live stream: both capture
// the same sources the same way. A ring of 65536 samples holds about 0.68 s
// of 48 kHz stereo, far more than the live stream's longest pause; the
// recorder's file writer sizes its own rings (AacFileOutput::kRingSamples).
inline constexpr std::size_t kCommandCapacity = 32;
inline constexpr std::size_t kRetireCapacity = 32;
inline constexpr std::size_t kRingCapacity = 65536;
inline constexpr std::size_t kProcessorCapacity = 8;
inline constexpr std::size_t kOutputCapacity = 4;
// Microphone and system audio are mixed at equal, halved gains.
inline constexpr float kMixGain = 0.5f;

}  // namespace norvane::host
