#pragma once

// Helpers for tests that run against the sound-server sandbox (the test driver
// starts one and exports PULSE_SERVER) or against a private one of their own.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace norvane::platform::audio::testing {

// True when the test driver's sandbox is reachable through PULSE_SERVER.
bool shared_sandbox_available();

// Runs `pactl <args>` against the current server; answers its exit code.
int pactl(const std::string& args);

// A sandbox daemon of this test alone, so that changing its defaults or
// killing it disturbs no other test. While it lives, this process's sound
// server environment points at it.
class PrivateSandbox {
 public:
  static std::unique_ptr<PrivateSandbox> start(const std::string& name);
  ~PrivateSandbox();
  void stop();  // kills the daemon early
  // Kills the daemon as a crash would, then brings it back on the same socket
  // with what it had loaded (modules added by the test included). Readers of
  // its monitors must be opened again. False when the helper failed.
  bool kill_server();
  bool restart_server();

 private:
  PrivateSandbox() = default;
  std::string dir_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_env_;
  bool stopped_ = false;
};

// Plays a stereo sine into `sink` through pacat, in the background.
class TonePlayer {
 public:
  TonePlayer(const std::string& sink, double frequency, double amplitude, double seconds);
  ~TonePlayer();  // waits for the playback to end
  bool finished() const { return finished_->load(); }

 private:
  std::string file_;
  std::shared_ptr<std::atomic<bool>> finished_ = std::make_shared<std::atomic<bool>>(false);
  std::thread thread_;
};

// Frequency (Hz) with the most energy between 50 Hz and 5 kHz, 5 Hz steps.
double dominant_frequency(std::span<const float> samples, double sample_rate);
double rms(std::span<const float> samples);
std::vector<float> channel_of(std::span<const float> interleaved, std::uint32_t channels,
                              std::uint32_t channel);

}  // namespace norvane::platform::audio::testing
