/*
 * Finds audio files and the lyrics beside them, turns them into records and JSON, and chooses
 * names and comparison keys for paths. A scan runs from scan_directory_entries through
 * collect_audio_entries, where build_audio_entry fills a record and a lookup adds its lyric, to a
 * sort by path; directory_scan_text then writes the result as one text. Files are opened by their
 * original bytes, while text that enters a record is made UTF-8 first. The naming functions at the
 * end stand apart from the scan and share no state with it.
 */
#include "commands/local_files.hpp"

#include <glib.h>

#include <algorithm>
#include <chrono>

#include "commands/directory_walk.hpp"
#include "commands/file_io.hpp"
#include "commands/os_error.hpp"
#include "commands/path_text.hpp"
#include "core/json_text.hpp"

namespace sonwick {
namespace {

// audio_filter repeats this list. A format added to one of them alone would be selectable but
// skipped by scans, or the reverse.
constexpr std::string_view kAudioExtensions[] = {"mp3", "flac", "wav", "m4a", "aac", "ogg"};

bool is_audio_extension(std::string_view extension) {
  for (std::string_view audio : kAudioExtensions) {
    if (ascii_iequals(extension, audio)) return true;
  }
  return false;
}

// "{stem}.{extension}".
std::string lyric_name(std::string_view stem, std::string_view extension) {
  std::string name;
  name.reserve(stem.size() + 1 + extension.size());
  name.append(stem).append(".").append(extension);
  return name;
}

bool is_audio_name(std::string_view name) {
  const auto extension = split_file_name(name).extension;
  // A name without an extension, or with one that is not valid UTF-8, is not audio. The scan and
  // is_audio_file both decide by this test, so they agree.
  return extension && is_valid_utf8(*extension) && is_audio_extension(*extension);
}

std::uint64_t now_millis() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
  // A clock set before 1970 gives a negative count, which would become a huge number when made
  // unsigned.
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

}  // namespace

FileFilter audio_filter() { return {"Audio", {"mp3", "flac", "wav", "m4a", "aac", "ogg"}}; }
FileFilter lyric_filter() { return {"Lyric", {"lrc", "txt", "krc"}}; }

Json bytes_to_json(std::span<const std::uint8_t> bytes) {
  Json list = Json::array();
  // Works on the array inside the Json value, so its room can be reserved once for the whole file
  // instead of growing step by step.
  auto& items = list.get_ref<Json::array_t&>();
  items.reserve(bytes.size());
  for (std::uint8_t b : bytes) items.emplace_back(static_cast<std::uint64_t>(b));
  return list;
}

namespace {

// The fields of an AudioFileEntry in record order, each given to
// record.field(key, value).
template <class Record>
void audio_entry_fields(const AudioFileEntry& entry, Record& record) {
  // Both to_json and append_json pass through here, so a field added once appears in both forms.
  record.field("path", entry.path);
  record.field("fileName", entry.file_name);
  record.field("fileSize", entry.file_size);
  record.field("modifiedAt", entry.modified_at);
  record.field("fileFormat", entry.file_format);
  record.field("lyricPath", entry.lyric_path);
  record.field("lyricBytes", entry.lyric_bytes);
  record.field("title", entry.title);
  record.field("singer", entry.singer);
  record.field("album", entry.album);
}

// Collects the fields as a JSON object.
struct JsonObjectValue {
  Json object = Json::object();
  template <class Value>
  void field(std::string_view key, const Value& value) {
    object.emplace(std::string(key), json_value(value));
  }
  // The overloads cover the types that entries use: text, unsigned numbers and optional values. A
  // field of a new type needs one here as well.
  static Json json_value(const std::string& text) { return text; }
  static Json json_value(std::uint64_t number) { return number; }
  template <class Value>
  static Json json_value(const std::optional<Value>& value) {
    return nullable(value);
  }
};

}  // namespace

Json to_json(const AudioFileEntry& entry) {
  JsonObjectValue record;
  audio_entry_fields(entry, record);
  return std::move(record.object);
}

// Appends to out and leaves what it holds in place, which lets directory_scan_text write many
// records into one buffer.
void append_json(std::string& out, const AudioFileEntry& entry) {
  JsonObjectText record(out);
  audio_entry_fields(entry, record);
  record.end();
}

JsonText directory_scan_text(const std::string& directory, const std::vector<AudioFileEntry>& entries) {
  // About what the records take, so the text grows only rarely.
  std::size_t estimate = 64 + directory.size();
  for (const AudioFileEntry& entry : entries) {
    // Only a guess at the size; a wrong one costs time, not correctness. A 50-byte path with a
    // 10-byte name and no lyric counts 192 + 100 + 10 = 302. Four per lyric byte covers a number
    // of up to three digits and its comma, as in "255,".
    estimate += 192 + 2 * entry.path.size() + entry.file_name.size() + (entry.lyric_path ? entry.lyric_path->size() : 0) +
                (entry.lyric_bytes ? 4 * entry.lyric_bytes->size() : 0);
  }
  JsonText answer;
  answer.text.reserve(estimate);
  JsonObjectText scan(answer.text);
  scan.field("directory", directory);
  // The list is written by hand into the string this answers, so it must be complete, closing
  // bracket included, before scan.end(). No entries give "[]".
  std::string& list = scan.raw_field("entries");
  list.push_back('[');
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (i != 0) list.push_back(',');
    append_json(list, entries[i]);
  }
  list.push_back(']');
  scan.end();
  return answer;
}

