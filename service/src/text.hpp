// Text helpers: index letters, lyric decoding, sizes, times, random values.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace sonwick::service {

// "A".."Z" from the first character: a Latin letter, or the pinyin initial of
// a common Chinese character; "#" for everything else.
std::string index_initial(std::string_view text);

// Lyric file bytes to UTF-8: UTF-8 (with or without BOM), UTF-16 with a BOM,
// else GB18030. nullopt when none of these fits.
std::optional<std::string> decode_lyric(std::string_view bytes);

// Whether the bytes are well-formed UTF-8.
bool is_utf8(std::string_view bytes);
// Number of characters (code points) in UTF-8 text.
size_t utf8_count(std::string_view text);

std::string trim(std::string_view text);
std::string ascii_lower(std::string_view text);
std::string format_bytes(std::int64_t bytes);
std::string iso_time(std::int64_t epoch_seconds);  // 2026-01-31T08:00:00Z
std::int64_t now_seconds();
// "YYYY-MM-DD" to the epoch seconds of its start (UTC); nullopt when malformed.
std::optional<std::int64_t> parse_date(std::string_view text);
bool valid_phone(std::string_view phone);

std::string random_hex(size_t bytes);
std::string random_digits(size_t count);
std::string random_code(size_t count);  // upper-case letters and digits, no look-alikes
std::string hash_token(std::string_view token);  // hex digest for storage

// Extension of a file name, lower-case, letters and digits only, at most 5;
// empty when the name has none.
std::string safe_extension(std::string_view filename);

}  // namespace sonwick::service
