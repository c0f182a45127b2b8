/*
 * Produces the settings a window is created with: fixed ones for the main window, or ones read
 * from a document's arguments. window_settings_from refuses in two ways, and callers must handle
 * both: a value of the wrong type or range throws InvalidArgs, while an address that
 * embedded_window_url turns down comes back as the string in the variant. An optional setting that
 * is absent or null gets its default.
 */
#include "core/window_settings.hpp"

#include <cmath>

#include "core/identity.hpp"
#include "core/schemes.hpp"

namespace sonwick {
namespace {

std::optional<bool> flag(const Json& raw, const char* key) {
  auto it = raw.find(key);
  if (it == raw.end() || it->is_null()) return std::nullopt;
  if (!it->is_boolean()) throw InvalidArgs(key, "invalid type: expected a boolean");
  return it->get<bool>();
}

std::optional<int> pixels(const Json& raw, const char* key) {
  auto it = raw.find(key);
  if (it == raw.end() || it->is_null()) return std::nullopt;
  if (!it->is_number()) throw InvalidArgs(key, "invalid type: expected a number");
  const double value = it->get<double>();
  // Checked before rounding, so the result fits an int; converting NaN or a huge double would be
  // undefined.
  if (!std::isfinite(value) || std::abs(value) > 1e6) throw InvalidArgs(key, "invalid value: out of range");
  // Halves round away from zero: 100.5 gives 101 and -0.5 gives -1.
  return static_cast<int>(std::lround(value));
}

}  // namespace

WindowSettings main_window_settings() {
  WindowSettings settings;
  settings.label = "main";
  settings.url = std::string(kAppIndexUrl);
  settings.title = std::string(kProductName);
  settings.width = 1200;
  settings.height = 800;
  settings.min_width = 980;
  settings.min_height = 680;
  return settings;
}

std::variant<WindowSettings, std::string> window_settings_from(const Args& args) {
  const Json& raw = args.raw();
  WindowSettings settings;
  settings.label = args.text("label");
  std::string requested = "/";
  if (auto it = raw.find("url"); it != raw.end() && !it->is_null()) requested = args.text("url");
  auto url = embedded_window_url(requested);
  if (!url) return "a window may only show the app's own documents, not `" + requested + "`";
  settings.url = *url;
  if (auto it = raw.find("title"); it != raw.end() && !it->is_null()) settings.title = args.text("title");
  settings.width = pixels(raw, "width").value_or(settings.width);
  settings.height = pixels(raw, "height").value_or(settings.height);
  // Minimum size and position stay unset when not given, which keeps them distinct from an
  // explicit 0.
  settings.min_width = pixels(raw, "minWidth");
  settings.min_height = pixels(raw, "minHeight");
  settings.x = pixels(raw, "x");
  settings.y = pixels(raw, "y");
  settings.center = flag(raw, "center").value_or(false);
  settings.decorations = flag(raw, "decorations").value_or(true);
  settings.transparent = flag(raw, "transparent").value_or(false);
  settings.shadow = flag(raw, "shadow").value_or(true);
  settings.always_on_top = flag(raw, "alwaysOnTop").value_or(false);
  settings.skip_taskbar = flag(raw, "skipTaskbar").value_or(false);
  settings.resizable = flag(raw, "resizable").value_or(true);
  settings.focus = flag(raw, "focus").value_or(true);
  settings.visible = flag(raw, "visible").value_or(true);
  // Tested after rounding, so a width of 0.4 has become 0 and is refused.
  if (settings.width <= 0 || settings.height <= 0) throw InvalidArgs("width", "invalid value: size must be positive");
  return settings;
}

}  // namespace sonwick
