// The shared operations of the local file commands: recognising audio files,
// finding the lyric file beside one, building audio entries, scanning a
// folder, finding a free file name and comparing paths. The import workspace
// scan builds on the same operations.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/command.hpp"

namespace sonwick {

inline constexpr std::uint64_t kLyricReadLimit = 2 * 1024 * 1024;
inline constexpr std::uint64_t kHeadReadCeiling = 32 * 1024 * 1024;
inline constexpr int kNumberedNames = 999;
inline constexpr std::string_view kDefaultDownloadName = "music.mp3";
inline constexpr std::string_view kDefaultNameStem = "music";
inline constexpr std::string_view kLyricExtensions[] = {"lrc", "txt", "krc"};

FileFilter audio_filter();
FileFilter lyric_filter();

// A value or the error text a command fails with.
template <class T>
using Fallible = std::variant<T, CommandError>;

struct LyricFile {
  std::string path;
  std::optional<std::vector<std::uint8_t>> bytes;
};

struct AudioFileEntry {
  std::string path;
  std::string file_name;
  std::uint64_t file_size = 0;
  std::uint64_t modified_at = 0;
  std::string file_format;
  std::optional<std::string> lyric_path;
  std::optional<std::vector<std::uint8_t>> lyric_bytes;
  std::optional<std::string> title;
  std::optional<std::string> singer;
  std::optional<std::string> album;

  void set_lyric(LyricFile lyric) {
    lyric_path = std::move(lyric.path);
    lyric_bytes = std::move(lyric.bytes);
  }
};

// Records travel as JSON objects with their fields in record order; an
// absent value is null, byte arrays are lists of numbers.
Json bytes_to_json(std::span<const std::uint8_t> bytes);
inline Json nullable(const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); }
inline Json nullable(const std::optional<std::vector<std::uint8_t>>& bytes) {
  return bytes ? bytes_to_json(*bytes) : Json(nullptr);
}
// A list of records, each by its to_json.
template <class Record>
Json json_list(const std::vector<Record>& records) {
  Json list = Json::array();
  list.get_ref<Json::array_t&>().reserve(records.size());
  for (const Record& record : records) list.push_back(to_json(record));
  return list;
}

Json to_json(const AudioFileEntry& entry);
// The same record as JSON text, appended to out.
void append_json(std::string& out, const AudioFileEntry& entry);
// AudioDirectoryScan, as JSON text: a scan answers thousands of records.
JsonText directory_scan_text(const std::string& directory, const std::vector<AudioFileEntry>& entries);
// LocalFileBytes.
Json local_file_bytes_json(const std::string& file_name, std::span<const std::uint8_t> bytes);

bool is_audio_file(std::string_view path);

// The lyric at path when it is a regular file: with its bytes when it is at
// most 2 MiB and could be read.
std::optional<LyricFile> read_lyric_candidate(const std::string& path);

// "{stem}.lrc", ".txt" or ".krc" beside the audio file, first found wins.
std::optional<LyricFile> read_sidecar_lyric(const std::string& audio_path);

// folder / "{stem}.lrc", ".txt" or ".krc" by read_lyric_candidate, first
// found wins.
std::optional<LyricFile> read_lyric_by_stem(std::string_view folder, std::string_view stem);

// An entry for the audio file at path with the given attributes; no lyric,
// no title, singer or album.
AudioFileEntry build_audio_entry(const std::string& path, const struct stat& attributes);

class FolderNames;

// read_sidecar_lyric during a walk: candidates not among the names listed
// beside the audio file are not looked up.
std::optional<LyricFile> read_sidecar_lyric(const std::string& audio_path, const FolderNames* siblings);

// Finds the lyric of one audio file during a walk.
using LyricLookup =
    std::function<std::optional<LyricFile>(const std::string& audio_path, const FolderNames& siblings)>;
std::optional<LyricFile> sidecar_lookup(const std::string& audio_path, const FolderNames& siblings);

// Appends an entry for every audio file under folder (links to folders are
// followed). Fails only when folder itself cannot be listed.
std::optional<CommandError> collect_audio_entries(const std::string& folder, std::vector<AudioFileEntry>& entries,
                                                  const LyricLookup& lyric_lookup = sidecar_lookup);

// Sorts by path, comparing UTF-8 bytes; stable.
void sort_entries_by_path(std::vector<AudioFileEntry>& entries);

// The sorted audio entries of a folder.
Fallible<std::vector<AudioFileEntry>> scan_directory_entries(const std::string& folder);

// The name a file's bytes are answered with: the path's last component when
// it is valid UTF-8, else "file".
std::string file_bytes_name(std::string_view path);

// folder / name when nothing is there, else the first free "{stem} ({n}).{ext}".
std::string unique_file_path(const std::string& folder, std::string_view name);

// The text by which the workspace scan compares paths: backslashes as
// slashes, lower case by Unicode rules.
std::string normalized_path_key(std::string_view path);

// The file name a download is saved under: trimmed, "music.mp3" when blank,
// characters that are not allowed in file names replaced by "_".
std::string clean_download_name(std::string_view file_name);

}  // namespace sonwick
