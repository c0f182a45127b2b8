// An answer of the file server whose body another part of the host
// produces while it is sent (a cloud song's bytes, from the audio cache or
// the service).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace sonwick {

struct StreamAnswer {
  int status = 404;
  std::string content_type;
  std::uint64_t length = 0;  // of the body
  std::vector<std::pair<std::string, std::string>> headers;
  // Fills up to `size` bytes of the body: their count, 0 at its end, -1
  // when it cannot be completed (the connection is then closed). Empty for
  // an answer without a body.
  std::function<std::ptrdiff_t(char* buffer, std::size_t size)> read;
};

// The answer for a stream handle and the request's Range header (null
// when absent).
using StreamSource = std::function<StreamAnswer(std::string_view handle, const std::string* range)>;

}  // namespace sonwick
