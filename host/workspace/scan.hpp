// Reading an import workspace back: its completeness, its files and counts,
// every audio file as an entry with the song sheet applied, and the singers
// and albums of the other two sheets.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/local_files.hpp"

namespace sonwick::workspace {

struct ImportArtistMetadata {
  std::string name;
  std::string alias;
  std::string language;
  std::string genre;
  std::string region;
  std::optional<std::string> avatar_path;
  std::string intro;
};

struct ImportAlbumMetadata {
  std::string title;
  std::string singer;
  std::optional<std::int32_t> publish_year;
  std::string company;
  std::string genre;
  std::string language;
  std::optional<std::string> cover_path;
  std::string description;
};

struct WorkspaceStats {
  std::uint64_t audio_count = 0;
  std::uint64_t lyric_count = 0;
  std::uint64_t artist_image_count = 0;
  std::uint64_t album_image_count = 0;
  std::uint64_t other_image_count = 0;
  std::uint64_t total_files = 0;
  std::uint64_t total_bytes = 0;
};

struct ImportWorkspaceScan {
  std::string directory;
  bool initialized = false;
  bool has_excel = false;
  bool has_readme = false;
  std::vector<std::string> missing_dirs;
  WorkspaceStats stats;
  std::uint64_t template_song_count = 0;
  std::vector<std::string> template_errors;
  std::vector<ImportArtistMetadata> artists;
  std::vector<ImportAlbumMetadata> albums;
  std::vector<AudioFileEntry> entries;
};

Json to_json(const ImportArtistMetadata& artist);
Json to_json(const ImportAlbumMetadata& album);
Json to_json(const ImportWorkspaceScan& scan);

// The whole scan of the workspace at root.
Fallible<ImportWorkspaceScan> scan_import_workspace_inner(const std::string& root);

// Every audio file under folder, with the workspace's lyric look-up: beside
// the file, then lyrics/{stem}, then lyrics/{folder under songs}/{stem}.
std::optional<CommandError> collect_import_audio_entries(const std::string& root, const std::string& folder,
                                                         std::vector<AudioFileEntry>& entries);

std::optional<CommandError> collect_workspace_stats(const std::string& root, const std::string& folder,
                                                    WorkspaceStats& stats);

// The regular file a sheet cell names, relative to root; null when the cell
// is blank, names nothing, or points outside the workspace.
std::optional<std::string> resolve_optional_file(const std::string& root, std::string_view cell);

// The reason a sheet could not be read, in words for the sheet's message.
std::string sheet_read_error_text(int error_number);

// True when a relative path written in a sheet stays inside the workspace:
// not absolute and never climbing above its start with "..".
bool stays_inside(std::string_view relative);

// Parses a year cell: an optional sign and decimal digits, within 32 bits.
std::optional<std::int32_t> parse_year(std::string_view text);

// The sheet stages of the scan, each adding its messages in row order.
// Applies the song sheet to the sorted entries; answers the number of rows
// read without error.
std::uint64_t apply_song_sheet(const std::string& root, std::string_view sheet, std::vector<AudioFileEntry>& entries,
                               std::vector<std::string>& messages);
void read_artist_sheet(const std::string& root, std::string_view sheet, std::vector<ImportArtistMetadata>& artists,
                       std::vector<std::string>& messages);
void read_album_sheet(const std::string& root, std::string_view sheet, std::vector<ImportAlbumMetadata>& albums,
                      std::vector<std::string>& messages);

}  // namespace sonwick::workspace
