/*
 * Runs one top-level GTK window around one WebKit view: it builds both from the settings, reports
 * page messages and window signals through the WindowEvents callbacks, and carries out window
 * operations by name. Signal handlers are static functions that get the object back from their
 * data pointer. The window manager's last reported state is cached in state_, which the geometry
 * record and the maximize and state queries read. Each document is tied to a seal, which is
 * written into the injected scripts and becomes current when the document commits. Teardown goes
 * through GTK's "destroy" signal, whose handler saves the geometry and tells the listeners last,
 * because they may delete the object.
 */
#include "platform/gtk/gtk_window.hpp"

#include <malloc.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>

#include "core/bridge.hpp"
#include "core/capabilities.hpp"
#include "core/file_address.hpp"
#include "core/schemes.hpp"

namespace sonwick::gtk {
namespace {

// The constructor's signal name ends in the same word as its detail. Changing one without the
// other leaves page messages undelivered.
constexpr const char* kMessageHandler = "sonwick";

// A page whose process keeps ending is not reloaded more often than this.
constexpr std::size_t kMaxReloads = 3;
// In microseconds, to compare with g_get_monotonic_time: 60 * 1,000,000 is 60,000,000.
constexpr gint64 kReloadWindowUs = 60 * G_USEC_PER_SEC;

// There is no default label, so a compiler that checks enum switches can point out a newly added
// reason. A value outside the three cases still gets the last return.
const char* termination_reason(WebKitWebProcessTerminationReason reason) {
  switch (reason) {
    case WEBKIT_WEB_PROCESS_CRASHED:
      return "crashed";
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
      return "exceeded memory limit";
    case WEBKIT_WEB_PROCESS_TERMINATED_BY_API:
      return "terminated by API";
  }
  return "unknown reason";
}

// Neither helper converts units: callers multiply by the scale factor first, so what reaches the
// page is in physical pixels.
Json point(int x, int y) { return Json{{"x", x}, {"y", y}}; }
Json extent(int width, int height) { return Json{{"width", width}, {"height", height}}; }

// A missing key and a wrong type raise the same error, and there is no coercion: 1 or "true" is
// refused. The throw leaves operate before the window is touched.
bool flag_value(const Args& args) {
  const Json& raw = args.raw();
  auto it = raw.find("value");
  if (it == raw.end() || !it->is_boolean()) throw InvalidArgs("value", "invalid type: expected a boolean");
  return it->get<bool>();
}

// Integers and fractions both pass and come back as a double, so 3 and 3.5 are accepted while the
// string "3" is not. Callers do the rounding.
double number(const Args& args, const char* key) {
  const Json& raw = args.raw();
  auto it = raw.find(key);
  if (it == raw.end()) throw InvalidArgs(key, std::string("missing required key ") + key);
  if (!it->is_number()) throw InvalidArgs(key, "invalid type: expected a number");
  return it->get<double>();
}

// "logical" (the default) or "physical".
bool is_physical(const Args& args) {
  // Unlike the two readers above, this one does not throw: a missing, non-string or unknown unit
  // counts as logical.
  const Json& raw = args.raw();
  auto it = raw.find("unit");
  return it != raw.end() && it->is_string() && it->get<std::string>() == "physical";
}

GdkDisplay* display() { return gdk_display_get_default(); }

}  // namespace

// GDK reports logical pixels, so every coordinate is multiplied by the monitor's own scale: at
// scale 2 a monitor at x 1920 with width 1920 is recorded at 3840 with width 3840. A null monitor
// becomes JSON null, which lets callers pass on a failed lookup unchecked.
Json monitor_record(GdkMonitor* monitor) {
  if (monitor == nullptr) return nullptr;
  const int scale = gdk_monitor_get_scale_factor(monitor);
  GdkRectangle geometry;
  GdkRectangle work_area;
  gdk_monitor_get_geometry(monitor, &geometry);
  gdk_monitor_get_workarea(monitor, &work_area);
  const char* model = gdk_monitor_get_model(monitor);
  Json record = Json::object();
  // GDK may know no model name. The null pointer has to become a JSON null here, since building a
  // string from it is undefined.
  record["name"] = model ? Json(model) : Json(nullptr);
  record["position"] = point(geometry.x * scale, geometry.y * scale);
  record["size"] = extent(geometry.width * scale, geometry.height * scale);
  record["workArea"] = Json{{"position", point(work_area.x * scale, work_area.y * scale)},
                            {"size", extent(work_area.width * scale, work_area.height * scale)}};
  record["scaleFactor"] = scale;
  return record;
}

// In GDK's index order. With no monitors the answer is an empty array, not null.
Json all_monitors() {
  Json list = Json::array();
  const int count = gdk_display_get_n_monitors(display());
  for (int i = 0; i < count; ++i) list.push_back(monitor_record(gdk_display_get_monitor(display(), i)));
  return list;
}

Json primary_monitor() {
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display());
  // A display need not have a primary monitor configured, so the first one stands in. With no
  // monitors at all the pointer stays null and so does the record.
  if (monitor == nullptr && gdk_display_get_n_monitors(display()) > 0) monitor = gdk_display_get_monitor(display(), 0);
  return monitor_record(monitor);
}