Json local_file_bytes_json(const std::string& file_name, std::span<const std::uint8_t> bytes) {
  return Json{{"fileName", file_name}, {"bytes", bytes_to_json(bytes)}};
}

bool is_audio_file(std::string_view path) {
  const auto name = path_file_name(path);
  return name && is_audio_name(*name);
}

// Nothing is answered only when the path is not a regular file. A lyric that is too large or can't
// be read still comes back with its path and no bytes, so a caller must not take a result for
// content.
std::optional<LyricFile> read_lyric_candidate(const std::string& path) {
  struct stat attributes;
  if (file_status(path, attributes) != 0 || !S_ISREG(attributes.st_mode)) return std::nullopt;
  // The path is made UTF-8 for the record alone; the read below uses the original, which may hold
  // other bytes.
  LyricFile lyric{lossy_utf8(path), std::nullopt};
  if (static_cast<std::uint64_t>(attributes.st_size) <= kLyricReadLimit) {
    ReadResult read = read_whole_file(path);
    if (read.error == 0) lyric.bytes = std::move(read.bytes);
  }
  return lyric;
}

namespace {

// read_lyric_candidate for name in the open folder folder_fd, whose path is
// folder.
std::optional<LyricFile> read_lyric_candidate_at(int folder_fd, const std::string& name, std::string_view folder) {
  struct stat attributes;
  // Flag 0 follows symbolic links, as file_status does, so both ways of looking accept the same
  // files. The name is resolved from the open folder, even if that folder has been renamed
  // meanwhile.
  if (::fstatat(folder_fd, name.c_str(), &attributes, 0) != 0 || !S_ISREG(attributes.st_mode)) return std::nullopt;
  LyricFile lyric{lossy_utf8(path_join(folder, name)), std::nullopt};
  if (static_cast<std::uint64_t>(attributes.st_size) <= kLyricReadLimit) {
    ReadResult read = read_whole_file_at(folder_fd, name);
    if (read.error == 0) lyric.bytes = std::move(read.bytes);
  }
  return lyric;
}

}  // namespace

std::optional<LyricFile> read_sidecar_lyric(const std::string& audio_path) {
  return read_sidecar_lyric(audio_path, nullptr);
}

std::optional<LyricFile> sidecar_lookup(const std::string& audio_path, const FolderNames& siblings) {
  return read_sidecar_lyric(audio_path, &siblings);
}

