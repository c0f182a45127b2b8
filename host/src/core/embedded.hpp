// The tables generated at build time by embed_files.
#pragma once

#include "core/documents.hpp"

namespace sonwick {

// The UI build output: /index.html, /assets/index-<hash>.js and .css, ...
FileTable ui_documents();

// Scripts the host injects into its documents: /bridge.js.
FileTable host_scripts();

// The application's icons: /32x32.png, /128x128.png, /128x128@2x.png.
FileTable host_icons();

}  // namespace sonwick