Json monitor_at(int x, int y) {
  // Physical pixels in; GDK works in logical ones.
  GdkMonitor* first = gdk_display_get_n_monitors(display()) > 0 ? gdk_display_get_monitor(display(), 0) : nullptr;
  // The first monitor's scale is the divisor for the whole desktop: at scale 2 the point 3000,
  // 1000 is looked up as 1500, 500. The fallback of 1 keeps the division valid when there are no
  // monitors.
  const int scale = first ? gdk_monitor_get_scale_factor(first) : 1;
  return monitor_record(gdk_display_get_monitor_at_point(display(), x / scale, y / scale));
}

// Throws when there is no seat or pointer, rather than answering a made-up 0, 0. The logical
// position is scaled by the monitor under the pointer, or by 1 if none is found.
Json cursor_position() {
  GdkSeat* seat = gdk_display_get_default_seat(display());
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (pointer == nullptr) throw std::runtime_error("no pointer device");
  int x = 0;
  int y = 0;
  GdkScreen* screen = nullptr;
  gdk_device_get_position(pointer, &screen, &x, &y);
  GdkMonitor* monitor = gdk_display_get_monitor_at_point(display(), x, y);
  const int scale = monitor ? gdk_monitor_get_scale_factor(monitor) : 1;
  return point(x * scale, y * scale);
}

GtkHostWindow::GtkHostWindow(WebKitWebContext* context, WebKitWebView* related, const WindowSettings& settings,
                             const std::vector<std::string>& scripts, const ViewOptions& options, WindowEvents& events)
    : label_(settings.label), events_(events), start_url_(settings.url) {
  content_manager_.reset(webkit_user_content_manager_new());
  // Kept with their placeholders, because every new seal means injecting them again.
  // inject_scripts reads both this list and injected_seal_, so both are set before the call.
  scripts_ = scripts;
  injected_seal_ = new_file_token();
  inject_scripts();
  // Connected before the handler is registered, so a message cannot arrive while nothing listens.
  g_signal_connect(content_manager_.get(), "script-message-with-reply-received::sonwick", G_CALLBACK(on_message),
                   this);
  webkit_user_content_manager_register_script_message_handler_with_reply(content_manager_.get(), kMessageHandler,
                                                                         nullptr);

  window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(window_, settings.title.c_str());
  gtk_window_set_default_size(window_, settings.width, settings.height);
  gtk_window_set_resizable(window_, settings.resizable);
  gtk_window_set_decorated(window_, settings.decorations);
  gtk_window_set_keep_above(window_, settings.always_on_top);
  gtk_window_set_skip_taskbar_hint(window_, settings.skip_taskbar);
  gtk_window_set_skip_pager_hint(window_, settings.skip_taskbar);
  gtk_window_set_focus_on_map(window_, settings.focus);
  gtk_window_set_role(window_, settings.label.c_str());
  // These copies answer is_always_on_top, is_decorated and is_resizable later on, and resizable_
  // also decides whether toggle_maximize may maximize.
  always_on_top_ = settings.always_on_top;
  decorated_ = settings.decorations;
  resizable_ = settings.resizable;
  // Centring wins over coordinates. If just one coordinate is given the other becomes 0, so x 200
  // alone places the window at 200, 0; with neither, the window manager chooses.
  if (settings.center) {
    gtk_window_set_position(window_, GTK_WIN_POS_CENTER);
  } else if (settings.x || settings.y) {
    gtk_window_move(window_, settings.x.value_or(0), settings.y.value_or(0));
  }
  // Runs after the size and position from the settings so that a stored geometry replaces them,
  // and before the window is shown so that it opens in place.
  restore_geometry(settings);

  // A related view takes its context from the view it is related to, and
  // its settings too: pages of one web process with different settings
  // (accelerated compositing among them) crash that process.
  view_ = related ? WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related, "settings",
                                                 webkit_web_view_get_settings(related), "user-content-manager",
                                                 content_manager_.get(), nullptr))
                  : WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                                 content_manager_.get(), nullptr));
  // For a related view this is the same settings object the other view uses, so the changes below
  // reach both.
  WebKitSettings* view_settings = webkit_web_view_get_settings(view_);
  if (!options.hardware_acceleration) {
    webkit_settings_set_hardware_acceleration_policy(view_settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
  if (options.console_to_stdout) webkit_settings_set_enable_write_console_messages_to_stdout(view_settings, TRUE);
  // Needs view_ to exist, for its background colour, and a window that is not realized yet, for
  // its visual.
  if (settings.transparent) make_transparent(settings);
  // The minimum inner size; a window that cannot be resized keeps its size.
  if (!settings.resizable) {
    // The request sits on the view, not the window, so it bounds the page area without the title
    // bar. In the branch below, -1 leaves a side to GTK: a minimum width of 400 alone gives 400,
    // -1.
    gtk_widget_set_size_request(GTK_WIDGET(view_), settings.width, settings.height);
  } else if (settings.min_width || settings.min_height) {
    gtk_widget_set_size_request(GTK_WIDGET(view_), settings.min_width.value_or(-1), settings.min_height.value_or(-1));
  }
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));

  g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);
  g_signal_connect(window_, "focus-in-event", G_CALLBACK(on_focus_in), this);
  g_signal_connect(window_, "focus-out-event", G_CALLBACK(on_focus_out), this);
  g_signal_connect(window_, "window-state-event", G_CALLBACK(on_state), this);
  g_signal_connect(window_, "configure-event", G_CALLBACK(on_configure), this);
  g_signal_connect(window_, "key-press-event", G_CALLBACK(on_key), this);
  g_signal_connect(view_, "button-press-event", G_CALLBACK(on_button), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  // Before the web view's own handlers: files dragged in from another
  // application are the host's, never the page's to navigate to.
  g_signal_connect(view_, "drag-motion", G_CALLBACK(on_drag_motion), this);
  g_signal_connect(view_, "drag-leave", G_CALLBACK(on_drag_leave), this);
  g_signal_connect(view_, "drag-drop", G_CALLBACK(on_drag_drop), this);
  g_signal_connect(view_, "drag-data-received", G_CALLBACK(on_drag_data_received), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);

  // Loading starts after the signals are connected, so on_load_changed sees the first document
  // commit and can give it its seal.
  webkit_web_view_load_uri(view_, settings.url.c_str());
  gtk_widget_show(GTK_WIDGET(view_));
  // A window created invisible still loads its page; the "show" operation brings it up later.
  if (settings.visible) {
    gtk_widget_show(GTK_WIDGET(window_));
    if (settings.focus) gtk_window_present(window_);
  }
  if (settings.focus) gtk_widget_grab_focus(GTK_WIDGET(view_));
}