std::optional<LyricFile> read_lyric_by_stem(std::string_view folder, std::string_view stem) {
  // The order of kLyricExtensions is the order of preference: the first regular file wins, even if
  // its bytes could not be read.
  for (std::string_view extension : kLyricExtensions) {
    // read_lyric_candidate itself passes over what is not a regular file.
    if (auto lyric = read_lyric_candidate(path_join(folder, lyric_name(stem, extension)))) return lyric;
  }
  return std::nullopt;
}

// Without siblings the file system is asked about each extension in turn. With them, the folder's
// known names first rule out candidates, which saves a look per audio file and extension during a
// scan. A path without stem or parent, or with a stem that is not UTF-8, has no sidecar.
std::optional<LyricFile> read_sidecar_lyric(const std::string& audio_path, const FolderNames* siblings) {
  const auto stem = path_stem(audio_path);
  const auto parent = path_parent(audio_path);
  if (!stem || !parent || !is_valid_utf8(*stem)) return std::nullopt;
  if (siblings == nullptr) return read_lyric_by_stem(*parent, *stem);
  for (std::string_view extension : kLyricExtensions) {
    const std::string name = lyric_name(*stem, extension);
    // A no is final, but a yes only means the name is possible: the read below still checks that a
    // regular file is there.
    if (!siblings->may_contain(name)) continue;
    // In the folder being walked: read relative to it.
    auto lyric = siblings->folder_fd() >= 0 ? read_lyric_candidate_at(siblings->folder_fd(), name, *parent)
                                            : read_lyric_candidate(path_join(*parent, name));
    if (lyric) return lyric;
  }
  return std::nullopt;
}

// Fills what the path and the attributes tell; lyric, title, singer and album are not touched
// here.
AudioFileEntry build_audio_entry(const std::string& path, const struct stat& attributes) {
  AudioFileEntry entry;
  entry.path = lossy_utf8(path);
  const auto name = path_file_name(path);
  // A name that is not valid UTF-8 is replaced by the whole converted path, so the field stays
  // valid text.
  entry.file_name = name && is_valid_utf8(*name) ? std::string(*name) : entry.path;
  entry.file_size = static_cast<std::uint64_t>(attributes.st_size);
  entry.modified_at = modified_millis(attributes);
  if (name) {
    const auto extension = split_file_name(*name).extension;
    // Kept as spelled: "Song.FLAC" gives "FLAC", although the test for audio ignores case.
    if (extension && is_valid_utf8(*extension)) entry.file_format = std::string(*extension);
  }
  return entry;
}

std::optional<CommandError> collect_audio_entries(const std::string& folder, std::vector<AudioFileEntry>& entries,
                                                  const LyricLookup& lyric_lookup) {
  WalkVisitor visitor;
  // The name is tested apart from the visit, so the visitor below needs no check of its own.
  visitor.wants = is_audio_name;
  visitor.visit = [&](const WalkedFile& file) {
    AudioFileEntry entry = build_audio_entry(file.path, file.attributes);
    // The lookup gets the original path, not entry.path, whose converted form might not name the
    // file any more.
    if (auto lyric = lyric_lookup(file.path, file.siblings)) entry.set_lyric(std::move(*lyric));
    entries.push_back(std::move(entry));
  };
  const int error = walk_files(folder, visitor);
  // Entries collected so far remain in the vector, so a caller that fails must discard them
  // itself, as scan_directory_entries does by returning the error alone.
  if (error != 0) return CommandError{os_error_text(error)};
  return std::nullopt;
}

