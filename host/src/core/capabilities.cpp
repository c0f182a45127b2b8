/*
 * Decides from fixed lists whether a document's request may go ahead. Window facilities must pass
 * checks on the caller's address, its window, the operation and the target window, while commands
 * are checked by address alone. No state is kept between calls: each check compares exact,
 * case-sensitive text and answers a refusal text or nullopt.
 */
#include "core/capabilities.hpp"

#include <array>

#include "core/schemes.hpp"

namespace sonwick {
namespace {

// The count must match the labels: a larger one would add empty entries, and an empty label would
// then count as granted.
constexpr std::array<std::string_view, 3> kGrantedWindows{"main", "desktop-lyrics", "desktop-lyrics-settings"};

// The colon is part of each prefix, so `windows` is no facility. An empty entry would match every
// name.
constexpr std::array<std::string_view, 4> kFacilityPrefixes{"app:", "event:", "webview:", "window:"};

// The capability set, by bridge name.
constexpr std::array kGrantedOperations = std::to_array<std::string_view>({
    // Application
    "app:supports_multiple_windows",
    // Events (event:next is how a listening document receives them)
    "event:emit",
    "event:emit_to",
    "event:listen",
    "event:unlisten",
    "event:next",
    // Web views
    "webview:create",
    "webview:get_all_webviews",
    "webview:toggle_devtools",
    "webview:close",
    "webview:show",
    "webview:position",
    "webview:size",
    // Windows, reading
    "window:title",
    "window:theme",
    "window:scale_factor",
    "window:inner_position",
    "window:outer_position",
    "window:inner_size",
    "window:outer_size",
    "window:is_fullscreen",
    "window:is_minimized",
    "window:is_maximized",
    "window:is_focused",
    "window:is_decorated",
    "window:is_resizable",
    "window:is_maximizable",
    "window:is_minimizable",
    "window:is_closable",
    "window:is_visible",
    "window:is_enabled",
    "window:is_always_on_top",
    "window:activity_name",
    "window:scene_identifier",
    "window:current_monitor",
    "window:primary_monitor",
    "window:available_monitors",
    "window:monitor_from_point",
    "window:cursor_position",
    "window:get_all_windows",
    // Windows, acting
    "window:create",
    "window:show",
    "window:hide",
    "window:close",
    "window:destroy",
    "window:minimize",
    "window:unminimize",
    "window:toggle_maximize",
    "window:internal_toggle_maximize",
    "window:set_focus",
    "window:set_size",
    "window:set_position",
    "window:set_always_on_top",
    "window:set_fullscreen",
    "window:set_ignore_cursor_events",
    "window:start_dragging",
});

template <typename List>
bool contains(const List& list, std::string_view value) {
  for (std::string_view item : list) {
    if (item == value) return true;
  }
  return false;
}

}  // namespace

// Tests the prefix only: `window:set_title` is a facility although the capability set lacks it,
// and check_window_request then refuses it.
bool is_window_facility(std::string_view name) {
  for (std::string_view prefix : kFacilityPrefixes) {
    if (name.starts_with(prefix)) return true;
  }
  return false;
}

bool is_granted_window(std::string_view label) { return contains(kGrantedWindows, label); }

bool is_granted_operation(std::string_view name) { return contains(kGrantedOperations, name); }

bool is_embedded_document_url(std::string_view url) { return url.starts_with(kAppOrigin) && (url.size() == kAppOrigin.size() || url[kAppOrigin.size()] == '/'); }

std::optional<std::string> check_window_request(std::string_view name, std::string_view caller_url,
                                                std::string_view caller_label, std::string_view target_label) {
  const std::string op(name);
  // The first failing check chooses the refusal text, so a foreign page gets this one whatever
  // window or operation it names.
  if (!is_embedded_document_url(caller_url)) {
    return "window operation `" + op + "` is not allowed: only the app's own documents may use window facilities";
  }
  if (!is_granted_window(caller_label)) {
    return "window operation `" + op + "` is not allowed for window `" + std::string(caller_label) + "`";
  }
  if (!is_granted_operation(name)) {
    return "window operation `" + op + "` is not allowed: it is not in the capability set";
  }
  // An empty target means the caller's own window, whose label has already passed above. A named
  // one needs the grant itself: `main` may act on `desktop-lyrics` but not on a window labelled
  // `other`.
  if (!target_label.empty() && !is_granted_window(target_label)) {
    return "window operation `" + op + "` is not allowed on window `" + std::string(target_label) + "`";
  }
  return std::nullopt;
}

// Takes no window label, so an embedded document may invoke commands from a window outside the
// granted list.
std::optional<std::string> check_command_caller(std::string_view name, std::string_view caller_url) {
  if (is_embedded_document_url(caller_url)) return std::nullopt;
  return "command `" + std::string(name) + "` is not allowed: only the app's own documents may invoke commands";
}

}  // namespace sonwick
