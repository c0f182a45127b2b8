// The tables generated at build time by embed_files.
#pragma once

#include "core/documents.hpp"

namespace sonwick {

// The UI build output: /index.html, /assets/index-<hash>.js and .css, ...
FileTable ui_documents();

// Scripts the host injects into its documents: /bridge.js.
FileTable host_scripts();

}  // namespace sonwick