void sort_entries_by_path(std::vector<AudioFileEntry>& entries) {
  // Sort positions rather than the large entries themselves.
  std::vector<std::size_t> order(entries.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  // For the paths c, a, b the order becomes 1, 2, 0. Comparison is by bytes, so "B" comes before
  // "a". Being stable keeps entries with equal paths in the order they were found; different names
  // can become equal when converted to UTF-8.
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return entries[a].path < entries[b].path; });
  std::vector<AudioFileEntry> sorted;
  sorted.reserve(entries.size());
  // Each position occurs once in order, so no entry is moved from twice. The sort must be finished
  // by now, since it reads the paths from entries.
  for (std::size_t i : order) sorted.push_back(std::move(entries[i]));
  entries = std::move(sorted);
}

Fallible<std::vector<AudioFileEntry>> scan_directory_entries(const std::string& folder) {
  struct stat attributes;
  // Tested before the walk so that a missing folder and a path that is not a folder get messages
  // of their own instead of the system's error text.
  if (file_status(folder, attributes) != 0) return CommandError{"目录不存在"};
  if (!S_ISDIR(attributes.st_mode)) return CommandError{"请选择文件夹"};
  std::vector<AudioFileEntry> entries;
  if (auto error = collect_audio_entries(folder, entries)) return *error;
  sort_entries_by_path(entries);
  return entries;
}

std::string file_bytes_name(std::string_view path) {
  const auto name = path_file_name(path);
  // The server sends this name in X-File-Name, so it has to be valid UTF-8 and not empty; "file"
  // stands in otherwise.
  return name && is_valid_utf8(*name) ? std::string(*name) : std::string("file");
}

// The name is free only at the moment of the look, and nothing reserves it. A caller that must not
// overwrite has to create it exclusively, as write_new_file does.
std::string unique_file_path(const std::string& folder, std::string_view name) {
  std::string first = path_join(folder, name);
  if (!name_taken(first)) return first;

  const NameParts parts = split_file_name(path_file_name(name).value_or(""));
  // An empty or invalid stem is replaced, but the extension is kept as it is.
  std::string stem = parts.stem && !parts.stem->empty() && is_valid_utf8(*parts.stem) ? std::string(*parts.stem)
                                                                                      : std::string(kDefaultNameStem);
  // The suffix goes before the extension, so "song.mp3" becomes "song (1).mp3" and still opens as
  // the same type. A name without an extension just gets the suffix at its end.
  const auto with_suffix = [&](const std::string& suffix) {
    std::string candidate = stem + suffix;
    if (parts.extension) candidate += "." + std::string(*parts.extension);
    return path_join(folder, candidate);
  };
  for (int n = 1; n <= kNumberedNames; ++n) {
    std::string candidate = with_suffix(" (" + std::to_string(n) + ")");
    if (!name_taken(candidate)) return candidate;
  }
  // Reached when all the numbered names are taken; the time in milliseconds makes a clash unlikely
  // but is not checked.
  return with_suffix("-" + std::to_string(now_millis()));
}

