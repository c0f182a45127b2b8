// Content types of served files, chosen by file extension.
#pragma once

#include <string_view>

namespace sonwick {

// The content type for a path by its extension (case-insensitive);
// "application/octet-stream" when the extension is unknown or absent.
std::string_view content_type_for(std::string_view path);

}  // namespace sonwick
