/*
 * Publishes the playback state on the session bus under the MPRIS interfaces and turns the calls
 * of desktop media controls into JSON requests for the application. After start() the bus
 * connection arrives through a callback, which registers one object path with two interfaces.
 * Calls and property reads are then answered from now_, the last reported state, while update()
 * replaces that state and signals only the differences. The position is not stored continuously
 * but extrapolated from the last report and the time since then.
 */
#include "platform/gtk/mpris.hpp"

#include <cstdlib>
#include <iostream>

#include "core/identity.hpp"

namespace sonwick::gtk {
namespace {

constexpr const char* kBusName = "org.mpris.MediaPlayer2.sonwick";
constexpr const char* kObjectPath = "/org/mpris/MediaPlayer2";
constexpr const char* kRootInterface = "org.mpris.MediaPlayer2";
constexpr const char* kPlayerInterface = "org.mpris.MediaPlayer2.Player";
// A jump of the reported position against the expected one larger than this
// is a seek, announced with the Seeked signal.
constexpr std::int64_t kSeekThresholdUs = 1'500'000;

// GDBus checks incoming calls and their argument types against this description before the
// handlers run, so a method or property added in the code must be declared here too. Every
// property is read-only, which is why no setter is registered.
constexpr const char* kIntrospection = R"XML(
<node>
  <interface name="org.mpris.MediaPlayer2">
    <method name="Raise"/>
    <method name="Quit"/>
    <property name="CanQuit" type="b" access="read"/>
    <property name="CanRaise" type="b" access="read"/>
    <property name="HasTrackList" type="b" access="read"/>
    <property name="Identity" type="s" access="read"/>
    <property name="DesktopEntry" type="s" access="read"/>
    <property name="SupportedUriSchemes" type="as" access="read"/>
    <property name="SupportedMimeTypes" type="as" access="read"/>
  </interface>
  <interface name="org.mpris.MediaPlayer2.Player">
    <method name="Next"/>
    <method name="Previous"/>
    <method name="Pause"/>
    <method name="PlayPause"/>
    <method name="Stop"/>
    <method name="Play"/>
    <method name="Seek"><arg direction="in" name="Offset" type="x"/></method>
    <method name="SetPosition">
      <arg direction="in" name="TrackId" type="o"/>
      <arg direction="in" name="Position" type="x"/>
    </method>
    <method name="OpenUri"><arg direction="in" name="Uri" type="s"/></method>
    <signal name="Seeked"><arg name="Position" type="x"/></signal>
    <property name="PlaybackStatus" type="s" access="read"/>
    <property name="Rate" type="d" access="read"/>
    <property name="Metadata" type="a{sv}" access="read"/>
    <property name="Volume" type="d" access="read"/>
    <property name="Position" type="x" access="read"/>
    <property name="MinimumRate" type="d" access="read"/>
    <property name="MaximumRate" type="d" access="read"/>
    <property name="CanGoNext" type="b" access="read"/>
    <property name="CanGoPrevious" type="b" access="read"/>
    <property name="CanPlay" type="b" access="read"/>
    <property name="CanPause" type="b" access="read"/>
    <property name="CanSeek" type="b" access="read"/>
    <property name="CanControl" type="b" access="read"/>
  </interface>
</node>
)XML";

Json action(std::string_view name) { return Json{{"action", name}}; }

// The time is in seconds, whereas MPRIS and now_ count microseconds; callers divide by 1e6 first.
Json action(std::string_view name, double seconds) { return Json{{"action", name}, {"seconds", seconds}}; }

}  // namespace

MprisPlayer::MprisPlayer(Handlers handlers) : handlers_(std::move(handlers)) {}

// The registrations and the name ownership carry a plain pointer to this object as user data, so
// they must end before it goes away. Zero ids mean that step never happened, for instance when
// start() failed to parse the description.
MprisPlayer::~MprisPlayer() {
  if (connection_ != nullptr) {
    if (root_registration_) g_dbus_connection_unregister_object(connection_, root_registration_);
    if (player_registration_) g_dbus_connection_unregister_object(connection_, player_registration_);
  }
  if (owner_id_) g_bus_unown_name(owner_id_);
  if (introspection_) g_dbus_node_info_unref(introspection_);
}

void MprisPlayer::start() {
  GError* raw_error = nullptr;
  // Parsed before the name is requested, because on_bus_acquired takes its interface descriptions
  // from here.
  introspection_ = g_dbus_node_info_new_for_xml(kIntrospection, &raw_error);
  GErrorPtr error(raw_error);
  if (introspection_ == nullptr) {
    std::cerr << "sonwick: media controls unavailable: " << error->message << std::endl;
    return;
  }
  // Returns at once; the bus callback runs later from the main loop. Without queueing, a name
  // already owned by another process is not waited for.
  owner_id_ = g_bus_own_name(G_BUS_TYPE_SESSION, kBusName, G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE, on_bus_acquired,
                             nullptr, nullptr, this, nullptr);
}

