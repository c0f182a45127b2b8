// The demo account and its small library.
#pragma once

#include "app.hpp"

namespace sonwick::service {

inline constexpr const char* kDemoPhone = "13800000000";
inline constexpr const char* kDemoPassword = "sonwick123";

// Creates the demo data unless the demo account exists already. Returns
// false when it was there.
bool seed_demo(App& app, const std::string& password);

}  // namespace sonwick::service
