/*
 * Validates, repairs and trims UTF-8 text and cuts paths into parts, working on bytes alone
 * without touching the disk. inspect decides what counts as a well-formed character, and the
 * validating, repairing and trimming functions advance by its answer. The path functions build on
 * last_component, so parent, file name, stem and extension agree on where the last component
 * starts. Results given as views point into the caller's text and must not outlive it.
 */
#include "commands/path_text.hpp"

#include <cstdint>

namespace sonwick {
namespace {

bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// How many bytes of the sequence starting at bytes[i] are well formed, and
// whether they make a complete character.
struct Sequence {
  std::size_t valid = 0;
  bool complete = false;
};

// On failure valid counts the bytes that could still have begun a character, which is what
// lossy_utf8 replaces as one unit. For E2 82 41 the second byte fits but 41 is no continuation, so
// the result is {2, false}.
Sequence inspect(std::string_view bytes, std::size_t i) {
  const auto at = [&](std::size_t k) -> int {
    // Past the end this gives -1, which is below every allowed range, so a character cut off by
    // the end of the text fails the ordinary checks.
    return i + k < bytes.size() ? static_cast<unsigned char>(bytes[i + k]) : -1;
  };
  const int first = at(0);
  if (first < 0x80) return {1, true};
  std::size_t width = 0;
  int low = 0x80;
  int high = 0xBF;
  // C0 and C1 are left out because they could only encode ASCII in two bytes.
  if (first >= 0xC2 && first <= 0xDF) {
    width = 2;
  } else if (first >= 0xE0 && first <= 0xEF) {
    width = 3;
    // Only the second byte has a narrowed range: after E0 and F0 it excludes overlong forms, after
    // ED the surrogates, after F4 values above U+10FFFF.
    if (first == 0xE0) low = 0xA0;
    if (first == 0xED) high = 0x9F;
  } else if (first >= 0xF0 && first <= 0xF4) {
    width = 4;
    if (first == 0xF0) low = 0x90;
    if (first == 0xF4) high = 0x8F;
  } else {
    return {0, false};
  }
  const int second = at(1);
  if (second < low || second > high) return {1, false};
  for (std::size_t k = 2; k < width; ++k) {
    const int c = at(k);
    if (c < 0 || !is_continuation(static_cast<unsigned char>(c))) return {k, false};
  }
  return {width, true};
}

constexpr char32_t kWhiteSpace[] = {0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x20,   0x85,   0xA0,
                                    0x1680, 0x2000, 0x2001, 0x2002, 0x2003, 0x2004, 0x2005, 0x2006,
                                    0x2007, 0x2008, 0x2009, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F,
                                    0x3000};

bool is_white_space(char32_t c) {
  for (char32_t w : kWhiteSpace) {
    if (w == c) return true;
  }
  return false;
}

// Decodes the character at text[i] (text is valid UTF-8); sets its width.
char32_t decode_at(std::string_view text, std::size_t i, std::size_t& width) {
  // Nothing is checked here, neither bounds nor form, so callers run inspect on the same position
  // first.
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(text[i + k]); };
  const unsigned char c = b(0);
  if (c < 0x80) {
    width = 1;
    return c;
  }
  if (c < 0xE0) {
    width = 2;
    return (char32_t(c & 0x1F) << 6) | (b(1) & 0x3F);
  }
  if (c < 0xF0) {
    width = 3;
    return (char32_t(c & 0x0F) << 12) | (char32_t(b(1) & 0x3F) << 6) | (b(2) & 0x3F);
  }
  width = 4;
  return (char32_t(c & 0x07) << 18) | (char32_t(b(1) & 0x3F) << 12) | (char32_t(b(2) & 0x3F) << 6) | (b(3) & 0x3F);
}

bool is_separator(char c) { return c == '/'; }

// The components of a path as the commands understand them: separators
// collapse, "." after the first component is dropped, a trailing separator
// adds nothing.
struct LastComponent {
  std::string_view text;  // empty when the path has no components
  std::size_t start = 0;  // offset of the component in the path
};

// Works backwards from the end. For "a/b/./" it strips the slash, skips the "." at offset 4,
// strips again and returns "b" with start 2. A "." at offset 0 is kept as a component, while "/."
// comes out empty like the root.
LastComponent last_component(std::string_view path) {
  std::size_t end = path.size();
  for (;;) {
    while (end > 0 && is_separator(path[end - 1])) --end;
    if (end == 0) return {{}, 0};
    std::size_t start = end;
    while (start > 0 && !is_separator(path[start - 1])) --start;
    std::string_view comp = path.substr(start, end - start);
    if (comp == "." && start > 0) {
      end = start;
      continue;
    }
    return {comp, start};
  }
}

}  // namespace

