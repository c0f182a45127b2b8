/*
 * Keeps one tray indicator with a menu that follows the playback state. The start() method builds
 * both and finishes with an update() from a default NowPlaying, and later updates only rewrite
 * texts and sensitivity on the same widgets. A click travels from the GTK callback to the matching
 * function in the handlers. Those callbacks hold the address of the handlers member, so the object
 * has to stay in place while its menu can still be used.
 */
#include "platform/gtk/tray_icon.hpp"

#include <libayatana-appindicator/app-indicator.h>

#include <filesystem>
#include <fstream>

#include "core/documents.hpp"
#include "core/embedded.hpp"

namespace sonwick::gtk {
namespace {

constexpr const char* kIconName = "sonwick-tray";

// The largest embedded icon as a file in the user's runtime directory: the
// tray host reads icons by name from a directory. Empty when it cannot be written.
std::string icon_directory() {
  const EmbeddedFile* icon = nullptr;
  for (const EmbeddedFile& file : host_icons()) {
    if (file.path == "/128x128.png") icon = &file;
  }
  // An empty result is no error for the caller: start() then uses an icon from the desktop's
  // theme.
  if (icon == nullptr) return {};
  std::error_code error;
  const std::filesystem::path directory = std::filesystem::path(g_get_user_runtime_dir()) / "sonwick";
  std::filesystem::create_directories(directory, error);
  if (error) return {};
  const std::string png = decompress(*icon);
  // The file's base name has to equal kIconName, because the indicator is given that name and this
  // directory separately. An earlier copy is overwritten.
  std::ofstream out(directory / (std::string(kIconName) + ".png"), std::ios::binary | std::ios::trunc);
  out.write(png.data(), static_cast<std::streamsize>(png.size()));
  return out ? directory.string() : std::string();
}

// Here self is the Handlers object that add_item() connected, not the TrayIcon. For "next" the
// payload is {"action":"next"}; without a control handler the click does nothing.
void send(gpointer self, const char* action) {
  auto* tray = static_cast<TrayIcon::Handlers*>(self);
  if (tray->control) tray->control(Json{{"action", action}});
}

}  // namespace

// An artist without a title also gives an empty line, which update() shows as nothing playing.
std::string tray_song_line(const NowPlaying& now) {
  if (now.title.empty()) return {};
  return now.artist.empty() ? now.title : now.title + " - " + now.artist;
}

TrayIcon::TrayIcon(Handlers handlers) : handlers_(std::move(handlers)) {}

TrayIcon::~TrayIcon() {
  if (indicator_ != nullptr) g_object_unref(indicator_);
  if (menu_ != nullptr) gtk_widget_destroy(menu_);
}

// Items appear in the order of the calls, and menu_ must exist already. A null activate makes an
// entry that only displays text.
GtkWidget* TrayIcon::add_item(const char* label, void (*activate)(GtkMenuItem*, gpointer)) {
  GtkWidget* item = gtk_menu_item_new_with_label(label);
  if (activate != nullptr) g_signal_connect(item, "activate", G_CALLBACK(activate), &handlers_);
  gtk_menu_shell_append(GTK_MENU_SHELL(menu_), item);
  gtk_widget_show(item);
  return item;
}

void TrayIcon::start() {
  // A second call would otherwise replace the indicator and menu pointers and lose the first pair.
  if (indicator_ != nullptr) return;
  const std::string directory = icon_directory();
  indicator_ = directory.empty()
                   ? app_indicator_new("sonwick", "audio-x-generic", APP_INDICATOR_CATEGORY_APPLICATION_STATUS)
                   : app_indicator_new_with_path("sonwick", kIconName, APP_INDICATOR_CATEGORY_APPLICATION_STATUS,
                                                 directory.c_str());
  app_indicator_set_title(indicator_, "Sonwick");
  // Connected before the item becomes active, so that the first connection change reaches shown_.
  g_signal_connect(indicator_, APP_INDICATOR_SIGNAL_CONNECTION_CHANGED,
                   G_CALLBACK(+[](AppIndicator*, gboolean connected, gpointer self) {
                     static_cast<TrayIcon*>(self)->shown_ = connected != FALSE;
                   }),
                   this);

  menu_ = gtk_menu_new();
  // A new menu has a floating reference; sinking it makes this object an owner, independent of the
  // indicator.
  g_object_ref_sink(menu_);
  song_item_ = add_item("未在播放", nullptr);
  gtk_widget_set_sensitive(song_item_, FALSE);
  GtkWidget* separator = gtk_separator_menu_item_new();
  gtk_menu_shell_append(GTK_MENU_SHELL(menu_), separator);
  gtk_widget_show(separator);
  play_item_ = add_item("播放", [](GtkMenuItem*, gpointer self) { send(self, "play-pause"); });
  previous_item_ = add_item("上一曲", [](GtkMenuItem*, gpointer self) { send(self, "previous"); });
  next_item_ = add_item("下一曲", [](GtkMenuItem*, gpointer self) { send(self, "next"); });
  separator = gtk_separator_menu_item_new();
  gtk_menu_shell_append(GTK_MENU_SHELL(menu_), separator);
  gtk_widget_show(separator);
  add_item("显示主窗口", [](GtkMenuItem*, gpointer self) {
    auto* handlers = static_cast<Handlers*>(self);
    if (handlers->show_main) handlers->show_main();
  });
  add_item("退出", [](GtkMenuItem*, gpointer self) {
    auto* handlers = static_cast<Handlers*>(self);
    if (handlers->quit) handlers->quit();
  });
  app_indicator_set_menu(indicator_, GTK_MENU(menu_));
  // A middle click on the icon plays or pauses.
  app_indicator_set_secondary_activate_target(indicator_, play_item_);
  app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_ACTIVE);
  update(NowPlaying{});
}

void TrayIcon::update(const NowPlaying& now) {
  // Before start() the item pointers are null too, so an early update is dropped and not replayed
  // later.
  if (indicator_ == nullptr) return;
  const std::string line = tray_song_line(now);
  // The item's title is what trays show when the pointer rests on the icon.
  app_indicator_set_title(indicator_, line.empty() ? "Sonwick" : ("Sonwick · " + line).c_str());
  gtk_menu_item_set_label(GTK_MENU_ITEM(song_item_), line.empty() ? "未在播放" : line.c_str());
  // Only the label depends on the status; the item sends "play-pause" in both cases.
  gtk_menu_item_set_label(GTK_MENU_ITEM(play_item_), now.status == PlaybackStatus::playing ? "暂停" : "播放");
  // This looks at the track, not the title: a track without a title can be played although the
  // song line says nothing is playing.
  const bool has_song = !now.track.empty();
  gtk_widget_set_sensitive(play_item_, has_song);
  gtk_widget_set_sensitive(previous_item_, now.can_go_previous);
  gtk_widget_set_sensitive(next_item_, now.can_go_next);
}

}  // namespace sonwick::gtk
