/*
 * Turns raw text and numbers into the forms the service stores, compares or shows, and draws
 * random strings. The functions keep no state between calls. Character set work goes through
 * convert, which index_initial uses on one character to find its pinyin letter and decode_lyric on
 * a whole file when the bytes are not already UTF-8. Random values and token digests come from
 * libsodium. Malformed input is reported through the return value: nullopt, false, "#" or an empty
 * string, depending on the function.
 */
#include "text.hpp"

#include <iconv.h>
#include <sodium.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <stdexcept>

namespace sonwick::service {

namespace {

// Converts with glibc's iconv; nullopt when the input does not convert.
std::optional<std::string> convert(std::string_view input, const char* from, const char* to) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  // Four bytes per input byte, plus a margin, exceed what the conversions used here need, so a
  // single iconv call is enough.
  std::string out(input.size() * 4 + 16, '\0');
  char* in_ptr = const_cast<char*>(input.data());
  size_t in_left = input.size();
  char* out_ptr = out.data();
  size_t out_left = out.size();
  size_t rc = iconv(cd, &in_ptr, &in_left, &out_ptr, &out_left);
  iconv_close(cd);
  if (rc == static_cast<size_t>(-1) || in_left != 0) return std::nullopt;
  out.resize(out.size() - out_left);
  return out;
}

// First GB2312 code of each pinyin initial among the level-1 characters,
// which are ordered by pinyin. I, U and V start no syllable.
struct InitialRange {
  unsigned code;
  char letter;
};
constexpr std::array<InitialRange, 23> kInitials{{
    {0xB0A1, 'A'}, {0xB0C5, 'B'}, {0xB2C1, 'C'}, {0xB4EE, 'D'}, {0xB6EA, 'E'}, {0xB7A2, 'F'},
    {0xB8C1, 'G'}, {0xB9FE, 'H'}, {0xBBF7, 'J'}, {0xBFA6, 'K'}, {0xC0AC, 'L'}, {0xC2E8, 'M'},
    {0xC4C3, 'N'}, {0xC5B6, 'O'}, {0xC5BE, 'P'}, {0xC6DA, 'Q'}, {0xC8BB, 'R'}, {0xC8F6, 'S'},
    {0xCBFA, 'T'}, {0xCDDA, 'W'}, {0xCEF4, 'X'}, {0xD1B9, 'Y'}, {0xD4D1, 'Z'},
}};
constexpr unsigned kLevelOneEnd = 0xD7F9;

// Sequence length told by a lead byte, for example 3 for 0xE6; 0 marks a byte that cannot start a
// character, such as a continuation byte.
size_t utf8_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if ((lead >> 5) == 0x6) return 2;
  if ((lead >> 4) == 0xE) return 3;
  if ((lead >> 3) == 0x1E) return 4;
  return 0;
}

}  // namespace

std::string index_initial(std::string_view text) {
  std::string t = trim(text);
  if (t.empty()) return "#";
  auto lead = static_cast<unsigned char>(t[0]);
  if (std::isalpha(lead)) return std::string(1, static_cast<char>(std::toupper(lead)));
  size_t n = utf8_length(lead);
  // Digits and ASCII punctuation have length 1 and end here, as does a sequence cut short by the
  // end of the text.
  if (n < 2 || n > t.size()) return "#";
  auto gb = convert(std::string_view(t).substr(0, n), "UTF-8", "GB18030");
  // GB18030 writes characters outside the two-byte set as four bytes; those have no place in the
  // table.
  if (!gb || gb->size() != 2) return "#";
  unsigned code = (static_cast<unsigned char>((*gb)[0]) << 8) | static_cast<unsigned char>((*gb)[1]);
  if (code < kInitials.front().code || code >= kLevelOneEnd) return "#";
  char letter = '#';
  // The last range starting at or below the code wins, so the table must stay in ascending order:
  // 0xC7E7 is past 0xC6DA (Q) but before 0xC8BB (R), giving Q.
  for (const auto& range : kInitials) {
    if (code >= range.code) letter = range.letter;
  }
  return std::string(1, letter);
}

bool is_utf8(std::string_view bytes) {
  size_t i = 0;
  while (i < bytes.size()) {
    auto c = static_cast<unsigned char>(bytes[i]);
    size_t n = utf8_length(c);
    if (n == 0 || i + n > bytes.size()) return false;
    for (size_t k = 1; k < n; ++k) {
      if ((static_cast<unsigned char>(bytes[i + k]) & 0xC0) != 0x80) return false;
    }
    // Leads 0xC0 and 0xC1 would spell an ASCII character in two bytes, which UTF-8 forbids.
    if (n == 2 && c < 0xC2) return false;
    i += n;
  }
  return true;
}