// When the last callback in on_destroy deletes this object, destroyed_ is already set, so destroy
// returns at once and the widget is not destroyed a second time.
GtkHostWindow::~GtkHostWindow() { destroy(); }

// Only the app's own documents receive the bridge (and with it the local
// file token), in their top frame, with the seal of the document to come.
void GtkHostWindow::inject_scripts() {
  // Without this, scripts carrying the previous seal would be injected next to the new ones. The
  // document already on screen is unaffected: the list is used for documents still to load.
  webkit_user_content_manager_remove_all_scripts(content_manager_.get());
  const std::string own_documents = std::string(kAppOrigin) + "/*";
  const char* allow_list[] = {own_documents.c_str(), nullptr};
  // Dumping as JSON adds the quotes and escapes, so the seal lands in the source as a complete
  // JavaScript string literal.
  const std::string seal = Json(injected_seal_).dump();
  // Each script is copied so that scripts_ keeps its placeholder for the next seal. The first
  // placeholder in a script is replaced; a script without one is injected as it stands.
  for (std::string source : scripts_) {
    if (const auto at = source.find(kSealPlaceholder); at != std::string::npos) {
      source.replace(at, kSealPlaceholder.size(), seal);
    }
    WebKitUserScript* script =
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
    webkit_user_content_manager_add_script(content_manager_.get(), script);
    // The content manager holds its own reference, so the one from the constructor call is
    // released here.
    webkit_user_script_unref(script);
  }
}

// Transparency needs an RGBA visual and a compositing manager. Without a
// compositor the transparent parts of an RGBA window show as black, so the
// window stays opaque instead and the page's transparent background shows a
// dark panel. The choice is made once, when the window is created.
void GtkHostWindow::make_transparent(const WindowSettings& settings) {
  GdkScreen* screen = gtk_widget_get_screen(GTK_WIDGET(window_));
  GdkVisual* visual = gdk_screen_get_rgba_visual(screen);
  if (visual != nullptr && gdk_screen_is_composited(screen)) {
    // A visual takes effect when the widget is realized, so this has to happen before the window
    // is first shown.
    gtk_widget_set_visual(GTK_WIDGET(window_), visual);
    gtk_widget_set_app_paintable(GTK_WIDGET(window_), TRUE);
    // An app-paintable window paints no background of its own: clear its
    // buffer to transparent before the web view paints on top.
    g_signal_connect(window_, "draw", G_CALLBACK(+[](GtkWidget*, cairo_t* cr, gpointer) -> gboolean {
                       cairo_save(cr);
                       // SOURCE replaces the pixels. With the default OVER operator, painting a
                       // fully transparent colour would change nothing.
                       cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
                       cairo_set_source_rgba(cr, 0, 0, 0, 0);
                       cairo_paint(cr);
                       cairo_restore(cr);
                       // FALSE lets GTK go on to draw the web view over the cleared buffer.
                       return FALSE;
                     }),
                     nullptr);
    const GdkRGBA clear{0, 0, 0, 0};
    // The view fills its own background, opaque by default, which would hide the cleared window
    // behind it.
    webkit_web_view_set_background_color(view_, &clear);
    return;
  }
  std::cerr << "sonwick: window `" << settings.label << "`: no compositing manager, shown on an opaque panel"
            << std::endl;
  // GdkRGBA channels run from 0 to 1, so each byte is divided by 255: 0x1b is 27, which gives
  // about 0.106.
  const GdkRGBA panel{0x1b / 255.0, 0x1e / 255.0, 0x24 / 255.0, 1};
  webkit_web_view_set_background_color(view_, &panel);
}

// Empty when the window is destroyed or the view has no address yet. The destroyed_ test matters
// because view_ keeps its old pointer value after the widget is gone.
std::string GtkHostWindow::document_url() const {
  const char* uri = (view_ && !destroyed_) ? webkit_web_view_get_uri(view_) : nullptr;
  return uri ? uri : "";
}

