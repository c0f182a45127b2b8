// Where the main window was and how large, kept across restarts as GTK apps
// do: read when the window is built, fitted into the monitors present now.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sonwick {

// Logical pixels: the outer position and the inner size of the window as it
// was last shown unmaximised, and whether it was maximised.
struct WindowGeometry {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool maximized = false;
};

// A monitor's work area in logical pixels.
struct ScreenArea {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// The stored record; nullopt for a missing, unreadable or implausible one.
std::optional<WindowGeometry> parse_window_geometry(std::string_view text);
std::string window_geometry_text(const WindowGeometry& geometry);

// The stored geometry moved into the work area it overlaps most (the first
// area when it overlaps none, for a monitor that is gone), shrunk to fit that
// area but never below the minimum size. nullopt when there is no area.
std::optional<WindowGeometry> fit_window_geometry(const WindowGeometry& stored, const std::vector<ScreenArea>& areas,
                                                  int min_width, int min_height);

}  // namespace sonwick
