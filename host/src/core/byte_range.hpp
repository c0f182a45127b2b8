// HTTP byte ranges ("Range: bytes=...") for the local file scheme.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace sonwick {

struct ByteRange {
  enum class Kind {
    whole,          // no usable Range header: answer 200 with the whole file
    partial,        // answer 206 with bytes first..last
    unsatisfiable,  // answer 416
  };
  Kind kind = Kind::whole;
  std::uint64_t first = 0;
  std::uint64_t last = 0;  // inclusive

  std::uint64_t length() const { return kind == Kind::partial ? last - first + 1 : 0; }
};

// Reads a Range header value for a file of `size` bytes. Only the first range
// of a list is honoured; a header that is not a byte range is ignored.
ByteRange parse_byte_range(std::string_view header, std::uint64_t size);

// "bytes first-last/size" for 206, "bytes */size" for 416.
std::string content_range(const ByteRange& range, std::uint64_t size);

}  // namespace sonwick
