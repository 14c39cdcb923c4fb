// The only file of the framework that sees GTK and WebKitGTK.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <random>
#include <set>
#include <thread>

#include "platform/webview/app.h"
#include "platform/webview/app_core.h"
#include "platform/webview/bridge_message.h"
#include "platform/webview/bridge_script.h"
#include "platform/webview/origin.h"

namespace norvane::webview {

namespace {

std::string random_token() {
  std::random_device device;
  static constexpr char kHex[] = "0123456789abcdef";
  std::string token;
  for (int i = 0; i < 32; ++i) token.push_back(kHex[device() % 16]);
  return token;
}

std::string reply_text(const CommandResult& result) {
  nlohmann::json answer;
  if (result) {
    answer = {{"ok", true}, {"value", *result}};
  } else {
    answer = {{"ok", false}, {"error", result.error()}};
  }
  return answer.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string dump(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

class GtkBackend final : public Backend {
 public:
  explicit GtkBackend(AppCore& core) : core_(core), token_(random_token()) {}

  ~GtkBackend() override {
    if (context_ != nullptr) g_object_unref(context_);
  }

  std::expected<void, std::string> init() {
    main_thread_ = std::this_thread::get_id();
    g_set_prgname(core_.config.identifier.c_str());
    g_set_application_name(core_.config.product_name.c_str());

    const AppHandle handle(std::shared_ptr<AppCore>(std::shared_ptr<AppCore>{}, &core_));
    std::string data_dir;
    if (auto dir = handle.app_data_dir()) data_dir = (*dir / "webview").string();
    const std::string cache_dir =
        std::string(g_get_user_cache_dir()) + "/" + core_.config.identifier;
    // Local storage holds the session token: the web view's folders are this
    // user's alone, including those an older version left readable.
    for (const std::string& dir : {data_dir, cache_dir}) {
      if (dir.empty()) continue;
      g_mkdir_with_parents(dir.c_str(), 0700);
      ::chmod(dir.c_str(), 0700);
    }
    WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
        "base-data-directory", data_dir.empty() ? nullptr : data_dir.c_str(),
        "base-cache-directory", cache_dir.c_str(), nullptr);
    context_ = webkit_web_context_new_with_website_data_manager(manager);
    g_object_unref(manager);
    // One single-page application: no need for a large page cache.
    webkit_web_context_set_cache_model(context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    g_signal_connect(context_, "download-started", G_CALLBACK(&GtkBackend::on_download_started),
                     nullptr);
    if (core_.config.automation) {
      webkit_web_context_set_automation_allowed(context_, TRUE);
      g_signal_connect(context_, "automation-started", G_CALLBACK(&GtkBackend::on_automation),
                       this);
    }
    register_window_operations();
    return {};
  }

  void deliver_event(const std::string& event, const nlohmann::json& payload) override {
    if (view_ == nullptr || !own_origin_) return;
    const char* uri = webkit_web_view_get_uri(view_);
    if (uri == nullptr || !has_origin(uri, *own_origin_)) return;
    const std::string script = event_delivery_script(dump(nlohmann::json(event)), dump(payload));
    webkit_web_view_evaluate_javascript(view_, script.c_str(), -1, nullptr, nullptr, nullptr,
                                        nullptr, nullptr);
  }

  std::expected<void, std::string> create_window(const WindowConfig& config) override {
    if (window_ != nullptr)
      return std::unexpected("a window labelled " + label_ + " already exists");
    const bool failed = !config.failure_html.empty();
    own_origin_ = failed ? std::nullopt : parse_origin(config.url);
    if (!failed &&
        (!own_origin_ || (own_origin_->scheme != "http" && own_origin_->scheme != "https"))) {
      own_origin_.reset();
      return std::unexpected("unsupported window URL: " + config.url);
    }
    label_ = config.label;

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    if (!failed) add_bridge(content);
    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_enable_media_stream(settings, TRUE);
    webkit_settings_set_enable_webaudio(settings, TRUE);
    webkit_settings_set_enable_media(settings, TRUE);
    webkit_settings_set_enable_mediasource(settings, TRUE);
    webkit_settings_set_enable_media_capabilities(settings, TRUE);
    webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    enable_feature(settings, "MediaRecorderEnabled");

    // The page is our own program: its audio graphs (the live stream's
    // re-timing graph) must run without waiting for a click, which WebKit's
    // default autoplay policy would require.
    WebKitWebsitePolicies* policies =
        webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr);
    view_ = WEBKIT_WEB_VIEW(g_object_new(
        WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "user-content-manager", content, "settings",
        settings, "website-policies", policies, "is-controlled-by-automation",
        core_.config.automation ? TRUE : FALSE, nullptr));
    g_object_unref(content);
    g_object_unref(settings);
    g_object_unref(policies);

    g_signal_connect(view_, "decide-policy", G_CALLBACK(&GtkBackend::on_decide_policy), this);
    g_signal_connect(view_, "permission-request", G_CALLBACK(&GtkBackend::on_permission), this);
    g_signal_connect(view_, "create", G_CALLBACK(&GtkBackend::on_create), this);
    g_signal_connect(view_, "close", G_CALLBACK(&GtkBackend::on_close), this);
    g_signal_connect(view_, "button-press-event", G_CALLBACK(&GtkBackend::on_button_press), this);
    g_signal_connect(view_, "load-changed", G_CALLBACK(&GtkBackend::on_page_replaced), this);
    g_signal_connect(view_, "web-process-terminated", G_CALLBACK(&GtkBackend::on_page_lost), this);
    if (g_getenv("NORVANE_STARTUP_TRACE") != nullptr) {
      g_signal_connect(view_, "load-changed", G_CALLBACK(&GtkBackend::on_load_changed), this);
    }

    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window_), config.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window_), config.width, config.height);
    if (config.min_width > 0 || config.min_height > 0) {
      GdkGeometry hints{};
      hints.min_width = config.min_width;
      hints.min_height = config.min_height;
      gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &hints, GDK_HINT_MIN_SIZE);
    }
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    g_signal_connect(window_, "destroy", G_CALLBACK(&GtkBackend::on_destroy), this);
    g_signal_connect(window_, "delete-event", G_CALLBACK(&GtkBackend::on_delete), this);
    if (failed) {
      webkit_web_view_load_html(view_, config.failure_html.c_str(), nullptr);
    } else {
      webkit_web_view_load_uri(view_, config.url.c_str());
    }
    gtk_widget_show_all(window_);
    return {};
  }

  void post(std::function<void()> task) override {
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
    post([] { gtk_main_quit(); });
  }

  std::expected<int, std::string> run(const std::shared_ptr<AppCore>& self) {
    self_ = self;
    g_idle_add(
        [](gpointer data) -> gboolean {
          auto* backend = static_cast<GtkBackend*>(data);
          if (backend->core_.setup) {
            SetupHook hook = std::move(backend->core_.setup);
            backend->core_.setup = nullptr;
            if (auto ok = hook(AppHandle(backend->self_.lock())); !ok) {
              backend->setup_error_ = ok.error();
              gtk_main_quit();
            }
          }
          return G_SOURCE_REMOVE;
        },
        this);
    gtk_main();
    if (setup_error_) return std::unexpected("Failed to setup app: " + *setup_error_);
    return exit_code_;
  }

 private:
  static void enable_feature(WebKitSettings* settings, const char* identifier) {
    WebKitFeatureList* features = webkit_settings_get_all_features();
    for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
      WebKitFeature* feature = webkit_feature_list_get(features, i);
      if (g_strcmp0(webkit_feature_get_identifier(feature), identifier) == 0) {
        webkit_settings_set_feature_enabled(settings, feature, TRUE);
      }
    }
    webkit_feature_list_unref(features);
  }

  // The bridge object, the page scripts and the message handler, for pages of
  // our own origin only.
  void add_bridge(WebKitUserContentManager* content) {
    const std::string origin =
        own_origin_->scheme + "://" + own_origin_->host + ":" + std::to_string(own_origin_->port);
    const std::string script = bridge_script(token_, origin);
    // Every top frame gets the script; it defines the bridge only on our own
    // origin, and the host checks the origin and the token again per call.
    WebKitUserScript* user_script =
        webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, user_script);
    webkit_user_script_unref(user_script);
    // WebKit's URL patterns carry no port: the host name is as narrow as they go.
    const std::string own_pages = own_origin_->scheme + "://" + own_origin_->host + "/*";
    const gchar* const own_only[] = {own_pages.c_str(), nullptr};
    for (const std::string& page_script : core_.config.page_scripts) {
      WebKitUserScript* extra =
          webkit_user_script_new(page_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                 WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, own_only, nullptr);
      webkit_user_content_manager_add_script(content, extra);
      webkit_user_script_unref(extra);
    }
    const std::string handler_name(kBridgeHandlerName);
    webkit_user_content_manager_register_script_message_handler_with_reply(
        content, handler_name.c_str(), nullptr);
    const std::string signal = "script-message-with-reply-received::" + handler_name;
    g_signal_connect(content, signal.c_str(), G_CALLBACK(&GtkBackend::on_message), this);
  }

  bool showing_own_origin() const {
    if (view_ == nullptr || !own_origin_) return false;
    const char* uri = webkit_web_view_get_uri(view_);
    return uri != nullptr && has_origin(uri, *own_origin_);
  }

  // Main-frame and sub-frame navigations stay on our own origin; links meant
  // for elsewhere go through the opener service. New windows are never made.
  bool navigation_allowed(const char* uri) const {
    if (uri == nullptr) return false;
    const std::string_view target(uri);
    if (target == "about:blank" || target == "about:srcdoc") return true;
    if (!own_origin_) return false;
    if (has_origin(target, *own_origin_)) return true;
    // Object URLs made by our own page (downloads of generated files).
    if (target.starts_with("blob:")) return has_origin(target.substr(5), *own_origin_);
    return false;
  }

  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer data) {
    auto* self = static_cast<GtkBackend*>(data);
    switch (type) {
      case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
        WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
            WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        if (self->navigation_allowed(uri)) {
          webkit_policy_decision_use(decision);
        } else {
          std::fprintf(stderr, "Norvane: navigation refused: %s\n", uri ? uri : "(none)");
          webkit_policy_decision_ignore(decision);
        }
        return TRUE;
      }
      case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
        webkit_policy_decision_ignore(decision);
        return TRUE;
      case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
        auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
        // Whatever the view cannot show is saved to the download directory.
        if (!webkit_response_policy_decision_is_mime_type_supported(response)) {
          webkit_policy_decision_download(decision);
          return TRUE;
        }
        return FALSE;
      }
      default:
        return FALSE;
    }
  }

  // Downloads go to the user's download folder under the suggested name. The
  // web view's own choice would fail when that file already exists (a
  // recording downloaded twice): the new one gets a number instead.
  static void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
    g_signal_connect(download, "decide-destination", G_CALLBACK(&GtkBackend::on_decide_destination),
                     nullptr);
  }

  static gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer) {
    const char* dir = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
    if (dir == nullptr) dir = g_get_home_dir();
    std::string name = suggested != nullptr ? suggested : "";
    for (char& c : name) {
      if (c == '/') c = '_';
    }
    if (name.empty() || name == "." || name == "..") name = "download";
    const auto dot = name.rfind('.');
    const bool has_extension = dot != std::string::npos && dot > 0;
    const std::string stem = has_extension ? name.substr(0, dot) : name;
    const std::string extension = has_extension ? name.substr(dot) : "";
    std::string path = std::string(dir) + "/" + name;
    for (int n = 1; g_file_test(path.c_str(), G_FILE_TEST_EXISTS) && n < 10000; ++n) {
      path = std::string(dir) + "/" + stem + " (" + std::to_string(n) + ")" + extension;
    }
    gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    if (uri == nullptr) return FALSE;
    webkit_download_set_destination(download, uri);
    g_free(uri);
    return TRUE;
  }

  static gboolean on_permission(WebKitWebView*, WebKitPermissionRequest* request, gpointer data) {
    auto* self = static_cast<GtkBackend*>(data);
    bool grant = false;
    if (self->showing_own_origin()) {
      if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
        auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
        grant = webkit_user_media_permission_is_for_audio_device(media) &&
                !webkit_user_media_permission_is_for_video_device(media) &&
                !webkit_user_media_permission_is_for_display_device(media);
      } else if (WEBKIT_IS_DEVICE_INFO_PERMISSION_REQUEST(request) ||
                 WEBKIT_IS_CLIPBOARD_PERMISSION_REQUEST(request) ||
                 WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request)) {
        grant = true;
      }
    }
    if (grant) {
      webkit_permission_request_allow(request);
    } else {
      webkit_permission_request_deny(request);
    }
    return TRUE;
  }

  // Start-up measurement: time from the process's start to the first page load.
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
    if (event != WEBKIT_LOAD_FINISHED) return;
    double uptime = 0;
    unsigned long long start_ticks = 0;
    if (FILE* f = std::fopen("/proc/uptime", "r")) {
      if (std::fscanf(f, "%lf", &uptime) != 1) uptime = 0;
      std::fclose(f);
    }
    if (FILE* f = std::fopen("/proc/self/stat", "r")) {
      // Field 22; the command name (field 2) has no spaces for this program.
      if (std::fscanf(f,
                      "%*d %*s %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %*u %*u %*d %*d %*d "
                      "%*d %*d %*d %llu",
                      &start_ticks) != 1) {
        start_ticks = 0;
      }
      std::fclose(f);
    }
    const double started =
        static_cast<double>(start_ticks) / static_cast<double>(sysconf(_SC_CLK_TCK));
    std::fprintf(stderr, "Norvane: page loaded %.0f ms after process start: %s\n",
                 (uptime - started) * 1000.0, webkit_web_view_get_uri(view));
  }

  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

  static void on_close(WebKitWebView*, gpointer data) {
    auto* self = static_cast<GtkBackend*>(data);
    if (self->window_ != nullptr) gtk_widget_destroy(self->window_);
  }

  // The close button (or the window manager) asks to close. While the page
  // has something to save it decides, and answers with "window.close".
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    auto* self = static_cast<GtkBackend*>(data);
    const std::string& event = self->core_.close_request_event;
    if (self->close_confirmed_ || event.empty() || !self->core_.close_guard) return FALSE;
    std::shared_ptr<AppCore> core = self->self_.lock();
    if (!core || !self->page_listens_.contains(event) || !self->showing_own_origin()) return FALSE;
    if (!self->core_.close_guard(AppHandle(core))) return FALSE;
    self->deliver_event(event, nlohmann::json());
    return TRUE;
  }

  // A new document (or none, when the web process died) has not subscribed
  // to anything yet: a close request must not wait for a page that is gone.
  static void on_page_replaced(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    if (event == WEBKIT_LOAD_COMMITTED) static_cast<GtkBackend*>(data)->page_listens_.clear();
  }

  static void on_page_lost(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
    static_cast<GtkBackend*>(data)->page_listens_.clear();
  }

  static void on_destroy(GtkWidget*, gpointer data) {
    auto* self = static_cast<GtkBackend*>(data);
    self->window_ = nullptr;
    self->view_ = nullptr;
    gtk_main_quit();
  }

  static gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer data) {
    auto* self = static_cast<GtkBackend*>(data);
    self->last_press_ = Press{static_cast<int>(event->button), static_cast<int>(event->x_root),
                              static_cast<int>(event->y_root), event->time};
    return FALSE;
  }

  static WebKitWebView* on_create_automation_view(WebKitAutomationSession*, gpointer data) {
    auto* self = static_cast<GtkBackend*>(data);
    // A driver can ask before the setup hook has created the window (a slow
    // start): let the loop run until it exists rather than refuse the session.
    const gint64 deadline = g_get_monotonic_time() + 30 * G_USEC_PER_SEC;
    while (self->view_ == nullptr && g_get_monotonic_time() < deadline) {
      if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(5000);
    }
    return self->view_;
  }

  static void on_automation(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
    auto* self = static_cast<GtkBackend*>(data);
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, self->core_.config.product_name.c_str());
    webkit_application_info_set_version(info, 0, 1, 7);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(&GtkBackend::on_create_automation_view),
                     self);
  }

  static gboolean on_message(WebKitUserContentManager*, JSCValue* value,
                             WebKitScriptMessageReply* reply, gpointer data) {
    auto* self = static_cast<GtkBackend*>(data);
    self->handle_message(value, reply);
    return TRUE;
  }

  void handle_message(JSCValue* value, WebKitScriptMessageReply* reply) {
    auto answer = [&](const CommandResult& result) {
      const std::string text = reply_text(result);
      JSCValue* js = jsc_value_new_string(jsc_value_get_context(value), text.c_str());
      webkit_script_message_reply_return_value(reply, js);
      g_object_unref(js);
    };
    if (!showing_own_origin() || !jsc_value_is_string(value)) {
      answer(std::unexpected(operation_refused_error("bridge")));
      return;
    }
    char* raw = jsc_value_to_string(value);
    auto message = parse_bridge_message(raw != nullptr ? raw : "", token_);
    g_free(raw);
    if (!message) {
      answer(std::unexpected(message.error() == BridgeRefusal::NotOurs
                                 ? operation_refused_error("bridge")
                                 : std::string("malformed bridge message")));
      return;
    }
    std::shared_ptr<AppCore> core = self_.lock();
    if (!core) {
      answer(std::unexpected(std::string("application is closing")));
      return;
    }
    switch (message->kind) {
      case BridgeMessage::Kind::Invoke:
        answer(core->invoke(message->name, message->args, core));
        break;
      case BridgeMessage::Kind::Emit:
        AppHandle(core).emit(message->event, message->payload);
        answer(nlohmann::json());
        break;
      case BridgeMessage::Kind::Listen:
        page_listens_.insert(message->event);
        answer(nlohmann::json());
        if (core->listen_hook) core->listen_hook(AppHandle(core), message->event);
        break;
    }
  }

  void register_window_operations() {
    auto with_window = [this](auto action) {
      return [this, action](const Invocation&) -> CommandResult {
        if (window_ == nullptr) return std::unexpected(std::string("window not found"));
        return action(GTK_WINDOW(window_));
      };
    };
    CommandTable& ops = core_.operations;
    ops.add("window.start_dragging", with_window([this](GtkWindow* window) -> CommandResult {
              if (!last_press_)
                return std::unexpected(std::string("no pointer press to drag from"));
              gtk_window_begin_move_drag(window, last_press_->button, last_press_->x,
                                         last_press_->y, last_press_->time);
              return nlohmann::json();
            }));
    ops.add("window.minimize", with_window([](GtkWindow* window) -> CommandResult {
              gtk_window_iconify(window);
              return nlohmann::json();
            }));
    ops.add("window.maximize", with_window([](GtkWindow* window) -> CommandResult {
              gtk_window_maximize(window);
              return nlohmann::json();
            }));
    ops.add("window.toggle_maximize", with_window([](GtkWindow* window) -> CommandResult {
              if (gtk_window_is_maximized(window)) {
                gtk_window_unmaximize(window);
              } else {
                gtk_window_maximize(window);
              }
              return nlohmann::json();
            }));
    ops.add("window.is_maximized", with_window([](GtkWindow* window) -> CommandResult {
              return nlohmann::json(gtk_window_is_maximized(window) != FALSE);
            }));
    ops.add("window.close", with_window([this](GtkWindow* window) -> CommandResult {
              // The page's own close is final: not handed back to it.
              close_confirmed_ = true;
              gtk_window_close(window);
              return nlohmann::json();
            }));
    // Host-side only (not in the front end's allow-list): bringing the window
    // forward after a notification click or a second launch.
    ops.add("window.show", with_window([](GtkWindow* window) -> CommandResult {
              gtk_widget_show(GTK_WIDGET(window));
              return nlohmann::json();
            }));
    ops.add("window.unminimize", with_window([](GtkWindow* window) -> CommandResult {
              gtk_window_deiconify(window);
              return nlohmann::json();
            }));
    ops.add("window.set_focus", with_window([](GtkWindow* window) -> CommandResult {
              gtk_window_present(window);
              return nlohmann::json();
            }));
  }

  struct Press {
    int button;
    int x;
    int y;
    guint32 time;
  };

  AppCore& core_;
  std::weak_ptr<AppCore> self_;
  std::string token_;
  std::thread::id main_thread_;
  WebKitWebContext* context_ = nullptr;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  std::string label_;
  std::optional<Origin> own_origin_;
  std::optional<Press> last_press_;
  std::set<std::string> page_listens_;
  bool close_confirmed_ = false;
  std::optional<std::string> setup_error_;
  int exit_code_ = 0;
};

}  // namespace

std::expected<App, std::string> Builder::build() {
  if (!gtk_init_check(nullptr, nullptr)) {
    return std::unexpected(std::string("failed to initialise GTK: no display"));
  }
  std::shared_ptr<AppCore> core = take_core();
  auto backend = std::make_unique<GtkBackend>(*core);
  if (auto ok = backend->init(); !ok) return std::unexpected(ok.error());
  core->backend = std::move(backend);
  const AppHandle handle(core);
  for (auto& service : core->services) {
    if (auto ok = service->init(handle); !ok) return std::unexpected(ok.error());
  }
  return App(core);
}

App::App(std::shared_ptr<AppCore> core) : core_(std::move(core)) {}
App::App(App&&) noexcept = default;
App& App::operator=(App&&) noexcept = default;
App::~App() = default;

std::expected<int, std::string> App::run() {
  return static_cast<GtkBackend&>(*core_->backend).run(core_);
}

AppHandle App::handle() const { return AppHandle(core_); }

}  // namespace norvane::webview
