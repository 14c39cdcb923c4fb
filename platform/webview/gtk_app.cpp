// The GTK application: the web context, the main window and the event loop.
// The page's bridge, its policies, the window operations, downloads and
// automation live in gtk/.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <thread>

#include "platform/webview/acceleration.h"
#include "platform/webview/app.h"
#include "platform/webview/app_core.h"
#include "platform/webview/gtk/automation.h"
#include "platform/webview/gtk/downloads.h"
#include "platform/webview/gtk/page_bridge.h"
#include "platform/webview/gtk/page_policies.h"
#include "platform/webview/gtk/window_operations.h"
#include "platform/webview/origin.h"
#include "platform/webview/process_start.h"
#include "platform/webview/window_module.h"

namespace norvane::webview {

namespace {

using gtk::MainWindow;
using gtk::OwnOrigin;
using gtk::PageBridge;

// The GTK backend behind the window module. init makes one web context, create_window makes at
// most one window, and run drives the GTK main loop. The bridge, the page policies, the automation
// hook and the window operations keep references to origin_, window_ and view_, so the backend
// must outlive the view and the window.
class GtkBackend final : public Backend {
 public:
  // bridge_ reads view_ through a lambda on each use, so it sees the view created later and null
  // after destroy. origin_ is declared before bridge_, so the reference points to a member that is
  // already constructed.
  explicit GtkBackend(AppCore& core) : core_(core), bridge_(origin_, [this] { return view_; }) {}

  ~GtkBackend() override {
    // Drops the one context reference that init took.
    if (context_ != nullptr) g_object_unref(context_);
  }

  std::expected<void, std::string> init() {
    // The thread that runs init counts as the main thread, and on_main_thread compares against it.
    main_thread_ = std::this_thread::get_id();
    g_set_prgname(core_.config.identifier.c_str());
    g_set_application_name(core_.config.product_name.c_str());

    // An aliasing shared_ptr with no owner: it points at core_ without managing it, only to build
    // an AppHandle for the data folder.
    const AppHandle handle(std::shared_ptr<AppCore>(std::shared_ptr<AppCore>{}, &core_));
    std::string data_dir;
    // When no app data folder is known, data_dir stays empty and WebKit gets no base data
    // directory.
    if (auto dir = handle.app_data_dir()) data_dir = (*dir / "webview").string();
    const std::string cache_dir =
        std::string(g_get_user_cache_dir()) + "/" + core_.config.identifier;
    // Local storage holds the session token: the web view's folders are this
    // user's alone, including those an older version left readable.
    for (const std::string& dir : {data_dir, cache_dir}) {
      if (dir.empty()) continue;
      // g_mkdir_with_parents leaves the mode of an existing folder as it is, so chmod narrows
      // folders that were already there.
      g_mkdir_with_parents(dir.c_str(), 0700);
      ::chmod(dir.c_str(), 0700);
    }
    WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
        "base-data-directory", data_dir.empty() ? nullptr : data_dir.c_str(),
        "base-cache-directory", cache_dir.c_str(), nullptr);
    context_ = webkit_web_context_new_with_website_data_manager(manager);
    // The context keeps its own reference to the manager, so this one is dropped.
    g_object_unref(manager);
    // A memory cache, or every module the page preloads is fetched again when
    // a script imports it (and the load event waits for those); a disk cache,
    // so the build's hashed files (served as never changing) come from it on
    // the next start. The document browser's caches are the smallest that do.
    webkit_web_context_set_cache_model(context_, WEBKIT_CACHE_MODEL_DOCUMENT_BROWSER);
    // Probed once here. create_window uses it to decide on hardware acceleration.
    rendering_ = probe_rendering();
    gtk::save_downloads_in_user_folder(context_);
    if (core_.config.automation) {
      // The automation session gets the view through the same kind of lambda and sees null until
      // create_window runs.
      gtk::allow_automation(context_, core_.config.product_name, [this] { return view_; });
    }
    // The window operations are registered before any window exists; they check window_.widget
    // when called.
    gtk::add_window_operations(core_.operations, window_);
    return {};
  }

  void deliver_event(const std::string& event, const nlohmann::json& payload) override {
    bridge_.deliver(event, payload);
  }

