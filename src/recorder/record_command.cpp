/*
 * Implements the window-less `record` subcommand: options are parsed, then a headless app is built
 * and recording is driven through invoke with the same command names and argument keys the page
 * uses. The main thread polls until StopSignals reports a request or the time limit passes, then
 * stops the recording and prints the path and duration to `out`. Exit codes are 2 for bad options,
 * 1 for any context, build, start or stop failure, and 0 otherwise, including help.
 */
#include "src/recorder/record_command.h"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <thread>

#include "platform/webview/app.h"
#include "src/lib/context.h"
#include "src/lib/run.h"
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
      // strtod must consume the whole value and yield a finite positive number: "1.5" passes,
      // while "", "5s", "inf", "nan" and "0" are all refused.
      const double seconds = std::strtod(value.c_str(), &end);
      if (value.empty() || end != value.c_str() + value.size() || !std::isfinite(seconds) ||
          seconds <= 0) {
        return std::unexpected("--seconds wants a positive number of seconds, not '" + value + "'");
      }
      options.seconds = seconds;
    } else {
      // Any other word, including a stray positional one, ends parsing with an error.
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
         "  norvane --help           show this help\n";
}

int run_record_command(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                       RecorderBackends backends) {
  auto options = parse_record_options(args);
  if (!options) {
    err << "Norvane: " << options.error() << "\n" << usage_text();
    // Usage errors exit 2, kept apart from runtime failures, which exit 1.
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

  StopSignals signals;
  auto started = app->invoke("start_recording", {{"includeSystemAudio", options->system_audio}});
  if (!started) {
    err << "Norvane: " << started.error() << "\n";
    // The DISPLAY hint is added only for this failure and only when the variable is unset; the
    // prefix is the system_source text of kWithSystemAudio in recorder.cpp.
    if (started.error().starts_with("Failed to create system audio source: ") &&
        std::getenv("DISPLAY") == nullptr) {
      err << "Norvane: system audio is captured through the graphical session, and DISPLAY is "
             "not set\n";
    }
    return 1;
  }
  err << "Norvane: recording";
  // Progress goes to stderr so stdout carries only the two result lines.
  if (options->seconds) err << " for " << *options->seconds << " s";
  err << "; Ctrl-C stops" << std::endl;

  using clock = std::chrono::steady_clock;
  const auto begin = clock::now();
  // Polls every 10 ms, so a stop lands at most about 10 ms late; the limit is measured on the
  // steady clock, which wall-clock changes do not move.
  while (!signals.requested()) {
    if (options->seconds &&
        std::chrono::duration<double>(clock::now() - begin).count() >= *options->seconds) {
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }

  auto stopped = app->invoke("stop_recording", webview::Json::object());
  if (!stopped) {
    err << "Norvane: " << stopped.error() << "\n";
    return 1;
  }
  // at() throws if the answer lacks either key; its keys are those of
  // bridge::keys::kFinishedRecording.
  out << stopped->at("file_path").get<std::string>() << "\n"
      << stopped->at("ms_duration").get<std::uint64_t>() << "\n";
  out.flush();
  return 0;
}

}  // namespace norvane::host
