// Creating what a workspace lacks: its four folders, the three template
// sheets and the read-me. Nothing that exists is ever overwritten.
#pragma once

#include <string>

#include "workspace/scan.hpp"

namespace sonwick::workspace {

// Initialises the workspace at root and answers its scan.
Fallible<ImportWorkspaceScan> initialize_import_workspace(const std::string& root);

}  // namespace sonwick::workspace
