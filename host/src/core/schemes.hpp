// The URL schemes the host serves to its web views.
#pragma once

#include <string_view>

namespace sonwick {

// The embedded documents: sonwick://app/index.html, sonwick://app/assets/...
inline constexpr std::string_view kAppScheme = "sonwick";
inline constexpr std::string_view kAppOrigin = "sonwick://app";
inline constexpr std::string_view kAppIndexUrl = "sonwick://app/index.html";

}  // namespace sonwick

#include <optional>
#include <string>

namespace sonwick {

// The address a new window may open: a path of the embedded documents such
// as "/?view=desktop-lyrics" or "index.html", or a full address under
// kAppOrigin. Anything else (another scheme or host) answers nullopt.
std::optional<std::string> embedded_window_url(std::string_view requested);

}  // namespace sonwick
