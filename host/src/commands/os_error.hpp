// Failures of file operations as the UI layer shows them: the system's own
// description followed by " (os error {n})".
#pragma once

#include <string>

namespace sonwick {

std::string os_error_text(int error_number);

}  // namespace sonwick