  std::expected<void, std::string> create_window(const WindowConfig& config) override {
    // One window per backend; the error names the existing one by its label.
    if (window_.widget != nullptr)
      return std::unexpected("a window labelled " + label_ + " already exists");
    // A non-empty failure_html marks a failure page: it gets no origin and no bridge, and its HTML
    // loads instead of the URL.
    const bool failed = !config.failure_html.empty();
    origin_.set(failed ? std::nullopt : parse_origin(config.url));
    if (!failed &&
        (!origin_.get() || (origin_.get()->scheme != "http" && origin_.get()->scheme != "https"))) {
      origin_.set(std::nullopt);
      return std::unexpected("unsupported window URL: " + config.url);
    }
    label_ = config.label;

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    // Only real pages get the bridge and page scripts; the failure page gets none.
    if (!failed) bridge_.install(content, core_.config.page_scripts);
    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_enable_media_stream(settings, TRUE);
    webkit_settings_set_enable_webaudio(settings, TRUE);
    webkit_settings_set_enable_media(settings, TRUE);
    webkit_settings_set_enable_mediasource(settings, TRUE);
    webkit_settings_set_enable_media_capabilities(settings, TRUE);
    webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    // Turned on by its identifier in WebKit's feature list. An unknown identifier changes nothing.
    enable_feature(settings, "MediaRecorderEnabled");
    // With a GPU, WebKit's own policy stands.
    if (!compositing_wanted(rendering_)) {
      webkit_settings_set_hardware_acceleration_policy(settings,
                                                       WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    }
    // Under test the page's console goes to standard output, where a failed
    // end-to-end test finds it.
    if (core_.config.automation)
      webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);

    // The page is our own program: its audio graphs (the live stream's
    // re-timing graph) must run without waiting for a click, which WebKit's
    // default autoplay policy would require.
    WebKitWebsitePolicies* policies =
        webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr);
    // The view takes its own references to the content manager, settings and policies, so ours are
    // dropped just after.
    view_ = WEBKIT_WEB_VIEW(g_object_new(
        WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "user-content-manager", content, "settings",
        settings, "website-policies", policies, "is-controlled-by-automation",
        core_.config.automation ? TRUE : FALSE, nullptr));
    g_object_unref(content);
    g_object_unref(settings);
    g_object_unref(policies);