// GDBus calls this before it requests the name, so the objects are already in place when clients
// see the name appear.
void MprisPlayer::on_bus_acquired(GDBusConnection* connection, const gchar*, gpointer self) {
  auto* player = static_cast<MprisPlayer*>(self);
  static const GDBusInterfaceVTable vtable{on_method_call, on_get_property, nullptr, {}};
  player->connection_ = connection;
  // The indices follow the order of the interfaces in kIntrospection: the root interface first,
  // the player second. Reordering the XML would make update() check the wrong registration id.
  player->root_registration_ = g_dbus_connection_register_object(
      connection, kObjectPath, player->introspection_->interfaces[0], &vtable, player, nullptr, nullptr);
  player->player_registration_ = g_dbus_connection_register_object(
      connection, kObjectPath, player->introspection_->interfaces[1], &vtable, player, nullptr, nullptr);
}

// Each invocation must be answered exactly once. Requests that don't apply, such as Play without a
// track, are dropped but still get the empty success reply at the end; only OpenUri answers with
// an error and returns early.
void MprisPlayer::on_method_call(GDBusConnection*, const gchar*, const gchar*, const gchar* interface,
                                 const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation,
                                 gpointer self) {
  auto* player = static_cast<MprisPlayer*>(self);
  const std::string_view name = method;
  auto control = [&](const Json& request) {
    if (player->handlers_.control) player->handlers_.control(request);
  };
  if (g_strcmp0(interface, kRootInterface) == 0) {
    if (name == "Raise" && player->handlers_.raise) player->handlers_.raise();
    // Quitting is left to the window: CanQuit is false.
  } else if (name == "Next") {
    if (player->now_.can_go_next) control(action("next"));
  } else if (name == "Previous") {
    if (player->now_.can_go_previous) control(action("previous"));
  } else if (name == "Pause" || name == "Stop") {
    // Stop is treated as a pause, so the application never receives a separate stop request.
    // Unlike Play, this is forwarded even without a track.
    control(action("pause"));
  } else if (name == "Play") {
    if (!player->now_.track.empty()) control(action("play"));
  } else if (name == "PlayPause") {
    if (!player->now_.track.empty()) control(action("play-pause"));
  } else if (name == "Seek") {
    gint64 offset = 0;
    g_variant_get(parameters, "(x)", &offset);
    // The offset is relative and may be negative: -5000000 becomes a seek by -5.0 seconds. It is
    // not limited to the track here.
    if (!player->now_.track.empty()) control(action("seek", static_cast<double>(offset) / 1e6));
  } else if (name == "SetPosition") {
    const gchar* track = nullptr;
    gint64 position = 0;
    // The & borrows the track path from the parameters, so it must not be freed or kept beyond
    // this call.
    g_variant_get(parameters, "(&ox)", &track, &position);
    // Ignored unless it names the current track and lies within it.
    const bool current = !player->now_.track.empty() && track_object_path(player->now_.track) == track;
    // A length of 0 means unknown and lifts the upper bound. With a length of 200000000, position
    // 90500000 is passed on as 90.5 seconds, while 250000000 is ignored.
    if (current && position >= 0 && (player->now_.length_us == 0 || position <= player->now_.length_us)) {
      control(action("set-position", static_cast<double>(position) / 1e6));
    }
  } else if (name == "OpenUri") {
    g_dbus_method_invocation_return_error_literal(invocation, G_DBUS_ERROR, G_DBUS_ERROR_NOT_SUPPORTED,
                                                  "opening addresses is not supported");
    return;
  }
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

GVariant* MprisPlayer::on_get_property(GDBusConnection*, const gchar*, const gchar*, const gchar* interface,
                                       const gchar* property, GError** error, gpointer self) {
  auto* player = static_cast<MprisPlayer*>(self);
  GVariant* value = g_strcmp0(interface, kRootInterface) == 0 ? player->root_property(property)
                                                              : player->player_property(property);
  // GDBus expects an error to be set whenever the getter returns null.
  if (value == nullptr) {
    g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "unknown property %s", property);
  }
  return value;
}

GVariant* MprisPlayer::root_property(std::string_view name) const {
  if (name == "CanQuit" || name == "HasTrackList") return g_variant_new_boolean(FALSE);
  if (name == "CanRaise") return g_variant_new_boolean(TRUE);
  // GVariant copies the text, so the temporary string may end with this statement.
  if (name == "Identity") return g_variant_new_string(std::string(kProductName).c_str());
  if (name == "DesktopEntry") return g_variant_new_string(std::string(kBundleIdentifier).c_str());
  if (name == "SupportedUriSchemes" || name == "SupportedMimeTypes") return g_variant_new_strv(nullptr, 0);
  return nullptr;
}

