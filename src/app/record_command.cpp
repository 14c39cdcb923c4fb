/*
 * Carries out `norvane record`. It parses the options, builds a headless application with the
 * recorder's state and commands, starts a recording, and waits for a time limit, a stop signal or
 * a write failure before stopping and reporting. The main thread and the signal callback meet on a
 * local mutex and condition variable. Recorder events are read back from the app's collected list
 * both while waiting and after stopping, to print warnings and choose the exit status.
 */
#include "src/app/record_command.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/webview/app.h"
#include "src/app/context.h"
#include "src/app/run.h"
#include "src/recorder/recorder.h"
#include "src/recorder/shutdown.h"

namespace norvane::host {

std::expected<RecordOptions, std::string> parse_record_options(
    const std::vector<std::string>& args) {
  RecordOptions options;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& word = args[i];
    if (word == "--system-audio") {
      options.system_audio = true;
    } else if (word == "--help" || word == "-h") {
      // --help does not end parsing, so an unknown word after it still gives an error.
      options.help = true;
    } else if (word == "--seconds" || word.starts_with("--seconds=")) {
      std::string value;
      if (word == "--seconds") {
        if (i + 1 >= args.size()) return std::unexpected(std::string("--seconds needs a value"));
        value = args[++i];
      } else {
        value = word.substr(std::string_view("--seconds=").size());
      }
      char* end = nullptr;
      const double seconds = std::strtod(value.c_str(), &end);
      // Example: "2.5" passes; "", "5s" (strtod stops at 's'), "inf", "nan", "0" and "-1" all
      // fail.
      if (value.empty() || end != value.c_str() + value.size() || !std::isfinite(seconds) ||
          seconds <= 0) {
        return std::unexpected("--seconds wants a positive number of seconds, not '" + value + "'");
      }
      options.seconds = seconds;
    } else {
      return std::unexpected("unknown option for record: '" + word + "'");
    }
  }
  return options;
}

std::string usage_text() {
  return "Usage:\n"
         "  norvane                  open the application window\n"
         "  norvane record [--system-audio] [--seconds N]\n"
         "                           record the default microphone (and, with\n"
         "                           --system-audio, what the computer plays) into the\n"
         "                           recordings directory until N seconds have passed\n"
         "                           or Ctrl-C; prints the file path, then the duration\n"
         "                           in milliseconds, one per line\n"
         "  norvane --version        show the version\n"
         "  norvane --help           show this help\n";
}