    // Policies, close handling, press tracking and the bridge's page tracking are all connected
    // before anything loads, so the first navigation is already checked.
    gtk::apply_page_policies(view_, origin_);
    g_signal_connect(view_, "close", G_CALLBACK(&GtkBackend::on_close), this);
    gtk::remember_presses(view_, window_);
    bridge_.follow_page(view_);
    if (g_getenv("NORVANE_STARTUP_TRACE") != nullptr) {
      g_signal_connect(view_, "load-changed", G_CALLBACK(&GtkBackend::on_load_changed), this);
    }

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    window_.widget = window;
    gtk_window_set_title(GTK_WINDOW(window), config.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window), config.width, config.height);
    // Hints are set only when a minimum is given; zero for both means no minimum.
    if (config.min_width > 0 || config.min_height > 0) {
      GdkGeometry hints{};
      hints.min_width = config.min_width;
      hints.min_height = config.min_height;
      gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &hints, GDK_HINT_MIN_SIZE);
    }
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view_));
    // destroy ends the main loop, while delete-event can still hold a close back for the page to
    // decide.
    g_signal_connect(window, "destroy", G_CALLBACK(&GtkBackend::on_destroy), this);
    g_signal_connect(window, "delete-event", G_CALLBACK(&GtkBackend::on_delete), this);
    if (failed) {
      webkit_web_view_load_html(view_, config.failure_html.c_str(), nullptr);
    } else {
      if (g_getenv("NORVANE_STARTUP_TRACE") != nullptr) {
        std::fprintf(stderr,
                     "Norvane: page requested %.0f ms after process start (%.0f ms of CPU)\n",
                     ms_since_process_start(), process_cpu_ms());
      }
      webkit_web_view_load_uri(view_, config.url.c_str());
    }
    gtk_widget_show_all(window);
    return {};
  }

  void post(std::function<void()> task) override {
    // The task is boxed on the heap. It runs once (G_SOURCE_REMOVE), and the destroy notify frees
    // it after it runs or when the source is removed unrun.
    auto* boxed = new std::function<void()>(std::move(task));
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          (*static_cast<std::function<void()>*>(data))();
          return G_SOURCE_REMOVE;
        },
        boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  }

  bool on_main_thread() const override { return std::this_thread::get_id() == main_thread_; }

  void exit(int code) override {
    exit_code_ = code;
    // The code is stored first, and quitting runs on the loop through post. run then returns
    // exit_code_.
    post([] { gtk_main_quit(); });
  }

  std::expected<int, std::string> run(const std::shared_ptr<AppCore>& self) {
    self_ = self;
    // Attached before the loop starts, so page messages can reach the core from the first one.
    bridge_.attach(self);
    g_idle_add(
        [](gpointer data) -> gboolean {
          auto* backend = static_cast<GtkBackend*>(data);
          if (backend->core_.setup) {
            // The hook is moved out and cleared, so it runs at most once.
            SetupHook hook = std::move(backend->core_.setup);
            backend->core_.setup = nullptr;
            // A failing setup stores its error and stops the loop; run reports it as its own
            // error.
            if (auto ok = hook(AppHandle(backend->self_.lock())); !ok) {
              backend->setup_error_ = ok.error();
              gtk_main_quit();
            }
          }
          return G_SOURCE_REMOVE;
        },
        this);
    gtk_main();
    // Example: setup failing with "no config" gives "Failed to setup app: no config". Otherwise
    // run returns the code from exit, or 0 when the loop ended without exit having been called.
    if (setup_error_) return std::unexpected("Failed to setup app: " + *setup_error_);
    return exit_code_;
  }

 private:
  static void enable_feature(WebKitSettings* settings, const char* identifier) {
    WebKitFeatureList* features = webkit_settings_get_all_features();
    // Scans the whole list and enables each entry whose identifier matches.
    for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
      WebKitFeature* feature = webkit_feature_list_get(features, i);
      if (g_strcmp0(webkit_feature_get_identifier(feature), identifier) == 0) {
        webkit_settings_set_feature_enabled(settings, feature, TRUE);
      }
    }
    webkit_feature_list_unref(features);
  }

  // Start-up measurement: time from the process's start to the first page load.
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
    // Only the finished load is reported, with the URI it ended on.
    if (event != WEBKIT_LOAD_FINISHED) return;
    std::fprintf(stderr, "Norvane: page loaded %.0f ms after process start: %s\n",
                 ms_since_process_start(), webkit_web_view_get_uri(view));
  }

  static void on_close(WebKitWebView*, gpointer data) {
    auto* self = static_cast<GtkBackend*>(data);
    // The page's script closed the window: the whole window is destroyed, which goes through
    // on_destroy and ends the loop.
    if (self->window_.widget != nullptr) gtk_widget_destroy(self->window_.widget);
  }

  // The close button (or the window manager) asks to close. While the page
  // has something to save it decides, and answers with "window.close".
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    auto* self = static_cast<GtkBackend*>(data);
    const std::string& event = self->core_.close_request_event;
    // The close goes through at once when window.close already confirmed it, when no close-request
    // event is set, or when there is no guard.
    if (self->window_.close_confirmed || event.empty() || !self->core_.close_guard) return FALSE;
    std::shared_ptr<AppCore> core = self->self_.lock();
    // The page is asked only when it can answer: it listens to the event and our origin is shown.
    // Otherwise the window closes.
    if (!core || !self->bridge_.page_listens(event) || !self->origin_.shown_in(self->view_)) {
      return FALSE;
    }
    // A guard answering false lets the window close at once.
    if (!self->core_.close_guard(AppHandle(core))) return FALSE;
    self->deliver_event(event, nlohmann::json());
    // TRUE keeps the window open. The page is expected to answer with window.close, which sets
    // close_confirmed.
    return TRUE;
  }

  static void on_destroy(GtkWidget*, gpointer data) {
    auto* self = static_cast<GtkBackend*>(data);
    // The pointers are nulled so that the operations, the bridge and the automation hook see the
    // window as gone.
    self->window_.widget = nullptr;
    self->view_ = nullptr;
    // Destroying the window ends gtk_main and with it run.
    gtk_main_quit();
  }

  // Borrowed core; self_ is the weak owner given to run and used to build AppHandles.
  AppCore& core_;
  std::weak_ptr<AppCore> self_;
  std::thread::id main_thread_;
  WebKitWebContext* context_ = nullptr;
  RenderingFacts rendering_;
  MainWindow window_;
  WebKitWebView* view_ = nullptr;
  std::string label_;
  OwnOrigin origin_;
  PageBridge bridge_;
  std::optional<std::string> setup_error_;
  int exit_code_ = 0;
};

std::expected<std::unique_ptr<Backend>, std::string> open_window(AppCore& core) {
  // gtk_init_check reports a missing display as false, so it comes back as an error instead of
  // ending the process.
  if (!gtk_init_check(nullptr, nullptr)) {
    return std::unexpected(std::string("failed to initialise GTK: no display"));
  }
  auto backend = std::make_unique<GtkBackend>(core);
  if (auto ok = backend->init(); !ok) return std::unexpected(ok.error());
  return backend;
}

std::expected<int, std::string> run_window(Backend& backend, const std::shared_ptr<AppCore>& core) {
  // Assumes the backend was made by open_window.
  return static_cast<GtkBackend&>(backend).run(core);
}

}  // namespace
}  // namespace norvane::webview

// Exported under a C name with default visibility so that it can be found by name. Each call
// returns the same static table of this backend's open and run functions.
extern "C" __attribute__((visibility("default"))) const norvane::webview::WindowModule*
norvane_window_module() {
  static const norvane::webview::WindowModule module{&norvane::webview::open_window,
                                                     &norvane::webview::run_window};
  return &module;
}
