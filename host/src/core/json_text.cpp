/*
 * Appends JSON text to a string the caller owns, so no Json value is built on the usual path. For
 * an object, key_ writes the comma, key and colon, and a field overload then appends the value to
 * the string key_ hands back. Strings are escaped in one pass and checked for valid UTF-8 only
 * when a byte of 0x80 or above turned up; text that fails the check goes to Json::dump() so that
 * the library raises its own error.
 */
#include "core/json_text.hpp"

#include <charconv>

#include "core/command.hpp"

namespace sonwick {
namespace {

// Well-formed UTF-8 (no overlong forms, surrogates or code points above
// U+10FFFF), the text Json::dump() accepts.
bool is_well_formed_utf8(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  const auto continuation = [](unsigned char c) { return (c & 0xC0) == 0x80; };
  while (p < end) {
    const unsigned char c = *p;
    if (c < 0x80) {
      ++p;
      continue;
    }
    std::size_t length;
    // Four lead bytes narrow this range: 0xE0 and 0xF0 to bar overlong forms, 0xED to bar
    // surrogates, 0xF4 to stop at U+10FFFF. E0 80 80 is refused because 0x80 is below 0xA0.
    unsigned char low = 0x80, high = 0xBF;  // range of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
      length = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      length = 3;
      if (c == 0xE0) low = 0xA0;
      if (c == 0xED) high = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      length = 4;
      if (c == 0xF0) low = 0x90;
      if (c == 0xF4) high = 0x8F;
    } else {
      return false;
    }
    // The length test comes first, so a sequence cut off at the end of the text is refused before
    // p[1] is read.
    if (static_cast<std::size_t>(end - p) < length || p[1] < low || p[1] > high) return false;
    for (std::size_t i = 2; i < length; ++i) {
      if (!continuation(p[i])) return false;
    }
    p += length;
  }
  return true;
}

constexpr char kHexDigits[] = "0123456789abcdef";

}  // namespace

std::string lossy_utf8_text(std::string_view text) {
  if (is_well_formed_utf8(text)) return std::string(text);
  // Json::dump()'s own replacement: each invalid byte becomes U+FFFD.
  const std::string quoted = Json(std::string(text)).dump(-1, ' ', false, Json::error_handler_t::replace);
  // Parsing takes the quotes and escapes off again, leaving the plain text with its replacements.
  return Json::parse(quoted).get<std::string>();
}

void append_json_string(std::string& out, std::string_view text) {
  const std::size_t start = out.size();
  out.push_back('"');
  bool non_ascii = false;
  // For a"b the quote at index 1 flushes a, writes the escape and moves this to 2; the append
  // after the loop then adds b.
  std::size_t plain = 0;  // start of the run of bytes copied as they are
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      non_ascii = true;
      continue;
    }
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(text.data() + plain, i - plain);
    plain = i + 1;
    switch (c) {
      case '"': out.append("\\\""); break;
      case '\\': out.append("\\\\"); break;
      case '\b': out.append("\\b"); break;
      case '\f': out.append("\\f"); break;
      case '\n': out.append("\\n"); break;
      case '\r': out.append("\\r"); break;
      case '\t': out.append("\\t"); break;
      default: {
        const char escape[] = {'\\', 'u', '0', '0', kHexDigits[c >> 4], kHexDigits[c & 0xF]};
        out.append(escape, sizeof escape);
      }
    }
  }
  out.append(text.data() + plain, text.size() - plain);
  out.push_back('"');
  if (non_ascii && !is_well_formed_utf8(text)) {
    // Json::dump() refuses the text; fail exactly as it does.
    out.resize(start);
    // dump() throws before anything is appended, which leaves out at the length it had on entry.
    out += Json(std::string(text)).dump();
  }
}

void append_json_number(std::string& out, std::uint64_t number) {
  // The largest 64-bit value, 18446744073709551615, has 20 digits, so to_chars cannot run out of
  // room.
  char digits[20];
  const auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
  out.append(digits, static_cast<std::size_t>(end - digits));
}

void append_json_bytes(std::string& out, std::span<const std::uint8_t> bytes) {
  out.push_back('[');
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i != 0) out.push_back(',');
    append_json_number(out, bytes[i]);
  }
  out.push_back(']');
}

void JsonObjectText::field(std::string_view key, const std::optional<std::string>& text) {
  std::string& out = key_(key);
  if (text) append_json_string(out, *text);
  else out.append("null");
}

void JsonObjectText::field(std::string_view key, const std::optional<std::vector<std::uint8_t>>& bytes) {
  std::string& out = key_(key);
  if (bytes) append_json_bytes(out, *bytes);
  else out.append("null");
}

// Must be followed by exactly one value, or the object is malformed. Repeated keys are written as
// they come.
std::string& JsonObjectText::key_(std::string_view key) {
  if (!first_) out_.push_back(',');
  first_ = false;
  append_json_string(out_, key);
  out_.push_back(':');
  return out_;
}

}  // namespace sonwick
