/*
 * Starts and stops sound-server sandboxes and plays test tones by running shell commands, and
 * analyses captured samples. PrivateSandbox::start runs the sandbox script with a directory named
 * after the test and the process id, then copies each NAME=value pair the script prints into this
 * process's environment. The destructor stops the daemon, deletes the directory and puts the saved
 * PULSE_* variables back. TonePlayer writes a raw stereo float file and plays it with pacat on its
 * own thread, deleting the file once that thread is joined. dominant_frequency, rms and channel_of
 * work on plain sample spans.
 */
#include "platform/audio/testing/sound_sandbox.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numbers>

namespace norvane::platform::audio::testing {
namespace {

// Copies the value because the pointer getenv returns may not stay valid once setenv changes the
// environment.
std::optional<std::string> env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

// Without NORVANE_SOURCE_DIR, the sandbox script is looked for relative to the working directory.
std::string source_dir() {
  if (auto dir = env("NORVANE_SOURCE_DIR")) return *dir;
  return ".";
}

// Wraps text in single quotes for the shell and turns each embedded quote into '\'' (close,
// escaped quote, reopen), so it's becomes 'it'\''s'.
std::string shell_quote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

// PrivateSandbox::start saves these before the script changes them, so the destructor can restore
// or unset each one.
constexpr const char* kPulseVariables[] = {"PULSE_SERVER", "PULSE_RUNTIME_PATH", "PULSE_COOKIE",
                                           "PULSE_CLIENTCONFIG"};

}  // namespace

bool shared_sandbox_available() { return env("PULSE_SERVER").has_value(); }

int pactl(const std::string& args) {
  // Output and errors are discarded, and the answer is std::system's result as it comes, not
  // decoded further.
  return std::system(("pactl " + args + " >/dev/null 2>&1").c_str());
}

std::unique_ptr<PrivateSandbox> PrivateSandbox::start(const std::string& name) {
  std::unique_ptr<PrivateSandbox> sandbox(new PrivateSandbox());
  // The process id keeps apart sandboxes of the same name that run in concurrent test processes.
  sandbox->dir_ = "/tmp/norvane-sound-" + name + "-" + std::to_string(getpid());
  for (const char* variable : kPulseVariables) {
    sandbox->saved_env_.emplace_back(variable, env(variable));
  }
  const std::string command = "NORVANE_SOUND_SANDBOX_DIR=" + shell_quote(sandbox->dir_) + " " +
                              shell_quote(source_dir() + "/scripts/sound-sandbox") + " start";
  FILE* out = popen(command.c_str(), "r");
  // Returning nullptr destroys the sandbox, and its destructor still runs the stop command,
  // removes the directory and restores the saved variables.
  if (out == nullptr) return nullptr;
  std::string text;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, out) != nullptr) text += buffer;
  if (pclose(out) != 0) return nullptr;
  // Lines of the form: export NAME=value
  std::size_t pos = 0;
  // Each line runs up to its newline, and a last line without one ends at the end of the text.
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    constexpr std::string_view prefix = "export ";
    if (!line.starts_with(prefix)) continue;
    line.erase(0, prefix.size());
    const auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    // Splits at the first '=', so "export PULSE_SERVER=unix:/x=y" sets PULSE_SERVER to
    // "unix:/x=y"; the value is taken verbatim, with any quotes kept.
    setenv(line.substr(0, eq).c_str(), line.substr(eq + 1).c_str(), 1);
  }
  return sandbox;
}

void PrivateSandbox::stop() {
  // The destructor calls stop again, so this guard turns the second call into a no-op.
  if (stopped_) return;
  stopped_ = true;
  const std::string command = "NORVANE_SOUND_SANDBOX_DIR=" + shell_quote(dir_) + " " +
                              shell_quote(source_dir() + "/scripts/sound-sandbox") +
                              " stop >/dev/null 2>&1";
  (void)std::system(command.c_str());
}

bool PrivateSandbox::kill_server() {
  const std::string command = "NORVANE_SOUND_SANDBOX_DIR=" + shell_quote(dir_) + " " +
                              shell_quote(source_dir() + "/scripts/sound-sandbox") +
                              " kill-server >/dev/null";
  // Only stdout is discarded here, so the helper's error output still reaches the test log.
  return std::system(command.c_str()) == 0;
}

