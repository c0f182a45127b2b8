// Percent-decoding of URL components.
#pragma once

#include <string>
#include <string_view>

namespace sonwick {

// Decodes %XX escapes; a '%' not followed by two hex digits stays as it is.
std::string percent_decode(std::string_view text);

// The path part of a URL: everything after "scheme://authority" up to the
// first '?' or '#', still percent-encoded. A URL without a path answers "/".
std::string_view url_path(std::string_view url);

}  // namespace sonwick
