// How a window is built: the main window's built-in settings and the options
// a document passes when it creates a window.
#pragma once

#include <optional>
#include <variant>
#include <string>

#include "core/command.hpp"

namespace sonwick {

struct WindowSettings {
  std::string label;
  std::string url;  // an embedded document
  std::string title;
  int width = 800;  // inner size, logical pixels
  int height = 600;
  std::optional<int> min_width;
  std::optional<int> min_height;
  std::optional<int> x;  // outer position, logical pixels
  std::optional<int> y;
  bool center = false;
  bool decorations = true;
  bool transparent = false;
  bool shadow = true;
  bool always_on_top = false;
  bool skip_taskbar = false;
  bool resizable = true;
  bool focus = true;
  bool visible = true;
  // Where the window's size, position and maximised state are kept across
  // restarts; empty for a window that is placed afresh every time.
  std::string geometry_file;
};

// Label `main`, "Sonwick", 1200 x 800, at least 980 x 680, no maximum,
// standard frame, placed by the platform, visible and focused.
WindowSettings main_window_settings();

// The options of window:create (camelCase keys as WindowOptions of the UI's
// host module). Throws InvalidArgs for a value of the wrong type; answers the
// refusal text when the address is not an embedded document.
std::variant<WindowSettings, std::string> window_settings_from(const Args& args);

}  // namespace sonwick
