// The tray icon on Linux: a StatusNotifierItem through libayatana-appindicator,
// shown where the desktop has a tray for such items. Its menu names the
// current song and offers play/pause, previous, next, showing the main
// window and quitting; the controls reach the page as media-control
// requests, the same way the desktop's media keys do.
#pragma once

#include <functional>
#include <string>

#include "core/now_playing.hpp"
#include "platform/gtk/gtk_compat.hpp"

struct _AppIndicator;

namespace sonwick::gtk {

class TrayIcon {
 public:
  struct Handlers {
    std::function<void()> show_main;
    std::function<void()> quit;
    // One control request, as the media-control event's payload.
    std::function<void(const Json&)> control;
  };

  explicit TrayIcon(Handlers handlers);
  ~TrayIcon();
  TrayIcon(const TrayIcon&) = delete;
  TrayIcon& operator=(const TrayIcon&) = delete;

  // Creates the item and its menu; the icon is written once into the user's runtime directory.
  void start();
  void update(const NowPlaying& now);
  // True while a tray on the desktop shows the item (a StatusNotifierWatcher took it).
  bool shown() const { return shown_; }

 private:
  GtkWidget* add_item(const char* label, void (*activate)(GtkMenuItem*, gpointer));

  Handlers handlers_;
  _AppIndicator* indicator_ = nullptr;
  GtkWidget* menu_ = nullptr;
  GtkWidget* song_item_ = nullptr;
  GtkWidget* play_item_ = nullptr;
  GtkWidget* previous_item_ = nullptr;
  GtkWidget* next_item_ = nullptr;
  bool shown_ = false;
};

// The line that names the song in the tray: "title - artist", the title alone, or "".
std::string tray_song_line(const NowPlaying& now);

}  // namespace sonwick::gtk
