// The desktop's media controls on Linux: an MPRIS player on the session bus
// (org.mpris.MediaPlayer2.sonwick) that shows what the page reports and
// hands the controls' requests to it. Without a session bus nothing is
// published and the app runs as before.
#pragma once

#include <functional>

#include "core/now_playing.hpp"
#include "platform/gtk/gtk_compat.hpp"

namespace sonwick::gtk {

class MprisPlayer {
 public:
  struct Handlers {
    std::function<void()> raise;
    // One control request, as the media-control event's payload.
    std::function<void(const Json&)> control;
  };

  explicit MprisPlayer(Handlers handlers);
  ~MprisPlayer();
  MprisPlayer(const MprisPlayer&) = delete;
  MprisPlayer& operator=(const MprisPlayer&) = delete;

  // Owns the bus name on the session bus, if there is one.
  void start();
  void update(const NowPlaying& now);

 private:
  static void on_bus_acquired(GDBusConnection* connection, const gchar* name, gpointer self);
  static void on_method_call(GDBusConnection*, const gchar* sender, const gchar* path, const gchar* interface,
                             const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation,
                             gpointer self);
  static GVariant* on_get_property(GDBusConnection*, const gchar* sender, const gchar* path,
                                   const gchar* interface, const gchar* property, GError** error, gpointer self);

  GVariant* root_property(std::string_view name) const;
  GVariant* player_property(std::string_view name) const;
  GVariant* metadata() const;
  std::int64_t position_now() const;
  void emit_changed(const char* interface, GVariantBuilder* changed);

  Handlers handlers_;
  NowPlaying now_;
  gint64 reported_at_ = 0;
  guint owner_id_ = 0;
  GDBusConnection* connection_ = nullptr;  // borrowed while the name is owned
  guint root_registration_ = 0;
  guint player_registration_ = 0;
  GDBusNodeInfo* introspection_ = nullptr;
};

}  // namespace sonwick::gtk
