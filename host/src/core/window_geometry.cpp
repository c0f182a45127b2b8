/*
 * Reads a window's position and size from a JSON record, fits them into one of the work areas
 * passed in, and writes a geometry back under the same keys. Parsing rejects a record with numbers
 * beyond kLimit; fitting relies on that for its sums and does not check again. The maximised flag
 * passes through fitting unchanged.
 */
#include "core/window_geometry.hpp"

#include <algorithm>
#include <cstdint>

#include <nlohmann/json.hpp>

namespace sonwick {
namespace {

constexpr int kLimit = 100000;  // far beyond any screen; keeps the arithmetic in range

std::int64_t overlap(const WindowGeometry& g, const ScreenArea& a) {
  const std::int64_t w = std::min<std::int64_t>(g.x + g.width, a.x + a.width) - std::max(g.x, a.x);
  const std::int64_t h = std::min<std::int64_t>(g.y + g.height, a.y + a.height) - std::max(g.y, a.y);
  // Both extents must be positive before multiplying, or two negative gaps would give a positive
  // area. The product needs 64 bits: 100000 * 100000 exceeds a 32-bit int.
  return w > 0 && h > 0 ? w * h : 0;
}

}  // namespace

std::optional<WindowGeometry> parse_window_geometry(std::string_view text) {
  // With exceptions off, malformed text gives a discarded value, which the object test rejects.
  const nlohmann::json record = nlohmann::json::parse(text, nullptr, false);
  if (!record.is_object()) return std::nullopt;
  WindowGeometry geometry;
  for (auto [key, field] : {std::pair{"x", &geometry.x}, std::pair{"y", &geometry.y},
                            std::pair{"width", &geometry.width}, std::pair{"height", &geometry.height}}) {
    const auto it = record.find(key);
    if (it == record.end() || !it->is_number_integer()) return std::nullopt;
    const auto value = it->get<std::int64_t>();
    if (value < -kLimit || value > kLimit) return std::nullopt;
    *field = static_cast<int>(value);
  }
  if (geometry.width <= 0 || geometry.height <= 0) return std::nullopt;
  const auto maximized = record.find("maximized");
  // A missing or non-boolean flag counts as false and does not reject the record.
  geometry.maximized = maximized != record.end() && maximized->is_boolean() && maximized->get<bool>();
  return geometry;
}

std::string window_geometry_text(const WindowGeometry& geometry) {
  return nlohmann::json{{"x", geometry.x},
                        {"y", geometry.y},
                        {"width", geometry.width},
                        {"height", geometry.height},
                        {"maximized", geometry.maximized}}
      .dump();
}

std::optional<WindowGeometry> fit_window_geometry(const WindowGeometry& stored, const std::vector<ScreenArea>& areas,
                                                  int min_width, int min_height) {
  if (areas.empty()) return std::nullopt;
  const ScreenArea* best = &areas.front();
  std::int64_t best_overlap = 0;
  for (const ScreenArea& area : areas) {
    // Strictly greater, so the earlier area wins a tie.
    if (const std::int64_t o = overlap(stored, area); o > best_overlap) {
      best_overlap = o;
      best = &area;
    }
  }
  WindowGeometry fitted = stored;
  // The minimum is applied last and wins over a smaller area: minimum 980 in an 800 wide area
  // gives 980.
  fitted.width = std::max(min_width, std::min(stored.width, best->width));
  fitted.height = std::max(min_height, std::min(stored.height, best->height));
  if (best_overlap == 0) {
    // Its monitor is gone: centre it on the first one.
    fitted.x = best->x + (best->width - fitted.width) / 2;
    fitted.y = best->y + (best->height - fitted.height) / 2;
  }
  // The area's left edge is applied last, so an oversized window starts there: 980 wide in 0..800
  // gives -180, then 0. std::clamp would not do, as its bounds would cross.
  fitted.x = std::max(best->x, std::min(fitted.x, best->x + best->width - fitted.width));
  fitted.y = std::max(best->y, std::min(fitted.y, best->y + best->height - fitted.height));
  return fitted;
}

}  // namespace sonwick