GVariant* MprisPlayer::player_property(std::string_view name) const {
  const bool has_track = !now_.track.empty();
  if (name == "PlaybackStatus") return g_variant_new_string(std::string(status_text(now_.status)).c_str());
  // Equal minimum and maximum rates tell clients that the speed can't be changed.
  if (name == "Rate" || name == "MinimumRate" || name == "MaximumRate" || name == "Volume") {
    return g_variant_new_double(1.0);
  }
  if (name == "Metadata") return metadata();
  if (name == "Position") return g_variant_new_int64(position_now());
  if (name == "CanGoNext") return g_variant_new_boolean(now_.can_go_next);
  if (name == "CanGoPrevious") return g_variant_new_boolean(now_.can_go_previous);
  if (name == "CanPlay" || name == "CanPause") return g_variant_new_boolean(has_track);
  // Stricter than CanPlay: seeking also needs a known length.
  if (name == "CanSeek") return g_variant_new_boolean(has_track && now_.length_us > 0);
  if (name == "CanControl") return g_variant_new_boolean(TRUE);
  return nullptr;
}

// Builds the track's dictionary, leaving out entries whose value is unknown or empty. The track id
// is present even without a track; the remaining entries are not.
GVariant* MprisPlayer::metadata() const {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&builder, "{sv}", "mpris:trackid",
                        g_variant_new_object_path(track_object_path(now_.track).c_str()));
  if (!now_.track.empty()) {
    if (now_.length_us > 0) g_variant_builder_add(&builder, "{sv}", "mpris:length", g_variant_new_int64(now_.length_us));
    g_variant_builder_add(&builder, "{sv}", "xesam:title", g_variant_new_string(now_.title.c_str()));
    if (!now_.artist.empty()) {
      // The artist entry is a list of strings by convention, so the single name is wrapped in an
      // array of one.
      const gchar* artists[] = {now_.artist.c_str(), nullptr};
      g_variant_builder_add(&builder, "{sv}", "xesam:artist", g_variant_new_strv(artists, 1));
    }
    if (!now_.album.empty()) g_variant_builder_add(&builder, "{sv}", "xesam:album", g_variant_new_string(now_.album.c_str()));
    if (!now_.art_url.empty()) g_variant_builder_add(&builder, "{sv}", "mpris:artUrl", g_variant_new_string(now_.art_url.c_str()));
  }
  return g_variant_builder_end(&builder);
}

std::int64_t MprisPlayer::position_now() const {
  // Both times come from the monotonic clock in microseconds, so changes to the system clock don't
  // move the position.
  return extrapolated_position(now_, g_get_monotonic_time() - reported_at_);
}

void MprisPlayer::update(const NowPlaying& now) {
  // Must be computed before now_ and reported_at_ are replaced, since it extrapolates from the
  // previous report; afterwards there would be nothing to compare the new position with.
  const std::int64_t expected = position_now();
  const NowPlaying before = now_;
  now_ = now;
  reported_at_ = g_get_monotonic_time();
  // The state is stored even when the bus isn't ready, so later property reads find it; only the
  // signals are skipped.
  if (connection_ == nullptr || player_registration_ == 0) return;

  GVariantBuilder changed;
  g_variant_builder_init(&changed, G_VARIANT_TYPE("a{sv}"));
  bool any = false;
  // Takes the value from player_property, so a signal and a direct read agree. This relies on now_
  // already holding the new state.
  auto add = [&](const char* name) {
    g_variant_builder_add(&changed, "{sv}", name, player_property(name));
    any = true;
  };
  if (before.status != now.status) add("PlaybackStatus");
  const bool track_changed = before.track != now.track || before.title != now.title || before.artist != now.artist ||
                             before.album != now.album || before.art_url != now.art_url ||
                             before.length_us != now.length_us;
  if (track_changed) add("Metadata");
  if (before.can_go_next != now.can_go_next) add("CanGoNext");
  if (before.can_go_previous != now.can_go_previous) add("CanGoPrevious");
  if (before.track.empty() != now.track.empty()) {
    add("CanPlay");
    add("CanPause");
  }
  // Depends on both track and length, so it is sent with any track change, even if its value stays
  // the same.
  if (track_changed || before.track.empty() != now.track.empty()) add("CanSeek");
  if (any) {
    emit_changed(kPlayerInterface, &changed);
  } else {
    // Sending the signal consumes the builder; when nothing changed, it has to be released here.
    g_variant_builder_clear(&changed);
  }
  // If the old report extrapolates to 13 s, a new position of 13.4 s passes as drift, while 20 s
  // is 7 s off and counts as a seek.
  const bool jumped = std::llabs(now.position_us - expected) > kSeekThresholdUs;
  // A different track starts at its own position, so a jump is announced only within the same one.
  if (!now.track.empty() && before.track == now.track && jumped) {
    g_dbus_connection_emit_signal(connection_, nullptr, kObjectPath, kPlayerInterface, "Seeked",
                                  g_variant_new("(x)", static_cast<gint64>(now.position_us)), nullptr);
  }
}

void MprisPlayer::emit_changed(const char* interface, GVariantBuilder* changed) {
  // The null stands for an empty list of invalidated properties, as new values are always sent
  // along. The null destination broadcasts the signal to all listeners.
  g_dbus_connection_emit_signal(connection_, nullptr, kObjectPath, "org.freedesktop.DBus.Properties",
                                "PropertiesChanged",
                                g_variant_new("(sa{sv}as)", interface, changed, nullptr), nullptr);
}

}  // namespace sonwick::gtk
