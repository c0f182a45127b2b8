#include "platform/gtk/gtk_app.hpp"

#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <stdexcept>
#include <thread>

#include "commands/file_commands.hpp"
#include "commands/http_client.hpp"
#include "core/capabilities.hpp"
#include "core/embedded.hpp"
#include "core/identity.hpp"
#include "core/json_text.hpp"
#include "core/now_playing.hpp"
#include "core/schemes.hpp"
#include "platform/gtk/gtk_schemes.hpp"
#include "platform/gtk/native_services.hpp"


namespace sonwick::gtk {
namespace {

constexpr std::string_view kLabelPlaceholder = "\"__SONWICK_WINDOW_LABEL__\"";
constexpr std::string_view kFileBasePlaceholder = "\"__SONWICK_FILE_BASE__\"";
// Threads beyond the main one share this many malloc arenas. The host's
// threads (command workers, the file server's, GLib's and WebKit's own)
// mostly sleep; an arena each would keep their freed memory apart.
constexpr int kMallocArenas = 2;
// Start-up frees much of what it built (the toolkit's set-up, the embedded
// documents served, the first answers); the allocator keeps it until asked.
// Asked once the window has had time to start its page.
constexpr guint kStartTrimSeconds = 10;

// What the web process may hold before it frees its caches: a third of it
// (conservative) and half of it (strict), checked every 30 s.
constexpr guint kWebMemoryLimitMegabytes = 512;

struct PressureSettings {
  guint limit_megabytes;
  double conservative;
  double strict;
  double poll_seconds;
};

// WebKit's own default thresholds are fractions of the limit; 0 keeps them.
PressureSettings web_pressure_settings() {
  PressureSettings settings{kWebMemoryLimitMegabytes, 0, 0, 0};
#ifdef SONWICK_TEST_HOOKS
  // Benchmarks try other settings in the test build only:
  // "limit MB, conservative fraction, strict fraction, poll seconds".
  if (const char* text = g_getenv("SONWICK_TEST_WEB_PRESSURE"); text && *text) {
    std::sscanf(text, "%u,%lf,%lf,%lf", &settings.limit_megabytes, &settings.conservative, &settings.strict,
                &settings.poll_seconds);
  }
#endif
  return settings;
}

WebKitMemoryPressureSettings* make_pressure_settings(const PressureSettings& wanted) {
  WebKitMemoryPressureSettings* pressure = webkit_memory_pressure_settings_new();
  webkit_memory_pressure_settings_set_memory_limit(pressure, wanted.limit_megabytes);
  if (wanted.strict > 0) webkit_memory_pressure_settings_set_strict_threshold(pressure, wanted.strict);
  if (wanted.conservative > 0) webkit_memory_pressure_settings_set_conservative_threshold(pressure, wanted.conservative);
  if (wanted.poll_seconds > 0) webkit_memory_pressure_settings_set_poll_interval(pressure, wanted.poll_seconds);
  return pressure;
}

#ifdef SONWICK_TEST_HOOKS
// Test automation only, and only in the test build of the host (never in
// the shipped executable): a script injected into every document after the
// bridge, with the documents' console written to standard output.
constexpr const char* kTestScriptVariable = "SONWICK_TEST_SCRIPT";

std::string read_text_file(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error(std::string("cannot read ") + path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Benchmarks only (SONWICK_BENCH_HEARTBEAT set): a 10 ms GLib timeout on the
// main loop; every second it writes the longest gap it saw in that second as
// "SONWICK-HEARTBEAT {ms}" to standard error.
void start_heartbeat() {
  static gint64 last = 0;
  static gint64 longest = 0;
  static gint64 reported = 0;
  last = reported = g_get_monotonic_time();
  g_timeout_add(10, [](gpointer) -> gboolean {
    const gint64 now = g_get_monotonic_time();
    longest = std::max(longest, now - last);
    last = now;
    if (now - reported >= G_USEC_PER_SEC) {
      std::cerr << "SONWICK-HEARTBEAT " << longest / 1000 << std::endl;
      longest = 0;
      reported = now;
    }
    return G_SOURCE_CONTINUE;
  }, nullptr);
}
#endif

// True when the machine has a GPU render node.
bool has_gpu() {
  GDir* dir = g_dir_open("/dev/dri", 0, nullptr);
  if (dir == nullptr) return false;
  bool found = false;
  while (const char* name = g_dir_read_name(dir)) {
    if (g_str_has_prefix(name, "renderD")) found = true;
  }
  g_dir_close(dir);
  return found;
}

// Every window's icon, in all embedded sizes.
void set_default_icons() {
  GList* icons = nullptr;
  for (const EmbeddedFile& file : host_icons()) {
    const std::string png = decompress(file);
    GObjectPtr<GdkPixbufLoader> loader(gdk_pixbuf_loader_new());
    if (gdk_pixbuf_loader_write(loader.get(), reinterpret_cast<const guchar*>(png.data()), png.size(), nullptr) &&
        gdk_pixbuf_loader_close(loader.get(), nullptr)) {
      if (GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get())) {
        icons = g_list_append(icons, g_object_ref(pixbuf));
      }
    }
  }
  gtk_window_set_default_icon_list(icons);
  g_list_free_full(icons, g_object_unref);
}

// Runs jobs on the main loop. Never destroyed: a worker that finishes while
// the application is shutting down may still post its answer.
class GtkMainThread final : public MainThread {
 protected:
  void post_impl(std::function<void()> job) override {
    auto* held = new std::function<void()>(std::move(job));
    g_idle_add_full(G_PRIORITY_DEFAULT, [](gpointer data) -> gboolean {
      (*static_cast<std::function<void()>*>(data))();
      return G_SOURCE_REMOVE;
    }, held, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  }
};

MainThread& main_thread() {
  static MainThread* const thread = new GtkMainThread;
  return *thread;
}

std::string data_directory(const char* base) {
  GCharPtr path(g_build_filename(base, std::string(kBundleIdentifier).c_str(), nullptr));
  return path.get();
}

}  // namespace

GtkApp::GtkApp() = default;

GtkApp::~GtkApp() {
  quitting_ = true;
  // Destroying a window reports back through events_; keep the list intact
  // while that happens.
  std::vector<std::unique_ptr<GtkHostWindow>> windows = std::move(windows_);
  windows.clear();
  // Answers waiting for a cloud song's bytes end now, so the file server
  // that sends them stops at once.
  if (cloud_streams_) cloud_streams_->stop();
}

void GtkApp::start() {
  g_set_prgname(std::string(kBundleIdentifier).c_str());
  g_set_application_name(std::string(kProductName).c_str());
  // Both parts of the windows' WM_CLASS are the application id, which the
  // launcher entry names as StartupWMClass.
  gdk_set_program_class(std::string(kBundleIdentifier).c_str());
  set_default_icons();

  const EmbeddedFile* bridge = find_file(host_scripts(), "/bridge.js");
  if (bridge == nullptr) throw std::runtime_error("the bridge script is not embedded");
  bridge_script_ = decompress(*bridge);
  if (bridge_script_.find(kLabelPlaceholder) == std::string::npos ||
      bridge_script_.find(kFileBasePlaceholder) == std::string::npos ||
      bridge_script_.find(kSealPlaceholder) == std::string::npos) {
    throw std::runtime_error("the bridge script lacks its placeholders");
  }
  if (find_file(ui_documents(), "/index.html") == nullptr) {
    throw std::runtime_error("the UI documents are not embedded (no /index.html)");
  }
#ifdef SONWICK_TEST_HOOKS
  if (const char* test_script = g_getenv(kTestScriptVariable); test_script && *test_script) {
    test_script_ = read_text_file(test_script);
  }
  if (g_getenv("SONWICK_BENCH_HEARTBEAT")) start_heartbeat();
  // An https service with a certificate of the test's own authority: the
  // host's client trusts that authority alone, the web view that server.
  if (const char* authorities = g_getenv("SONWICK_TEST_CA_FILE"); authorities && *authorities) {
    if (!trust_only_authorities_in(authorities)) g_warning("cannot read the test authorities in %s", authorities);
  }
  const char* test_server_certificate = g_getenv("SONWICK_TEST_SERVER_CERT");
#endif
  view_options_.console_to_stdout = !test_script_.empty();
  view_options_.hardware_acceleration = has_gpu();

  // Local storage and IndexedDB live under the user's data directory, per
  // application identity, and survive restarts.
  const std::string data_dir = data_directory(g_get_user_data_dir());
  const std::string cache_dir = data_directory(g_get_user_cache_dir());
  data_manager_.reset(WEBKIT_WEBSITE_DATA_MANAGER(
      g_object_new(WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory", data_dir.c_str(), "base-cache-directory",
                   cache_dir.c_str(), nullptr)));
  // The web process frees its caches (and collects its garbage) once it holds
  // more than a third of this, instead of a third of the machine's memory.
  const PressureSettings wanted = web_pressure_settings();
#ifdef SONWICK_TEST_HOOKS
  // The network process's settings, likewise (before it starts).
  if (g_getenv("SONWICK_TEST_NETWORK_PRESSURE")) {
    WebKitMemoryPressureSettings* network = make_pressure_settings(wanted);
    webkit_website_data_manager_set_memory_pressure_settings(network);
    webkit_memory_pressure_settings_free(network);
  }
#endif
  WebKitMemoryPressureSettings* pressure = make_pressure_settings(wanted);
  context_.reset(WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager",
                                                 data_manager_.get(), "memory-pressure-settings", pressure, nullptr)));
  webkit_memory_pressure_settings_free(pressure);
  // One local page that talks to its service with fetch: no page or
  // resource caches worth their memory.
  webkit_web_context_set_cache_model(context_.get(), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  register_schemes(context_.get());
#ifdef SONWICK_TEST_HOOKS
  if (test_server_certificate && *test_server_certificate) {
    GError* failure = nullptr;
    GTlsCertificate* certificate = g_tls_certificate_new_from_file(test_server_certificate, &failure);
    if (certificate) {
      webkit_web_context_allow_tls_certificate_for_host(context_.get(), certificate, "127.0.0.1");
      g_object_unref(certificate);
    } else {
      g_warning("cannot read the test server certificate: %s", failure->message);
      g_clear_error(&failure);
    }
  }
#endif

  dialogs_ = make_dialogs();
  opener_ = make_opener();
  services_ = std::make_unique<Services>(Services{*dialogs_, *opener_, *this});
  media_controls_ = std::make_unique<MprisPlayer>(MprisPlayer::Handlers{
      [this] { present_main(); },
      [this](const Json& request) { bridge_->emit(kMediaControlEvent, request, std::nullopt, std::string("main")); },
  });
  media_controls_->start();
  tray_ = std::make_unique<TrayIcon>(TrayIcon::Handlers{
      [this] { present_main(); },
      [this] { quit(); },
      [this](const Json& request) { bridge_->emit(kMediaControlEvent, request, std::nullopt, std::string("main")); },
  });
  tray_->start();

  std::vector<CommandSpec> commands = app_commands();
  for (CommandSpec& spec : file_commands()) commands.push_back(std::move(spec));
  cloud_streams_ = std::make_shared<CloudStreams>(shared_http_client(), std::filesystem::path(cache_dir) / "audio");
  for (CommandSpec& spec : cloud_stream_commands(cloud_streams_, [this] { return file_server_->base(); })) {
    commands.push_back(std::move(spec));
  }
  // Whether the desktop shows the tray item: the close button may then hide the window to it.
  commands.push_back({"tray_available", CommandThread::main, [this](const Args&, Services&) {
                        return command_ok(tray_ != nullptr && tray_->shown());
                      }});
  // What the main window plays, for the desktop's media controls.
  commands.push_back({"update_media_controls", CommandThread::main, [this](const Args& args, Services&) {
                        const NowPlaying now = now_playing_from(args);
                        media_controls_->update(now);
                        tray_->update(now);
                        return command_ok(nullptr);
                      }});
  const std::size_t workers = std::max(4u, std::thread::hardware_concurrency());
  dispatcher_ = std::make_unique<Dispatcher>(std::move(commands), *services_, main_thread(), workers);
  bridge_ = std::make_unique<Bridge>(*dispatcher_, *this);
  // Local files and the binary byte path, served from threads of their own.
  FileServerOptions file_server_options;
  // Song uploads stream their audio from disk on the file server's thread.
  file_server_options.body_commands.insert("upload_local_song");
  // A folder's scan answers megabytes of JSON, which the page fetches and
  // parses in a worker rather than taking through the script-message bridge.
  file_server_options.body_commands.insert("scan_audio_directory");
  file_server_options.streams = [streams = cloud_streams_](std::string_view handle, const std::string* range) {
    return streams->serve(handle, range);
  };
  file_server_ = std::make_unique<FileServer>(
      std::move(file_server_options), [dispatcher = dispatcher_.get()](const std::string& name, Json args,
                                                            std::vector<std::uint8_t> body) {
        return dispatcher->run_with_body(name, std::move(args), std::move(body));
      });
  file_server_->start();

  events_.message = [this](const std::string& label, const std::string& message,
                           std::function<void(std::string)> reply) {
    GtkHostWindow* window = find(label);
    const Caller caller{label, window ? window->document_url() : "", window ? window->document_seal() : ""};
    if (talking_.insert(label).second) g_debug("window `%s`: its document %s talks to the host", label.c_str(), caller.url.c_str());
    bridge_->handle(message, caller, std::move(reply));
  };
  events_.close_requested = [this](const std::string& label) {
    GtkHostWindow* window = find(label);
    if (quitting_ || window == nullptr || !is_embedded_document_url(window->document_url()) ||
        !bridge_->listens(label, kCloseRequestedEvent)) {
      return false;
    }
    bridge_->emit(kCloseRequestedEvent, nullptr, std::nullopt, label);
    return true;
  };
  events_.focus_changed = [this](const std::string& label, bool focused) {
    bridge_->emit(kFocusChangedEvent, focused, std::nullopt, label);
  };
  events_.document_changed = [this](const std::string& label) {
    talking_.erase(label);
    bridge_->forget_document(label);
  };
  events_.destroyed = [this](const std::string& label) {
    if (quitting_) return;
    auto it = std::find_if(windows_.begin(), windows_.end(), [&](const auto& w) { return w->label() == label; });
    if (it != windows_.end()) {
      // Deleted after the destroy signal has finished with it.
      GtkHostWindow* window = it->release();
      windows_.erase(it);
      g_idle_add_full(G_PRIORITY_HIGH, [](gpointer data) -> gboolean {
        delete static_cast<GtkHostWindow*>(data);
        return G_SOURCE_REMOVE;
      }, window, nullptr);
    }
    if (windows_.empty()) quit();
  };
  events_.quit_shortcut = [this] { quit(); };
  events_.files_dropped = [this](const std::string& label, const std::vector<std::string>& paths) {
    Json list = Json::array();
    for (const std::string& path : paths) list.push_back(lossy_utf8_text(path));
    bridge_->emit(kFilesDroppedEvent, list, std::nullopt, label);
  };
  events_.open_external = [](const std::string& uri) {
    g_app_info_launch_default_for_uri_async(uri.c_str(), nullptr, nullptr, +[](GObject*, GAsyncResult* result, gpointer) {
      GError* raw = nullptr;
      if (!g_app_info_launch_default_for_uri_finish(result, &raw)) {
        GErrorPtr error(raw);
        std::cerr << "sonwick: cannot open a link in the browser: " << (error ? error->message : "unknown error") << std::endl;
      }
    }, nullptr);
  };

  g_timeout_add_seconds_full(G_PRIORITY_LOW, kStartTrimSeconds, [](gpointer) -> gboolean {
    malloc_trim(0);
    return G_SOURCE_REMOVE;
  }, nullptr, nullptr);

  WindowSettings main = main_window_settings();
  GCharPtr geometry_file(g_build_filename(data_directory(g_get_user_config_dir()).c_str(), "window.json", nullptr));
  main.geometry_file = geometry_file.get();
  open_window(main);
}

std::vector<std::string> GtkApp::scripts_for(const std::string& label) const {
  std::string bridge = bridge_script_;
  bridge.replace(bridge.find(kLabelPlaceholder), kLabelPlaceholder.size(), Json(label).dump());
  bridge.replace(bridge.find(kFileBasePlaceholder), kFileBasePlaceholder.size(), Json(file_server_->base()).dump());
  std::vector<std::string> scripts{std::move(bridge)};
  if (!test_script_.empty()) scripts.push_back(test_script_);
  return scripts;
}

void GtkApp::open_window(const WindowSettings& settings) {
  // Windows opened beside the main one share its web process: the documents
  // are the app's own and share its storage anyway, and a process of their
  // own would cost about as much memory as the main window's.
  GtkHostWindow* main = find(kMainWindowLabel);
  WebKitWebView* related = (main && settings.label != kMainWindowLabel) ? main->web_view() : nullptr;
  auto window = std::make_unique<GtkHostWindow>(context_.get(), related, settings, scripts_for(settings.label),
                                                view_options_, events_);
  windows_.push_back(std::move(window));
}

void GtkApp::present_main() {
  GtkHostWindow* window = find("main");
  if (window == nullptr) return;
  const Args none(Json::object());
  window->operate("window:unminimize", none);
  window->operate("window:show", none);
  window->operate("window:set_focus", none);
}

int GtkApp::exec() {
  if (!quitting_) {
    running_ = true;
    gtk_main();
    running_ = false;
  }
  return 0;
}

void GtkApp::quit_impl() {
  if (quitting_) return;
  quitting_ = true;
  if (running_) quit_after_storage();
}

// Local storage and IndexedDB are written by WebKit's network process: a
// page's last writes travel there from the web process while the command
// to quit travels here. Asking that process for the stored records goes
// through its storage queue, behind the writes it has received, so the
// event loop ends once they are taken (or after kQuitStorageLimitMs at the
// latest). The network process commits what it holds to disk when this
// process goes.
void GtkApp::quit_after_storage() {
  constexpr guint kQuitStorageLimitMs = 2000;
  // Ends the loop on the first of the fetch's answer and the time limit; the last of them frees it.
  struct StorageQuit {
    bool done = false;
    int holders = 2;
    guint timer = 0;
    static void settle(StorageQuit* quit) {
      if (!quit->done) {
        quit->done = true;
        gtk_main_quit();
      }
      if (--quit->holders == 0) delete quit;
    }
  };
  auto* quit = new StorageQuit;
  quit->timer = g_timeout_add(kQuitStorageLimitMs, [](gpointer data) -> gboolean {
    auto* state = static_cast<StorageQuit*>(data);
    state->timer = 0;
    StorageQuit::settle(state);
    return G_SOURCE_REMOVE;
  }, quit);
  const auto types =
      static_cast<WebKitWebsiteDataTypes>(WEBKIT_WEBSITE_DATA_LOCAL_STORAGE | WEBKIT_WEBSITE_DATA_INDEXEDDB_DATABASES);
  webkit_website_data_manager_fetch(
      data_manager_.get(), types, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        GList* records = webkit_website_data_manager_fetch_finish(WEBKIT_WEBSITE_DATA_MANAGER(source), result, nullptr);
        g_list_free_full(records, reinterpret_cast<GDestroyNotify>(webkit_website_data_unref));
        auto* state = static_cast<StorageQuit*>(data);
        if (state->timer != 0) {
          g_source_remove(state->timer);
          state->timer = 0;
          state->holders -= 1;
        }
        StorageQuit::settle(state);
      },
      quit);
}

GtkHostWindow* GtkApp::find(std::string_view label) const {
  for (const auto& window : windows_) {
    if (window->label() == label) return window.get();
  }
  return nullptr;
}

std::vector<std::string> GtkApp::labels_impl() const {
  std::vector<std::string> labels;
  for (const auto& window : windows_) labels.push_back(window->label());
  return labels;
}

CommandResult GtkApp::operate_impl(const std::string& operation, const std::string& caller, const Args& args) {
  if (operation == "window:create" || operation == "webview:create") {
    auto settings = window_settings_from(args);
    if (auto* refusal = std::get_if<std::string>(&settings)) return command_fail(*refusal);
    const WindowSettings& wanted = std::get<WindowSettings>(settings);
    if (find(wanted.label)) return command_fail("a window with label `" + wanted.label + "` already exists");
    open_window(wanted);
    return command_ok(nullptr);
  }
  if (operation == "window:get_all_windows" || operation == "webview:get_all_webviews") {
    return command_ok(labels());
  }
  if (operation == "window:cursor_position") return command_ok(cursor_position());
  if (operation == "window:primary_monitor") return command_ok(primary_monitor());
  if (operation == "window:available_monitors") return command_ok(all_monitors());
  if (operation == "window:monitor_from_point") {
    const Json& raw = args.raw();
    if (!raw.contains("x") || !raw["x"].is_number()) throw InvalidArgs("x", "invalid type: expected a number");
    if (!raw.contains("y") || !raw["y"].is_number()) throw InvalidArgs("y", "invalid type: expected a number");
    return command_ok(monitor_at(raw["x"].get<int>(), raw["y"].get<int>()));
  }

  std::string label = caller;
  if (auto it = args.raw().find("label"); it != args.raw().end() && it->is_string()) label = it->get<std::string>();
  GtkHostWindow* window = find(label);
  if (window == nullptr) return command_fail("window not found: `" + label + "`");
  return window->operate(operation, args);
}

int run() {
  // Before any thread starts.
  mallopt(M_ARENA_MAX, kMallocArenas);
  if (!gtk_init_check(nullptr, nullptr)) {
    std::cerr << "sonwick: cannot start: no display available (GTK could not be initialised)\n";
    return 101;
  }
  // One instance per user: a second start asks the running one to bring its
  // window to the front and ends. Without a session bus every start runs
  // on its own.
  GObjectPtr<GApplication> instance(
      g_application_new(std::string(kBundleIdentifier).c_str(), G_APPLICATION_DEFAULT_FLAGS));
  GError* raw_error = nullptr;
  if (!g_application_register(instance.get(), nullptr, &raw_error)) {
    GErrorPtr error(raw_error);
    std::cerr << "sonwick: running without single-instance check: " << (error ? error->message : "unknown error")
              << "\n";
  } else if (g_application_get_is_remote(instance.get())) {
    g_application_activate(instance.get());
    // The activation is sent by the bus connection's own thread; it must
    // leave before this process ends, or the running window never hears it.
    if (GDBusConnection* bus = g_application_get_dbus_connection(instance.get())) {
      g_dbus_connection_flush_sync(bus, nullptr, nullptr);
    }
    std::cerr << "sonwick: already running; its window was brought to the front\n";
    return 0;
  }
  try {
    GtkApp app;
    app.start();
    g_signal_connect(instance.get(), "activate", G_CALLBACK(+[](GApplication*, gpointer data) {
                       static_cast<GtkApp*>(data)->present_main();
                     }), &app);
    // The primary instance answers activations through its main loop.
    g_application_hold(instance.get());
    const int status = app.exec();
    g_application_release(instance.get());
    g_signal_handlers_disconnect_by_data(instance.get(), &app);
    return status;
  } catch (const std::exception& error) {
    std::cerr << "sonwick: cannot start: " << error.what() << "\n";
    return 101;
  }
}

}  // namespace sonwick::gtk