// gtk_widget_destroy emits "destroy", and on_destroy does the rest, including setting destroyed_.
// This object may be deleted by the time the call returns, so nothing after it may touch a member.
void GtkHostWindow::destroy() {
  if (destroyed_) return;
  save_geometry();
  gtk_widget_destroy(GTK_WIDGET(window_));
}

// A true answer from close_requested keeps the window open; false lets it go. The "close"
// operation and the window manager's close button thus follow the same rule.
void GtkHostWindow::request_close() {
  if (destroyed_) return;
  if (!events_.close_requested(label_)) destroy();
}

// TRUE stops GTK's default, which would destroy the window. FALSE lets it proceed, and teardown
// continues in on_destroy.
gboolean GtkHostWindow::on_delete(GtkWidget*, GdkEvent*, gpointer self) {
  auto* window = static_cast<GtkHostWindow*>(self);
  return window->events_.close_requested(window->label_) ? TRUE : FALSE;
}

void GtkHostWindow::on_destroy(GtkWidget*, gpointer self) {
  auto* window = static_cast<GtkHostWindow*>(self);
  if (window->destroyed_) return;
  // Set before the callbacks, so that one which comes back into destroy, request_close or operate
  // finds the window closed and returns early.
  window->destroyed_ = true;
  // Needed for closes that do not come through destroy. It works from cached values, not the dying
  // widget, and cancels the save timer, which would otherwise fire with a pointer to this object.
  window->save_geometry();
  // The content manager belongs to this object and outlives the widgets, so its handler has to be
  // disconnected by hand.
  g_signal_handlers_disconnect_by_data(window->content_manager_.get(), window);
  webkit_user_content_manager_unregister_script_message_handler(window->content_manager_.get(), kMessageHandler);
  window->events_.document_changed(window->label_);
  window->events_.destroyed(window->label_);  // may delete the window object
}

// Here and in on_focus_out, FALSE lets GTK's own focus handling run as well.
gboolean GtkHostWindow::on_focus_in(GtkWidget*, GdkEvent*, gpointer self) {
  auto* window = static_cast<GtkHostWindow*>(self);
  window->events_.focus_changed(window->label_, true);
  return FALSE;
}

gboolean GtkHostWindow::on_focus_out(GtkWidget*, GdkEvent*, gpointer self) {
  auto* window = static_cast<GtkHostWindow*>(self);
  window->events_.focus_changed(window->label_, false);
  return FALSE;
}

gboolean GtkHostWindow::on_state(GtkWidget*, GdkEventWindowState* event, gpointer self) {
  auto* window = static_cast<GtkHostWindow*>(self);
  // Stored first, because geometry_changed reads state_ to decide what to record.
  window->state_ = event->new_window_state;
  if (event->changed_mask & GDK_WINDOW_STATE_MAXIMIZED) window->geometry_changed();
  return FALSE;
}

// This arrives for moves and resizes alike, many times during one drag; the timer in
// geometry_changed merges them into one save.
gboolean GtkHostWindow::on_configure(GtkWidget*, GdkEventConfigure*, gpointer self) {
  static_cast<GtkHostWindow*>(self)->geometry_changed();
  return FALSE;
}

// The stored geometry, fitted into the monitors present now; a window the
// platform places afresh when there is none.
void GtkHostWindow::restore_geometry(const WindowSettings& settings) {
  // Set before the early returns, because later saves need the path even when nothing has been
  // stored yet. An empty path turns off both restoring and saving.
  geometry_file_ = settings.geometry_file;
  if (geometry_file_.empty()) return;
  std::ifstream in(geometry_file_, std::ios::binary);
  if (!in) return;
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const auto stored = parse_window_geometry(text);
  if (!stored) return;
  std::vector<ScreenArea> areas;
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_));
  for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
    GdkRectangle area{};
    // Work areas stay in logical pixels, the unit gtk_window_move and the default size take, so
    // unlike monitor_record there is no scaling.
    gdk_monitor_get_workarea(gdk_display_get_monitor(display, i), &area);
    areas.push_back({area.x, area.y, area.width, area.height});
  }
  // A minimum missing from the settings counts as 1. If no fit is found, the placement from the
  // settings stays.
  const auto fitted = fit_window_geometry(*stored, areas, settings.min_width.value_or(1), settings.min_height.value_or(1));
  if (!fitted) return;
  // Seeding the record means that a window closed without being moved writes the same geometry
  // back.
  geometry_ = *fitted;
  geometry_known_ = true;
  gtk_window_set_default_size(window_, fitted->width, fitted->height);
  gtk_window_move(window_, fitted->x, fitted->y);
  // Maximized last, over the normal size and position just set, which are what unmaximizing
  // returns to.
  if (fitted->maximized) gtk_window_maximize(window_);
}