bool PrivateSandbox::restart_server() {
  const std::string command = "NORVANE_SOUND_SANDBOX_DIR=" + shell_quote(dir_) + " " +
                              shell_quote(source_dir() + "/scripts/sound-sandbox") +
                              " restart-server >/dev/null";
  return std::system(command.c_str()) == 0;
}

PrivateSandbox::~PrivateSandbox() {
  stop();
  // Clients of the dead daemon may have recreated parts of its directory.
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
  // Variables that were unset before start are unset again rather than set to an empty value.
  for (const auto& [variable, value] : saved_env_) {
    if (value) {
      setenv(variable.c_str(), value->c_str(), 1);
    } else {
      unsetenv(variable.c_str());
    }
  }
}

TonePlayer::TonePlayer(const std::string& sink, double frequency, double amplitude,
                       double seconds) {
  static int counter = 0;
  file_ =
      "/tmp/norvane-tone-" + std::to_string(getpid()) + "-" + std::to_string(counter++) + ".raw";
  {
    // The stream lives in its own scope, so the file is flushed and closed before pacat reads it.
    std::ofstream out(file_, std::ios::binary);
    const auto frames = static_cast<std::size_t>(seconds * 48000.0);
    for (std::size_t i = 0; i < frames; ++i) {
      const auto v = static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * frequency *
                                                             static_cast<double>(i) / 48000.0));
      out.write(reinterpret_cast<const char*>(&v), sizeof v);
      // Each sample is written twice, once per channel: 0.5 seconds give 24000 frames, or 192000
      // bytes.
      out.write(reinterpret_cast<const char*>(&v), sizeof v);
    }
  }
  const std::string command =
      "pacat -p --raw --latency-msec=20 --format=float32le --rate=48000 --channels=2 -d " +
      shell_quote(sink) + " " + shell_quote(file_) + " >/dev/null 2>&1";
  // The thread gets its own copy of the command and of the flag's shared pointer.
  thread_ = std::thread([command, finished = finished_] {
    (void)std::system(command.c_str());
    finished->store(true);
  });
}

TonePlayer::~TonePlayer() {
  // Joining first means the file is removed only after pacat has finished with it.
  if (thread_.joinable()) thread_.join();
  std::remove(file_.c_str());
}

// Runs the Goertzel recurrence over all samples once for each candidate from 50 to 5000 Hz in 5 Hz
// steps (991 candidates). On a tie the lower frequency wins, so empty input answers 50 Hz.
double dominant_frequency(std::span<const float> samples, double sample_rate) {
  double best_frequency = 0.0;
  double best_power = -1.0;
  for (double f = 50.0; f <= 5000.0; f += 5.0) {
    const double coeff = 2.0 * std::cos(2.0 * std::numbers::pi * f / sample_rate);
    double s1 = 0.0;
    double s2 = 0.0;
    for (float x : samples) {
      const double s0 = x + coeff * s1 - s2;
      s2 = s1;
      s1 = s0;
    }
    // The squared magnitude of the candidate's bin, taken from the last two values of the
    // recurrence.
    const double power = s1 * s1 + s2 * s2 - coeff * s1 * s2;
    if (power > best_power) {
      best_power = power;
      best_frequency = f;
    }
  }
  return best_frequency;
}

double rms(std::span<const float> samples) {
  // Empty input answers 0. Otherwise {1, -1} gives sqrt(2 / 2) = 1.
  if (samples.empty()) return 0.0;
  double sum = 0.0;
  for (float x : samples) sum += static_cast<double>(x) * x;
  return std::sqrt(sum / static_cast<double>(samples.size()));
}

std::vector<float> channel_of(std::span<const float> interleaved, std::uint32_t channels,
                              std::uint32_t channel) {
  std::vector<float> out;
  if (channels == 0) return out;
  // Takes every channels-th sample starting at channel: with 2 channels, channel 1 picks indexes
  // 1, 3, 5 and so on; a channel at or past the size gives an empty vector.
  for (std::size_t i = channel; i < interleaved.size(); i += channels)
    out.push_back(interleaved[i]);
  return out;
}

}  // namespace norvane::platform::audio::testing
