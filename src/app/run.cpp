#include "src/app/run.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "platform/webview/asset_server.h"
#include "platform/webview/origin.h"
#include "src/app/port_taken.h"
#include "src/call_detector/wiring.h"
#include "src/lib/test_hooks.h"
#include "src/recorder/recorder.h"
#include "src/recorder/recorder_state.h"
#include "src/recorder/recording_notes.h"
#include "src/recorder/recordings.h"
#include "src/recorder/recovery.h"
#include "src/recorder/shutdown.h"
#include "src/services/opener.h"
#include "src/services/wiring.h"
#include "src/streamer/streamer.h"
#include "src/streamer/streamer_state.h"

namespace norvane::host {

namespace {

void diagnostic(const std::string& line) { std::fprintf(stderr, "Norvane: %s\n", line.c_str()); }

// Platform services, in the order they are initialised. The asset server
// comes last so that the others are ready when the page can first load.
// Returns the asset server's service, which the application owns from then on.
const webview::AssetServerService* register_services(webview::Builder& builder,
                                                     const RunOptions& options,
                                                     services::ServicesWiring& app_services) {
  builder.service(app_services.service());
  auto assets = std::make_unique<webview::AssetServerService>(options.port);
  const webview::AssetServerService* kept = assets.get();
  builder.service(std::move(assets));
  return kept;
}

}  // namespace

bool capture_running(const webview::AppHandle& app) {
  if (RecorderState* recorder = app.state<RecorderState>()) {
    auto inner = recorder->lock();
    // A recorder whose lock failed may still hold a file: let the page save what it can.
    if (!inner || (*inner)->status != RecordingStatus::NONE) return true;
  }
  if (StreamerState* streamer = app.state<StreamerState>()) {
    auto active = streamer->lock();
    if (!active || **active != nullptr) return true;
  }
  return false;
}

RunOptions parse_run_options(int argc, char** argv) {
  RunOptions options;
  for (int i = 0; i < argc; ++i) options.args.emplace_back(argv[i]);
  options.automation = automation_requested(options.args);
  if (auto port = test_setting("NORVANE_ASSET_PORT", options.automation)) {
    const long value = std::strtol(port->c_str(), nullptr, 10);
    if (value > 0 && value < 65536) options.port = static_cast<std::uint16_t>(value);
  }
  return options;
}

webview::CommandTable command_table() {
  webview::CommandTable table;
  add_recorder_commands(table);
  add_recording_file_commands(table);
  add_recovery_commands(table);
  add_recording_notes_commands(table);
  add_streamer_commands(table);
  call_detector::add_call_detector_commands(table);
  return table;
}

void register_states(webview::Builder& builder) {
  builder.manage(std::make_shared<RecorderState>());
  builder.manage(std::make_shared<StreamerState>());
}

webview::SetupHook setup_hook(std::uint16_t port, std::function<bool()> serving) {
  return [port, serving](const webview::AppHandle& app) -> std::expected<void, std::string> {
    const auto& windows = app.config().windows;
    if (windows.empty()) return std::unexpected(std::string("missing main window config"));
    const webview::WindowConfig* chosen = &windows.front();
    for (const auto& window : windows) {
      if (window.label == kMainWindowLabel) {
        chosen = &window;
        break;
      }
    }
    webview::WindowConfig main = *chosen;
    main.url = "http://localhost:" + std::to_string(port);
    if (!webview::parse_origin(main.url)) {
      return std::unexpected(std::string("invalid localhost URL"));
    }
    // Whatever answers on the port when we could not bind it is not us: it
    // must never get our origin, so the window says why instead.
    if (serving && !serving()) {
      diagnostic(std::string(webview::kUnableToSpawnServer) + ": port " + std::to_string(port) +
                 " on the loopback interface is held by another program; not loading it");
      diagnostic(port_taken_message(port));
      main.failure_html = port_taken_page(port);
      return app.create_window(main);
    }
    if (auto created = app.create_window(main); !created) {
      return std::unexpected(created.error());
    }
    if (auto started = call_detector::start(app); !started) {
      return std::unexpected(started.error());
    }
    return {};
  };
}

int run(int argc, char** argv) { return run_with(parse_run_options(argc, argv)); }

int run_with(RunOptions options) {
  services::WiringOptions wiring;
  wiring.args = options.args;
  wiring.automation = options.automation;
  wiring.before_restart = finish_recording_on_exit;
  auto app_services = services::ServicesWiring::create(std::move(wiring));

  webview::Builder builder;
  const webview::AssetServerService* assets = register_services(builder, options, *app_services);
  register_states(builder);
  auto serving = [assets] { return assets->serving(); };
  builder.setup(
      [hook = setup_hook(options.port, serving), app_services](const webview::AppHandle& app) {
        auto ready = hook(app);
        // Second launches focus the main window, so they wait for it.
        if (ready) app_services->main_window_ready();
        return ready;
      });
  builder.on_listen([app_services](const webview::AppHandle&, std::string_view event) {
    app_services->page_listening(event);
  });
  builder.on_close_request(std::string(kCloseRequestedEvent), capture_running);
  builder.commands(command_table());

  auto make = options.make_context ? options.make_context : [automation = options.automation] {
    return generate_context(automation);
  };
  auto context = build_context_on_thread(make);
  if (!context) {
    if (context.error().failure == ContextFailure::ThreadNotStarted) {
      diagnostic("unable to create thread with 8MiB stack");
    } else {
      diagnostic("the generated application context failed during creation: " +
                 context.error().message);
    }
    return 101;
  }
  if (context->config.assets == nullptr || context->config.assets->find("index.html") == nullptr) {
    diagnostic("the front end is not built in (no index.html among the embedded assets)");
  }
  // A second copy hands its arguments to the running one before any window.
  auto instance = services::claim_instance(services::this_launch(options.args), options.automation);
  if (instance.handed_over) return instance.exit_status;
  app_services->use_guard(instance.guard);
  // Before the window shows: recordings a crash or a kill cut short, or that
  // were finished while the page could not be told, come back to the page.
  builder.manage(recover_recordings_at_start(context->config.identifier));
  context->config.page_scripts.emplace_back(services::link_opening_script());
  builder.config(std::move(context->config));
  builder.allow(std::move(context->allowed));

  auto app = builder.build();
  if (!app) {
    diagnostic("error while running Norvane: " + app.error());
    return 101;
  }
  // SIGINT and SIGTERM end the event loop as closing the window does, and a
  // recording still open is finished before the process ends.
  StopSignals signals(
      [handle = app->handle()] { handle.run_on_main([handle] { handle.exit(0); }); });
  auto status = app->run();
  finish_recording_on_exit(app->handle());
  if (!status) {
    diagnostic(status.error());
    return 101;
  }
  return *status;
}

}  // namespace norvane::host
