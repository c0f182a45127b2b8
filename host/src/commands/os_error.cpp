#include "commands/os_error.hpp"

#include <cstring>

#include "commands/path_text.hpp"

namespace sonwick {

std::string os_error_text(int error_number) {
  char buffer[256];
  // GNU strerror_r answers a pointer that may or may not be the buffer.
  const char* text = strerror_r(error_number, buffer, sizeof buffer);
  // Under a locale that is not UTF-8 the system's text may not be UTF-8.
  return lossy_utf8(text) + " (os error " + std::to_string(error_number) + ")";
}

}  // namespace sonwick
