// The URL scheme of the embedded documents.
#pragma once

#include "platform/gtk/gtk_compat.hpp"

namespace sonwick::gtk {

// Registers the app scheme on the context and marks it secure and
// CORS-enabled, so the page is a secure context that may fetch the music
// service.
void register_schemes(WebKitWebContext* context);

}  // namespace sonwick::gtk