// Keeps the unmaximised size and position as the window manager reports
// them, and saves a second after the last change (a crash keeps the rest).
void GtkHostWindow::geometry_changed() {
  if (geometry_file_.empty() || destroyed_ || !gtk_widget_get_visible(GTK_WIDGET(window_))) return;
  const bool maximized = (state_ & GDK_WINDOW_STATE_MAXIMIZED) != 0;
  // In these states the reported size is not the one to return to, so the last normal one is kept.
  // A 900 by 600 window maximized to 1920 by 1080 is recorded as 900 by 600 with maximized true.
  if (!(state_ & (GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN | GDK_WINDOW_STATE_ICONIFIED |
                  GDK_WINDOW_STATE_TILED))) {
    gtk_window_get_position(window_, &geometry_.x, &geometry_.y);
    gtk_window_get_size(window_, &geometry_.width, &geometry_.height);
  }
  geometry_.maximized = maximized;
  geometry_known_ = true;
  // Every change restarts the wait: changes at 0, 300 and 600 ms lead to a single save at about
  // 1600 ms.
  if (geometry_save_ != 0) g_source_remove(geometry_save_);
  geometry_save_ = g_timeout_add(1000, [](gpointer self) -> gboolean {
    auto* window = static_cast<GtkHostWindow*>(self);
    // The timer ends through its return value. Clearing the id first keeps save_geometry from
    // trying to remove the source that is running.
    window->geometry_save_ = 0;
    window->save_geometry();
    return G_SOURCE_REMOVE;
  }, this);
}

// A small record: written through a temporary file and renamed, so a crash
// mid-write leaves the previous one.
void GtkHostWindow::save_geometry() {
  // This write covers whatever a pending timer would have saved.
  if (geometry_save_ != 0) {
    g_source_remove(geometry_save_);
    geometry_save_ = 0;
  }
  // Until a geometry has been restored or reported there is nothing worth writing, and an existing
  // record is left alone.
  if (geometry_file_.empty() || !geometry_known_) return;
  GCharPtr folder(g_path_get_dirname(geometry_file_.c_str()));
  g_mkdir_with_parents(folder.get(), 0700);
  const std::string temporary = geometry_file_ + ".new";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << window_geometry_text(geometry_);
    // Flushing brings a write error, such as a full disk, to light while the old record is still
    // in place; returning skips the rename. The enclosing block closes the file before it is
    // renamed.
    if (!out.flush()) return;
  }
  std::rename(temporary.c_str(), geometry_file_.c_str());
}

gboolean GtkHostWindow::on_key(GtkWidget*, GdkEventKey* event, gpointer self) {
  // The mask drops Caps Lock and Num Lock, so neither blocks the shortcut. The comparison is
  // exact, so Ctrl+Shift+Q does not match; the capital keyval is accepted for Caps Lock.
  const auto modifiers = event->state & gtk_accelerator_get_default_mod_mask();
  if (modifiers == GDK_CONTROL_MASK && (event->keyval == GDK_KEY_q || event->keyval == GDK_KEY_Q)) {
    static_cast<GtkHostWindow*>(self)->events_.quit_shortcut();
    return TRUE;
  }
  return FALSE;
}

gboolean GtkHostWindow::on_button(GtkWidget*, GdkEventButton* event, gpointer self) {
  auto* window = static_cast<GtkHostWindow*>(self);
  // A double click also sends a GDK_2BUTTON_PRESS event; testing for the plain press keeps
  // presses_ at one per physical press. start_dragging relies on that count and on the saved time.
  if (event->type == GDK_BUTTON_PRESS && event->button == 1) {
    window->last_press_time_ = event->time;
    ++window->presses_;
  }
  return FALSE;
}

// Each document gets a seal of its own. A load that starts hands the next
// document a new one while the current document keeps its own; the seal
// changes hands when the new document replaces it (a load that fails before
// that changes nothing), so a message the old document sent late is refused.
void GtkHostWindow::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  auto* window = static_cast<GtkHostWindow*>(self);
  // If an earlier load failed before committing, its seal is still unused and serves again.
  // Otherwise, with A on screen, a starting load injects B while document_seal_ stays A, and the
  // commit makes it B.
  if (event == WEBKIT_LOAD_STARTED && window->injected_seal_used_) {
    window->injected_seal_ = new_file_token();
    window->injected_seal_used_ = false;
    window->inject_scripts();
  }
  if (event == WEBKIT_LOAD_COMMITTED) {
    window->document_seal_ = window->injected_seal_;
    window->injected_seal_used_ = true;
    // Raised after the seal has changed hands, so a listener that looks at it finds the new
    // document's.
    window->events_.document_changed(window->label_);
  }
}

namespace {

GdkAtom uri_list_target() { return gdk_atom_intern_static_string("text/uri-list"); }

// A drag from another application (not one the page started) that offers
// a list of addresses: files or folders from a file manager.
bool is_files_drag(GdkDragContext* context) {
  // GTK knows a source widget when the drag began in this process, and returns null for one from
  // another application.
  if (gtk_drag_get_source_widget(context) != nullptr) return false;
  for (GList* target = gdk_drag_context_list_targets(context); target != nullptr; target = target->next) {
    if (GDK_POINTER_TO_ATOM(target->data) == uri_list_target()) return true;
  }
  return false;
}

}  // namespace

// TRUE claims the window as a drop site and keeps the signal from the web view. FALSE leaves other
// drags, such as text, to the view's own handling.
gboolean GtkHostWindow::on_drag_motion(GtkWidget*, GdkDragContext* context, gint, gint, guint time, gpointer) {
  if (!is_files_drag(context)) return FALSE;
  gdk_drag_status(context, GDK_ACTION_COPY, time);
  return TRUE;
}

void GtkHostWindow::on_drag_leave(GtkWidget* widget, GdkDragContext* context, guint, gpointer) {
  // This signal has no return value that could stop it, so the emission is ended by name to keep
  // it from the web view.
  if (is_files_drag(context)) g_signal_stop_emission_by_name(widget, "drag-leave");
}