size_t utf8_count(std::string_view text) {
  size_t n = 0;
  for (char ch : text) {
    if ((static_cast<unsigned char>(ch) & 0xC0) != 0x80) ++n;
  }
  return n;
}

// Tries the marked encodings first, then UTF-8 before GB18030, because UTF-8 bytes often convert
// as GB18030 too and would come out as wrong characters.
std::optional<std::string> decode_lyric(std::string_view bytes) {
  if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") {
    bytes.remove_prefix(3);
    if (!is_utf8(bytes)) return std::nullopt;
    return std::string(bytes);
  }
  // The mark is cut off because a converter told the byte order would keep it as a character of
  // the text.
  if (bytes.size() >= 2 && bytes.substr(0, 2) == "\xFF\xFE") return convert(bytes.substr(2), "UTF-16LE", "UTF-8");
  if (bytes.size() >= 2 && bytes.substr(0, 2) == "\xFE\xFF") return convert(bytes.substr(2), "UTF-16BE", "UTF-8");
  if (is_utf8(bytes)) return std::string(bytes);
  return convert(bytes, "GB18030", "UTF-8");
}

std::string trim(std::string_view text) {
  size_t b = 0, e = text.size();
  while (b < e && std::isspace(static_cast<unsigned char>(text[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(text[e - 1]))) --e;
  return std::string(text.substr(b, e - b));
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string format_bytes(std::int64_t bytes) {
  if (bytes < 0) bytes = 0;
  static const char* units[] = {"B", "KB", "MB", "GB", "TB"};
  double value = static_cast<double>(bytes);
  int unit = 0;
  while (value >= 1024.0 && unit < 4) {
    value /= 1024.0;
    ++unit;
  }
  char buf[32];
  if (unit == 0) {
    std::snprintf(buf, sizeof buf, "%lld B", static_cast<long long>(bytes));
  } else {
    std::snprintf(buf, sizeof buf, "%.2f", value);
    // Zeros are stripped only down to the decimal point, so 1.50 becomes 1.5 and 10.00 becomes 10,
    // not 1.
    std::string s = buf;
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
    return s + " " + units[unit];
  }
  return buf;
}

std::string iso_time(std::int64_t epoch_seconds) {
  std::time_t t = static_cast<std::time_t>(epoch_seconds);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

std::int64_t now_seconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::optional<std::int64_t> parse_date(std::string_view text) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9}) {
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) return std::nullopt;
  }
  std::tm tm{};
  tm.tm_year = std::stoi(std::string(text.substr(0, 4))) - 1900;
  tm.tm_mon = std::stoi(std::string(text.substr(5, 2))) - 1;
  tm.tm_mday = std::stoi(std::string(text.substr(8, 2)));
  if (tm.tm_mon < 0 || tm.tm_mon > 11 || tm.tm_mday < 1 || tm.tm_mday > 31) return std::nullopt;
  return static_cast<std::int64_t>(timegm(&tm));
}

bool valid_phone(std::string_view phone) {
  if (phone.size() != 11 || phone[0] != '1' || phone[1] < '3' || phone[1] > '9') return false;
  return std::all_of(phone.begin(), phone.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string random_hex(size_t bytes) {
  std::string raw(bytes, '\0');
  randombytes_buf(raw.data(), raw.size());
  std::string out(bytes * 2 + 1, '\0');
  sodium_bin2hex(out.data(), out.size(), reinterpret_cast<const unsigned char*>(raw.data()), raw.size());
  out.pop_back();
  return out;
}

std::string random_digits(size_t count) {
  std::string out;
  for (size_t i = 0; i < count; ++i) out.push_back(static_cast<char>('0' + randombytes_uniform(10)));
  return out;
}

std::string random_code(size_t count) {
  static const char alphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
  std::string out;
  // The terminating '\0' is left out of the draw, so it is made from the 32 visible characters.
  for (size_t i = 0; i < count; ++i) out.push_back(alphabet[randombytes_uniform(sizeof alphabet - 1)]);
  return out;
}

std::string hash_token(std::string_view token) {
  unsigned char digest[crypto_generichash_BYTES];
  // No key is used, so equal tokens give equal digests and a stored digest can be compared with a
  // presented token's.
  crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(token.data()), token.size(),
                     nullptr, 0);
  char hex[crypto_generichash_BYTES * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
  return hex;
}

// Only the part after the last dot counts: "a.tar.GZ" gives "gz". A part that is too long or has
// another character gives an empty string, not a shortened one.
std::string safe_extension(std::string_view filename) {
  size_t dot = filename.rfind('.');
  if (dot == std::string_view::npos) return {};
  std::string ext = ascii_lower(filename.substr(dot + 1));
  if (ext.empty() || ext.size() > 5) return {};
  for (char c : ext) {
    if (!std::isalnum(static_cast<unsigned char>(c))) return {};
  }
  return ext;
}

}  // namespace sonwick::service
