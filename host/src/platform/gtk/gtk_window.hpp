// One top-level window with its web view.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/command.hpp"
#include "core/window_geometry.hpp"
#include "core/window_settings.hpp"
#include "platform/gtk/gtk_compat.hpp"

namespace sonwick::gtk {

// What a window reports to the application. Called on the main thread.
struct WindowEvents {
  // A script message from the window's document; `reply` answers it.
  std::function<void(const std::string& label, const std::string& message, std::function<void(std::string)> reply)>
      message;
  // The user asked to close the window; answers true when the document
  // handles the request (the window then stays open for now).
  std::function<bool(const std::string& label)> close_requested;
  std::function<void(const std::string& label, bool focused)> focus_changed;
  // The window's document was replaced (navigation) or is gone.
  std::function<void(const std::string& label)> document_changed;
  std::function<void(const std::string& label)> destroyed;
  std::function<void()> quit_shortcut;
  // The user followed a link out of the app's documents (http or https):
  // it opens in the system's browser, never in the window.
  std::function<void(const std::string& uri)> open_external;
  // Files or folders from another application were dropped on the window.
  std::function<void(const std::string& label, const std::vector<std::string>& paths)> files_dropped;
};

// How every web view of the application is set up.
struct ViewOptions {
  // Without a GPU, WebKit's accelerated compositing runs on an emulated GL
  // that is slower and far heavier than its plain software path.
  bool hardware_acceleration = true;
  // Writes the documents' console to standard output (test automation only).
  bool console_to_stdout = false;
};

class GtkHostWindow {
 public:
  // Builds the window and starts loading its document. `scripts` are the
  // user scripts every document of the window receives (the bridge first).
  // A `related` view shares its web process with the new one; without it
  // the view gets a process of its own from `context`.
  GtkHostWindow(WebKitWebContext* context, WebKitWebView* related, const WindowSettings& settings,
                const std::vector<std::string>& scripts, const ViewOptions& options, WindowEvents& events);
  ~GtkHostWindow();
  GtkHostWindow(const GtkHostWindow&) = delete;
  GtkHostWindow& operator=(const GtkHostWindow&) = delete;

  const std::string& label() const { return label_; }
  WebKitWebView* web_view() const { return destroyed_ ? nullptr : view_; }
  std::string document_url() const;
  // The secret held by the window's current top-level document; empty while
  // it has none (before the first document, after its process ended).
  const std::string& document_seal() const { return document_seal_; }

  // Runs one window operation ("window:minimize", ...) on this window.
  CommandResult operate(const std::string& operation, const Args& args);

  // A close request as from the title bar: handed to the document when it
  // listens, else the window is destroyed.
  void request_close();
  void destroy();

 private:
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
  static void on_destroy(GtkWidget*, gpointer self);
  static gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_state(GtkWidget*, GdkEventWindowState* event, gpointer self);
  static gboolean on_configure(GtkWidget*, GdkEventConfigure* event, gpointer self);
  static gboolean on_key(GtkWidget*, GdkEventKey* event, gpointer self);
  static gboolean on_button(GtkWidget*, GdkEventButton* event, gpointer self);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
  static gboolean on_drag_motion(GtkWidget*, GdkDragContext* context, gint, gint, guint time, gpointer self);
  static void on_drag_leave(GtkWidget* widget, GdkDragContext* context, guint, gpointer self);
  static gboolean on_drag_drop(GtkWidget* widget, GdkDragContext* context, gint, gint, guint time, gpointer self);
  static void on_drag_data_received(GtkWidget* widget, GdkDragContext* context, gint, gint, GtkSelectionData* data,
                                    guint, guint time, gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer self);
  static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self);
  static gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                             gpointer self);

  Json monitor_of_window() const;
  int scale() const;
  void start_dragging();
  void set_ignore_cursor_events(bool ignore);
  void make_transparent(const WindowSettings& settings);
  void restore_geometry(const WindowSettings& settings);
  void geometry_changed();
  void save_geometry();
  void inject_scripts();

  std::string label_;
  WindowEvents& events_;
  GtkWindow* window_ = nullptr;  // owned by GTK's toplevel list until destroyed
  WebKitWebView* view_ = nullptr;
  GObjectPtr<WebKitUserContentManager> content_manager_;
  std::vector<std::string> scripts_;  // the bridge first, with its seal placeholder
  // The seal in the scripts the next document receives, and whether a
  // document was committed with it already (the next load gets a new one).
  std::string injected_seal_;
  bool injected_seal_used_ = false;
  std::string document_seal_;
  bool awaiting_drop_ = false;  // the data of a drop of files was asked for
  GdkWindowState state_ = GdkWindowState(0);
  bool always_on_top_ = false;
  bool decorated_ = true;
  bool resizable_ = true;
  bool destroyed_ = false;
  guint32 last_press_time_ = GDK_CURRENT_TIME;
  std::uint64_t presses_ = 0;  // primary presses seen so far
  std::uint64_t dragged_press_ = UINT64_MAX;  // the press that started the last drag
  std::string start_url_;  // loaded again when the page's process ends before any document
  std::vector<gint64> reloads_;  // monotonic times of the reloads after an ended web process
  std::string geometry_file_;  // empty: the window is not remembered
  WindowGeometry geometry_;    // as last shown unmaximised, and whether it is maximised
  bool geometry_known_ = false;
  guint geometry_save_ = 0;  // the pending save's timeout, 0 when none
};

// Monitors of the display, as the UI's Monitor records (physical pixels).
Json monitor_record(GdkMonitor* monitor);
Json all_monitors();
Json primary_monitor();
Json monitor_at(int x, int y);
Json cursor_position();

}  // namespace sonwick::gtk