gboolean GtkHostWindow::on_drag_drop(GtkWidget* widget, GdkDragContext* context, gint, gint, guint time,
                                     gpointer self) {
  if (!is_files_drag(context)) return FALSE;
  // The data arrives later, in on_drag_data_received. The flag is set before the request so that
  // the handler can tell this answer from data the web view asked for itself.
  static_cast<GtkHostWindow*>(self)->awaiting_drop_ = true;
  gtk_drag_get_data(widget, context, uri_list_target(), time);
  return TRUE;
}

// The dropped addresses that name local files go to the document; anything
// else is dropped without a trace.
void GtkHostWindow::on_drag_data_received(GtkWidget* widget, GdkDragContext* context, gint, gint,
                                          GtkSelectionData* data, guint, guint time, gpointer self) {
  auto* window = static_cast<GtkHostWindow*>(self);
  if (!window->awaiting_drop_) return;
  window->awaiting_drop_ = false;
  // Keeps the web view from also handling data it did not request.
  g_signal_stop_emission_by_name(widget, "drag-data-received");
  std::vector<std::string> paths;
  if (gchar** uris = gtk_selection_data_get_uris(data)) {
    for (gchar** uri = uris; *uri != nullptr; ++uri) {
      // The conversion gives null for an address that is not a file, which is then skipped, and
      // decodes percent escapes: a name written a%20b becomes "a b".
      if (GCharPtr path{g_filename_from_uri(*uri, nullptr, nullptr)}) paths.emplace_back(path.get());
    }
    g_strfreev(uris);
  }
  // An accepted drop must be finished even when it yields no path, or the source keeps waiting.
  // The FALSE says the source must not delete its files, as this is a copy.
  gtk_drag_finish(context, !paths.empty(), FALSE, time);
  if (!paths.empty() && window->events_.files_dropped) window->events_.files_dropped(window->label_, paths);
}

// A window shows the app's own documents and nothing else: a link to the
// web that the user follows opens in the system's browser, any other
// navigation (a dropped file, a script, a frame) is refused.
gboolean GtkHostWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                         WebKitPolicyDecisionType type, gpointer self) {
  // The remaining kind of decision concerns responses; FALSE leaves it to WebKit's default.
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;
  }
  auto* window = static_cast<GtkHostWindow*>(self);
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* raw = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const std::string uri = raw ? raw : "";
  // Restricted to navigation within the window: a request for a new window is not granted here,
  // even for one of the app's own documents.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && is_embedded_document_url(uri)) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  webkit_policy_decision_ignore(decision);
  const bool web = uri.starts_with("https://") || uri.starts_with("http://");
  // The gesture test separates a clicked link from a script that redirects by itself; the latter
  // is refused and logged even for a web address.
  if (web && webkit_navigation_action_is_user_gesture(action) && window->events_.open_external) {
    window->events_.open_external(uri);
  } else {
    // Cut to 200 bytes, because an address can carry a whole document in itself.
    std::cerr << "sonwick: window `" << window->label_ << "`: navigation refused: " << uri.substr(0, 200) << std::endl;
  }
  return TRUE;
}

// Without a handler the view stays blank; the user gets the page back instead.
void GtkHostWindow::on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                                              gpointer self) {
  auto* window = static_cast<GtkHostWindow*>(self);
  std::cerr << "sonwick: window `" << window->label_ << "`: web process ended: " << termination_reason(reason)
            << std::endl;
  // The document is gone with its process, so its seal ends now; the commit of a reload sets the
  // next one.
  window->document_seal_.clear();
  window->events_.document_changed(window->label_);
  // An end requested through the API is deliberate, so it is not answered with a reload.
  if (window->destroyed_ || reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  const gint64 now = g_get_monotonic_time();
  // The limit slides with time. After ends at 0, 10 and 20 seconds, each reloaded, one at 30 finds
  // three entries and is left alone; one at 65 would find the first entry expired and be reloaded.
  std::erase_if(window->reloads_, [now](gint64 at) { return now - at > kReloadWindowUs; });
  if (window->reloads_.size() >= kMaxReloads) {
    std::cerr << "sonwick: window `" << window->label_ << "`: not reloaded: its web process ended "
              << window->reloads_.size() << " times within a minute" << std::endl;
    return;
  }
  window->reloads_.push_back(now);
  const char* uri = webkit_web_view_get_uri(view);
  // Returns to the page that was showing, or to the window's first address when the view reports
  // none.
  webkit_web_view_load_uri(view, uri && *uri ? uri : window->start_url_.c_str());
}

namespace {

bool heap_trim_pending = false;

// A large answer (the scan of a folder of thousands of files is tens of
// megabytes of text) leaves that much freed heap in the host, which the
// allocator keeps; it goes back to the system once the window is idle.
void trim_heap_later() {
  // One pending trim serves every large answer given before it runs.
  if (heap_trim_pending) return;
  heap_trim_pending = true;
  g_idle_add_full(G_PRIORITY_LOW, [](gpointer) -> gboolean {
    heap_trim_pending = false;
    malloc_trim(0);
    return G_SOURCE_REMOVE;
  }, nullptr, nullptr);
}

// 1,048,576 bytes; an answer of exactly this size already counts as large.
constexpr std::size_t kLargeAnswerBytes = 1 << 20;

}  // namespace

gboolean GtkHostWindow::on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                   gpointer self) {
  auto* window = static_cast<GtkHostWindow*>(self);
  if (!jsc_value_is_string(value)) return FALSE;  // WebKit rejects the call
  GCharPtr text(jsc_value_to_string(value));
  // The signal lends the reply for the duration of the call, so a reference is taken to allow a
  // later answer. The context is held likewise, as the answer string is created in it. The
  // callback captures no pointer to the window, so it does not depend on this object still
  // existing.
  auto held = std::shared_ptr<WebKitScriptMessageReply>(webkit_script_message_reply_ref(reply),
                                                        ScriptMessageReplyUnref{});
  auto context = std::shared_ptr<JSCContext>(JSC_CONTEXT(g_object_ref(jsc_value_get_context(value))), GObjectUnref{});
  window->events_.message(window->label_, text.get(), [held, context](std::string answer) {
    GObjectPtr<JSCValue> result(jsc_value_new_string(context.get(), answer.c_str()));
    webkit_script_message_reply_return_value(held.get(), result.get());
    if (answer.size() >= kLargeAnswerBytes) trim_heap_later();
  });
  // Tells WebKit that the reply is taken care of, whether it has been sent already or is still to
  // come.
  return TRUE;
}

