// JSON text written directly, byte for byte as Json::dump() writes the same
// value (compact; text other than control characters, `"` and `\` as it is,
// non-ASCII included), for large answers whose JSON value would cost more to
// build and encode than the answer itself.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace sonwick {

// The text with every invalid UTF-8 sequence replaced by U+FFFD.
std::string lossy_utf8_text(std::string_view text);

// A JSON string. Text that is not valid UTF-8 throws Json::dump()'s error.
void append_json_string(std::string& out, std::string_view text);
void append_json_number(std::string& out, std::uint64_t number);
// A list of numbers, one per byte.
void append_json_bytes(std::string& out, std::span<const std::uint8_t> bytes);

// One JSON object, written field by field in call order; end() closes it.
class JsonObjectText {
 public:
  explicit JsonObjectText(std::string& out) : out_(out) { out_.push_back('{'); }

  void field(std::string_view key, const std::string& text) { append_json_string(key_(key), text); }
  void field(std::string_view key, std::uint64_t number) { append_json_number(key_(key), number); }
  void field(std::string_view key, const std::optional<std::string>& text);
  void field(std::string_view key, const std::optional<std::vector<std::uint8_t>>& bytes);
  // Starts a field whose value the caller appends to the answered text.
  std::string& raw_field(std::string_view key) { return key_(key); }
  void end() { out_.push_back('}'); }

 private:
  std::string& key_(std::string_view key);

  std::string& out_;
  bool first_ = true;
};

}  // namespace sonwick
