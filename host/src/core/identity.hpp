// The application's identity, built into the executable.
#pragma once

#include <string_view>

namespace sonwick {

inline constexpr std::string_view kProductName = "Sonwick";
inline constexpr std::string_view kVersion = "0.1.0";
inline constexpr std::string_view kBundleIdentifier = "com.ardenvale.musicplayer";
inline constexpr std::string_view kDescription = "Sonwick桌面端";

}  // namespace sonwick