int GtkHostWindow::scale() const { return gtk_widget_get_scale_factor(GTK_WIDGET(window_)); }

// A window that is not realized has no GdkWindow and so no monitor of its own; the primary one is
// answered instead.
Json GtkHostWindow::monitor_of_window() const {
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window_));
  GdkMonitor* monitor = gdk_window ? gdk_display_get_monitor_at_window(display(), gdk_window) : nullptr;
  if (monitor == nullptr) return primary_monitor();
  return monitor_record(monitor);
}

void GtkHostWindow::start_dragging() {
  GdkSeat* seat = gdk_display_get_default_seat(display());
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window_));
  if (pointer == nullptr || gdk_window == nullptr) return;
  GdkModifierType mask = GdkModifierType(0);
  gdk_device_get_state(pointer, gdk_window, nullptr, &mask);
  // The press may already be over by the time the document asks, and one
  // press starts one drag however often the document asks.
  if ((mask & GDK_BUTTON1_MASK) == 0 || presses_ == dragged_press_) return;
  // Recorded before the drag begins: if the fifth press starts one, further requests return early
  // until a sixth press raises presses_.
  dragged_press_ = presses_;
  int x = 0;
  int y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  gtk_window_begin_move_drag(window_, 1, x, y, last_press_time_);
}

// An empty region means no point of the window takes input, so clicks go to whatever lies beneath.
// A null region is the opposite: it removes the shape and the whole window takes input again.
void GtkHostWindow::set_ignore_cursor_events(bool ignore) {
  if (ignore) {
    cairo_region_t* empty = cairo_region_create();
    gtk_widget_input_shape_combine_region(GTK_WIDGET(window_), empty);
    cairo_region_destroy(empty);
  } else {
    gtk_widget_input_shape_combine_region(GTK_WIDGET(window_), nullptr);
  }
}

