/*
 * Turns a Range header into the bounds a file response needs, and such bounds into the value of a
 * Content-Range header. Text that cannot be read yields the default whole range instead of an
 * error. A partial range lies inside the file, with first <= last < size, so an empty file never
 * gets one.
 */
#include "core/byte_range.hpp"

#include <cctype>
#include <charconv>
#include <optional>

namespace sonwick {
namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

std::optional<std::uint64_t> parse_number(std::string_view s) {
  if (s.empty()) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value);
  // from_chars stops at the first character that is not a digit, so the end check rejects text
  // like "12x". A number too large for 64 bits sets the error.
  if (error != std::errc{} || end != s.data() + s.size()) return std::nullopt;
  return value;
}

}  // namespace

ByteRange parse_byte_range(std::string_view header, std::uint64_t size) {
  ByteRange whole;
  header = trim(header);
  constexpr std::string_view kUnit = "bytes=";
  if (header.size() < kUnit.size()) return whole;
  for (std::size_t i = 0; i < kUnit.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(header[i])) != kUnit[i]) return whole;
  }
  const std::string_view ranges = header.substr(kUnit.size());
  const std::string_view first_range = trim(ranges.substr(0, ranges.find(',')));
  const auto dash = first_range.find('-');
  if (dash == std::string_view::npos) return whole;
  const std::string_view first_text = trim(first_range.substr(0, dash));
  const std::string_view last_text = trim(first_range.substr(dash + 1));

  ByteRange range{ByteRange::Kind::partial, 0, 0};
  if (first_text.empty()) {
    // Suffix range: the last n bytes.
    const auto count = parse_number(last_text);
    if (!count) return whole;
    if (*count == 0 || size == 0) return {ByteRange::Kind::unsatisfiable};
    // With size 1000, "-200" gives 800 to 999, and "-5000" gives 0 to 999, still as a partial
    // range.
    range.first = *count >= size ? 0 : size - *count;
    range.last = size - 1;
    return range;
  }
  const auto first = parse_number(first_text);
  if (!first) return whole;
  std::optional<std::uint64_t> last;
  if (!last_text.empty()) {
    last = parse_number(last_text);
    if (!last || *last < *first) return whole;
  }
  // Past this check size is above zero, so size - 1 below cannot wrap round.
  if (*first >= size) return {ByteRange::Kind::unsatisfiable};
  range.first = *first;
  // With size 1000, "500-" and "500-5000" both end at 999.
  range.last = last && *last < size ? *last : size - 1;
  return range;
}

std::string content_range(const ByteRange& range, std::uint64_t size) {
  if (range.kind == ByteRange::Kind::partial) {
    return "bytes " + std::to_string(range.first) + "-" + std::to_string(range.last) + "/" + std::to_string(size);
  }
  return "bytes */" + std::to_string(size);
}

}  // namespace sonwick