std::size_t utf8_valid_up_to(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    const unsigned char c = static_cast<unsigned char>(bytes[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    const Sequence s = inspect(bytes, i);
    // The start of the broken character is returned, so the valid prefix never ends inside one.
    if (!s.complete) return i;
    i += s.valid;
  }
  return bytes.size();
}

std::string lossy_utf8(std::string_view bytes) {
  std::size_t valid = utf8_valid_up_to(bytes);
  if (valid == bytes.size()) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size() + 8);
  std::size_t i = 0;
  while (i < bytes.size()) {
    const unsigned char c = static_cast<unsigned char>(bytes[i]);
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
      ++i;
      continue;
    }
    const Sequence s = inspect(bytes, i);
    if (s.complete) {
      out.append(bytes.substr(i, s.valid));
      i += s.valid;
    } else {
      out.append("\xEF\xBF\xBD");
      // A byte that can't start a character has valid 0; it must still be stepped over or the loop
      // would never end.
      i += s.valid == 0 ? 1 : s.valid;
    }
  }
  return out;
}

std::string_view trim_unicode(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    if (!inspect(text, begin).complete) break;
    std::size_t width = 1;
    const char32_t c = decode_at(text, begin, width);
    if (!is_white_space(c)) break;
    begin += width;
  }
  std::size_t end = text.size();
  while (end > begin) {
    // Steps back over continuation bytes to find where the last character starts, never going
    // below begin.
    std::size_t start = end - 1;
    while (start > begin && is_continuation(static_cast<unsigned char>(text[start]))) --start;
    if (!inspect(text, start).complete) break;
    std::size_t width = 1;
    const char32_t c = decode_at(text, start, width);
    // The character must reach exactly to end. With the bytes 20 80, start lands on the space,
    // whose width 1 falls short of end 2, so trimming stops and the stray 80 is kept.
    if (start + width != end || !is_white_space(c)) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

std::optional<std::string_view> path_file_name(std::string_view path) {
  const LastComponent last = last_component(path);
  if (last.text.empty() || last.text == "." || last.text == "..") return std::nullopt;
  return last.text;
}

std::optional<std::string_view> path_parent(std::string_view path) {
  const LastComponent last = last_component(path);
  if (last.text.empty()) return std::nullopt;
  // For "/a/./b" end starts at 5, drops to 3 past the "." and then to 2, giving "/a". A bare "b"
  // gives an empty view rather than nothing, so callers that need a folder must test for both.
  std::size_t end = last.start;
  // Drop the separators and "." components between the parent and the last
  // component, but keep a root separator.
  for (;;) {
    while (end > 1 && is_separator(path[end - 1])) --end;
    // The separator before the dot is required, so a folder name that merely ends in a dot, such
    // as "a.", is left whole.
    if (end >= 2 && path[end - 1] == '.' && is_separator(path[end - 2])) {
      end -= 1;
      continue;
    }
    break;
  }
  if (end == 1 && is_separator(path[0])) return path.substr(0, 1);
  return path.substr(0, end);
}

NameParts split_file_name(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return {};
  const std::size_t dot = name.rfind('.');
  // A trailing dot gives an empty extension, not a missing one: "a." splits into "a" and "".
  if (dot == std::string_view::npos || dot == 0) return {name, std::nullopt};
  return {name.substr(0, dot), name.substr(dot + 1)};
}

std::optional<std::string_view> path_extension(std::string_view path) {
  const auto name = path_file_name(path);
  if (!name) return std::nullopt;
  return split_file_name(*name).extension;
}

std::optional<std::string_view> path_stem(std::string_view path) {
  const auto name = path_file_name(path);
  if (!name) return std::nullopt;
  return split_file_name(*name).stem;
}

std::string path_join(std::string_view base, std::string_view part) {
  if (!part.empty() && is_separator(part.front())) return std::string(part);
  std::string out;
  out.reserve(base.size() + 1 + part.size());
  out.append(base);
  // An empty base gets no separator, since that would turn a relative part into an absolute path.
  if (!out.empty() && !is_separator(out.back())) out.push_back('/');
  out.append(part);
  return out;
}

// Folds only A to Z, whatever the locale; bytes of non-ASCII characters must match exactly.
bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i];
    char y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

}  // namespace sonwick
