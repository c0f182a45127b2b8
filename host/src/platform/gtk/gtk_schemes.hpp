// The two URL schemes of the web views: the embedded documents and local
// files.
#pragma once

#include "platform/gtk/gtk_compat.hpp"

namespace sonwick::gtk {

// Registers both schemes on the context and marks them secure and
// CORS-enabled, so the page is a secure context that may fetch the music
// service and read local media into Web Audio and canvases.
void register_schemes(WebKitWebContext* context);

}  // namespace sonwick::gtk