int run_record_command(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                       RecorderBackends backends) {
  auto options = parse_record_options(args);
  if (!options) {
    // Status 2 is kept for a bad command line.
    err << "Norvane: " << options.error() << "\n" << usage_text();
    return 2;
  }
  if (options->help) {
    out << usage_text();
    return 0;
  }

  // The same recorder and command surface as the window, with no window, no
  // services and no asset server.
  auto context = generate_context(false);
  if (!context) {
    err << "Norvane: " << context.error() << "\n";
    return 1;
  }
  webview::Builder builder;
  builder.config(std::move(context->config));
  builder.manage(std::make_shared<RecorderState>(backends));
  builder.commands(command_table());
  auto app = builder.build_headless();
  if (!app) {
    err << "Norvane: " << app.error() << "\n";
    return 1;
  }

  // The main thread sleeps until the time is up, a signal comes or the file
  // can no longer be written (looked at four times a second).
  std::mutex mutex;
  std::condition_variable wake;
  bool interrupted = false;
  // The callback sets interrupted under mutex and then notifies, so the wait below returns at once
  // rather than at the end of its 250 ms slice.
  StopSignals signals([&] {
    {
      std::lock_guard lock(mutex);
      interrupted = true;
    }
    wake.notify_all();
  });
  // These listens come before start_recording is invoked, so the collected events cover the
  // recording from its start.
  app->listen(kSourceLostEvent);
  app->listen(kSourceRestoredEvent);
  app->listen(kRecordingFailedEvent);
  // Scans every collected event on each call. A failure event without "reason" yields an empty
  // string, which still counts as a failure.
  const auto failure = [&]() -> std::optional<std::string> {
    for (const auto& event : app->events()) {
      if (event.event == kRecordingFailedEvent) return event.payload.value("reason", "");
    }
    return std::nullopt;
  };
  auto started = app->invoke("start_recording", {{"includeSystemAudio", options->system_audio}});
  if (!started) {
    err << "Norvane: " << started.error() << "\n";
    // The hint is added only for that error prefix, and only when DISPLAY is unset.
    if (started.error().starts_with("Failed to create system audio source: ") &&
        std::getenv("DISPLAY") == nullptr) {
      err << "Norvane: system audio is captured through the graphical session, and DISPLAY is "
             "not set\n";
    }
    return 1;
  }
  err << "Norvane: recording";
  if (options->seconds) err << " for " << *options->seconds << " s";
  err << "; Ctrl-C stops" << std::endl;

  using clock = std::chrono::steady_clock;
  {
    std::unique_lock lock(mutex);
    const auto stop_requested = [&] { return interrupted || signals.requested(); };
    // Far beyond any recording, and short of overflowing the clock.
    constexpr double kLongestWait = 1e9;
    // Without --seconds the deadline is 1e9 s away, so only a signal or a failure ends the loop;
    // larger values are also cut to 1e9.
    const auto end =
        clock::now() + std::chrono::duration_cast<clock::duration>(std::chrono::duration<double>(
                           std::min(options->seconds.value_or(kLongestWait), kLongestWait)));
    constexpr auto kFailureCheck = std::chrono::milliseconds(250);
    // The microphone's losses and returns are told as they come.
    std::size_t told = 0;
    // told indexes into the cumulative event list, so each loss or return is printed once; going
    // from three events to five prints only the last two.
    const auto tell_sources = [&] {
      const auto events = app->events();
      for (; told < events.size(); ++told) {
        if (events[told].event == kSourceLostEvent) {
          err << "Norvane: warning: the microphone receives no audio; the recording goes on "
                 "with silence until it is back"
              << std::endl;
        } else if (events[told].event == kSourceRestoredEvent) {
          err << "Norvane: the microphone is back" << std::endl;
        }
      }
    };
    // Each pass waits at most 250 ms, so a failure event is noticed within about a quarter second;
    // a 1 s recording loops about four times.
    while (!stop_requested() && clock::now() < end && !failure()) {
      wake.wait_until(lock, std::min(end, clock::now() + kFailureCheck), stop_requested);
      tell_sources();
    }
  }

  // Stopping happens even after a failure, so the path and duration of what was written are still
  // reported.
  auto stopped = app->invoke("stop_recording", webview::Json::object());
  if (!stopped) {
    err << "Norvane: " << stopped.error() << "\n";
    return 1;
  }
  // Both result lines go to out and are flushed before any warning, so a script reading out gets
  // them whatever the exit status.
  out << stopped->at("file_path").get<std::string>() << "\n"
      << stopped->at("ms_duration").get<std::uint64_t>() << "\n";
  out.flush();
  // A write failure is checked before gaps, so its warning and status 3 take precedence; the
  // reason "disk_full" selects the full-disk wording.
  if (const auto reason = failure()) {
    err << (*reason == "disk_full"
                ? "Norvane: warning: the disk is full; the recording stopped early and holds what "
                  "was written until then\n"
                : "Norvane: warning: the recording could no longer be written; it stopped early "
                  "and holds what was written until then\n");
    return kIncompleteRecording;
  }
  // The file lasts the time it ran, but not all of it is sound.
  std::size_t gaps = 0;
  // Each source-lost event counts as one gap; two give "2 times" and status 3.
  for (const auto& event : app->events()) {
    if (event.event == kSourceLostEvent) ++gaps;
  }
  if (gaps > 0) {
    err << "Norvane: warning: the microphone received no audio " << gaps
        << (gaps == 1 ? " time" : " times")
        << " during the recording (it stalled or was lost); that time is silence in the file\n";
    return kIncompleteRecording;
  }
  return 0;
}

}  // namespace norvane::host