CommandResult GtkHostWindow::operate(const std::string& operation, const Args& args) {
  if (destroyed_) return command_fail("window `" + label_ + "` is closed");
  GtkWidget* widget = GTK_WIDGET(window_);
  // "webview:position" becomes "position". For a name without a colon, find gives npos, and npos +
  // 1 wraps to 0, so the whole name is kept.
  const std::string op = operation.substr(operation.find(':') + 1);
  const bool webview = operation.starts_with("webview:");
  const int factor = scale();

  // Acting.
  if (op == "show") {
    gtk_widget_show(widget);
    return command_ok(nullptr);
  }
  if (op == "close") {
    // This may delete the object, so nothing after it reads a member.
    request_close();
    return command_ok(nullptr);
  }
  if (op == "destroy") {
    // After the answer: destroying now would end the calling document first.
    g_idle_add_full(G_PRIORITY_DEFAULT, [](gpointer data) -> gboolean {
      // The idle call holds a reference to the widget and not a pointer to this object, which may
      // be gone by then. Destroying this way does not ask close_requested, unlike "close".
      gtk_widget_destroy(GTK_WIDGET(data));
      return G_SOURCE_REMOVE;
    }, g_object_ref(window_), g_object_unref);
    return command_ok(nullptr);
  }
  if (op == "hide") {
    gtk_widget_hide(widget);
    return command_ok(nullptr);
  }
  if (op == "minimize") {
    gtk_window_iconify(window_);
    return command_ok(nullptr);
  }
  if (op == "unminimize") {
    gtk_window_deiconify(window_);
    return command_ok(nullptr);
  }
  if (op == "toggle_maximize" || op == "internal_toggle_maximize") {
    // Goes by the state the window manager last reported. A window that cannot be resized can
    // still leave the maximized state but not enter it.
    if (state_ & GDK_WINDOW_STATE_MAXIMIZED) {
      gtk_window_unmaximize(window_);
    } else if (resizable_) {
      gtk_window_maximize(window_);
    }
    return command_ok(nullptr);
  }
  if (op == "set_focus") {
    gtk_window_present(window_);
    gtk_widget_grab_focus(GTK_WIDGET(view_));
    return command_ok(nullptr);
  }
  if (op == "set_fullscreen") {
    if (flag_value(args)) {
      gtk_window_fullscreen(window_);
    } else {
      gtk_window_unfullscreen(window_);
    }
    return command_ok(nullptr);
  }
  if (op == "set_always_on_top") {
    always_on_top_ = flag_value(args);
    gtk_window_set_keep_above(window_, always_on_top_);
    return command_ok(nullptr);
  }
  if (op == "set_ignore_cursor_events") {
    set_ignore_cursor_events(flag_value(args));
    return command_ok(nullptr);
  }
  if (op == "set_position") {
    // GTK takes logical pixels. At factor 2 a physical x of 301 is 150.5 and rounds to 151; lround
    // takes halves away from zero, so -301 gives -151.
    const int divisor = is_physical(args) ? factor : 1;
    gtk_window_move(window_, static_cast<int>(std::lround(number(args, "x") / divisor)),
                    static_cast<int>(std::lround(number(args, "y") / divisor)));
    return command_ok(nullptr);
  }
  if (op == "set_size") {
    const int divisor = is_physical(args) ? factor : 1;
    const int width = static_cast<int>(std::lround(number(args, "width") / divisor));
    const int height = static_cast<int>(std::lround(number(args, "height") / divisor));
    // Checked after rounding, so 0.4 is refused too. A bad height is also reported under the key
    // "width".
    if (width <= 0 || height <= 0) throw InvalidArgs("width", "invalid value: size must be positive");
    gtk_window_resize(window_, width, height);
    return command_ok(nullptr);
  }
  if (op == "start_dragging") {
    start_dragging();
    return command_ok(nullptr);
  }
  if (op == "toggle_devtools") {
    WebKitSettings* settings = webkit_web_view_get_settings(view_);
    // The inspector needs developer extras, which stay on afterwards, and related views share this
    // settings object.
    webkit_settings_set_enable_developer_extras(settings, TRUE);
    WebKitWebInspector* inspector = webkit_web_view_get_inspector(view_);
    if (webkit_web_inspector_get_web_view(inspector) != nullptr) {
      webkit_web_inspector_close(inspector);
    } else {
      webkit_web_inspector_show(inspector);
    }
    return command_ok(nullptr);
  }

  // Reading.
  GdkWindow* gdk_window = gtk_widget_get_window(widget);
  if (op == "title") return command_ok(gtk_window_get_title(window_) ? gtk_window_get_title(window_) : "");
  if (op == "theme") {
    gboolean dark = FALSE;
    // g_object_get writes a whole gboolean, which is an int, so the variable must not be a bool.
    // The answer rests on this one preference, not on the theme's name.
    g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
    return command_ok(dark ? "dark" : "light");
  }
  if (op == "scale_factor") return command_ok(factor);
  // The bare names "position" and "size" are accepted with the webview prefix alone; a window has
  // to say inner or outer. Before the window is realized the coordinates stay 0.
  if (op == "inner_position" || (webview && op == "position")) {
    int x = 0;
    int y = 0;
    if (gdk_window) gdk_window_get_origin(gdk_window, &x, &y);
    return command_ok(point(x * factor, y * factor));
  }
  if (op == "outer_position") {
    GdkRectangle frame{0, 0, 0, 0};
    // The frame extents include the window manager's border and title bar, which the inner
    // position leaves out.
    if (gdk_window) gdk_window_get_frame_extents(gdk_window, &frame);
    return command_ok(point(frame.x * factor, frame.y * factor));
  }
  if (op == "inner_size" || (webview && op == "size")) {
    const int width = gdk_window ? gdk_window_get_width(gdk_window) : 0;
    const int height = gdk_window ? gdk_window_get_height(gdk_window) : 0;
    // At factor 2 a page area of 800 by 600 is answered as 1600 by 1200.
    return command_ok(extent(width * factor, height * factor));
  }
  if (op == "outer_size") {
    GdkRectangle frame{0, 0, 0, 0};
    if (gdk_window) gdk_window_get_frame_extents(gdk_window, &frame);
    return command_ok(extent(frame.width * factor, frame.height * factor));
  }
  // These three read the last window-state event, so a query right after a request can still give
  // the old state.
  if (op == "is_fullscreen") return command_ok((state_ & GDK_WINDOW_STATE_FULLSCREEN) != 0);
  if (op == "is_minimized") return command_ok((state_ & GDK_WINDOW_STATE_ICONIFIED) != 0);
  if (op == "is_maximized") return command_ok((state_ & GDK_WINDOW_STATE_MAXIMIZED) != 0);
  if (op == "is_focused") return command_ok(gtk_window_is_active(window_) != FALSE);
  if (op == "is_decorated") return command_ok(decorated_);
  if (op == "is_resizable" || op == "is_maximizable") return command_ok(resizable_);
  // Constant answers: no operation here switches any of these off.
  if (op == "is_minimizable" || op == "is_closable" || op == "is_enabled") return command_ok(true);
  if (op == "is_visible") return command_ok(gtk_widget_get_visible(widget) != FALSE);
  if (op == "is_always_on_top") return command_ok(always_on_top_);
  if (op == "activity_name" || op == "scene_identifier") return command_ok(nullptr);
  if (op == "current_monitor") return command_ok(monitor_of_window());
  // Names the operation with its prefix, as the caller sent it.
  return command_fail("window operation `" + operation + "` is not available");
}

}  // namespace sonwick::gtk