namespace {

// Letters with case, and the characters that are skipped when deciding
// whether a capital sigma ends a word (close to Unicode's Cased and
// Case_Ignorable properties).
bool is_cased(gunichar c) { return g_unichar_isupper(c) || g_unichar_islower(c) || g_unichar_istitle(c); }

bool is_case_ignorable(gunichar c) {
  switch (g_unichar_type(c)) {
    case G_UNICODE_NON_SPACING_MARK:
    case G_UNICODE_ENCLOSING_MARK:
    case G_UNICODE_FORMAT:
    case G_UNICODE_MODIFIER_LETTER:
    case G_UNICODE_MODIFIER_SYMBOL:
      return true;
    default:
      break;
  }
  // Punctuation that can stand inside a word, such as the apostrophe. Its general category is not
  // among those above, so it has to be listed singly.
  switch (c) {
    case '\'': case '.': case ':': case 0x00B7: case 0x0387: case 0x05F4: case 0x2018: case 0x2019:
    case 0x2024: case 0x2027: case 0xFE13: case 0xFE52: case 0xFE55: case 0xFF07: case 0xFF0E: case 0xFF1A:
      return true;
    default:
      return false;
  }
}

// Whether, skipping case-ignorable characters, the first character met in
// the given direction is a cased letter.
bool cased_before(const std::string& text, std::size_t at) {
  // The text must be valid UTF-8 and the position the start of a character, or the step backwards
  // lands in the wrong place. normalized_path_key ensures both.
  const char* begin = text.data();
  const char* p = begin + at;
  while (p > begin) {
    p = g_utf8_prev_char(p);
    const gunichar c = g_utf8_get_char(p);
    if (!is_case_ignorable(c)) return is_cased(c);
  }
  return false;
}

bool cased_after(const std::string& text, std::size_t at) {
  const char* p = text.data() + at;
  const char* end = text.data() + text.size();
  while (p < end) {
    const gunichar c = g_utf8_get_char(p);
    if (!is_case_ignorable(c)) return is_cased(c);
    p = g_utf8_next_char(p);
  }
  // The end of the text counts as the end of a word.
  return false;
}

void append_char(std::string& out, gunichar c) {
  // Six bytes is the most GLib writes for a character. It adds no terminating zero, so the length
  // it answers is needed.
  char buffer[6];
  out.append(buffer, static_cast<std::size_t>(g_unichar_to_utf8(c, buffer)));
}

// The lower case of one character by Unicode's mappings, whatever the
// process's locale: GLib's string functions would turn "I" into a dotless
// "ı" under a Turkish locale. The capital sigma is left to the caller.
void append_lower(std::string& out, gunichar c) {
  // Its lower case is two characters, which g_unichar_tolower can't answer, as it maps one to one.
  if (c == 0x0130) {
    out.append("i\xCC\x87");  // capital I with dot above: "i" and a combining dot
  } else if (c >= 0x2160 && c <= 0x216F) {
    // The small forms follow 16 places later: U+2160 becomes U+2170. For the 26 circled letters
    // below the distance is 26, so U+24B6 becomes U+24D0.
    append_char(out, c + 0x10);  // Roman numerals, which are not letters to GLib
  } else if (c >= 0x24B6 && c <= 0x24CF) {
    append_char(out, c + 0x1A);  // circled capital letters
  } else {
    append_char(out, g_unichar_tolower(c));
  }
}

}  // namespace

// A key for comparing paths without regard to case or slash direction: "Music\A.MP3" and
// "music/a.mp3" both give "music/a.mp3". It is not for opening files, since the original spelling
// is lost.
std::string normalized_path_key(std::string_view path) {
  const std::string text = lossy_utf8(path);
  std::string key;
  key.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const unsigned char byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x80) {
      key.push_back(byte == '\\' ? '/' : g_ascii_tolower(static_cast<char>(byte)));
      ++i;
      continue;
    }
    const gunichar c = g_utf8_get_char(text.data() + i);
    // The first byte tells how many bytes the character has. This relies on the conversion above:
    // in invalid text the step could run past the end.
    const std::size_t width = static_cast<std::size_t>(g_utf8_skip[byte]);
    if (c == 0x03A3) {
      // A capital sigma becomes the final form only at the end of a word.
      const bool final_sigma = cased_before(text, i) && !cased_after(text, i + width);
      key.append(final_sigma ? "\xCF\x82" : "\xCF\x83");
    } else {
      append_lower(key, c);
    }
    i += width;
  }
  return key;
}

std::string clean_download_name(std::string_view file_name) {
  std::string name(trim_unicode(file_name));
  if (name.empty()) return std::string(kDefaultDownloadName);
  // Going byte by byte doesn't harm other characters, because the bytes of a longer UTF-8 sequence
  // are all 0x80 or above. "AC/DC: Live?" becomes "AC_DC_ Live_", with its length unchanged.
  for (char& c : name) {
    switch (c) {
      case '\\': case '/': case ':': case '*': case '?': case '"': case '<': case '>': case '|':
        c = '_';
        break;
      default:
        break;
    }
  }
  return name;
}

}  // namespace sonwick
