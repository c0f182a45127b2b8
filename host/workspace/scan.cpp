/*
 * Turns an import folder into one ImportWorkspaceScan: it checks which templates and folders
 * exist, collects the audio files as entries, lays the song sheet over them and reads singers and
 * albums into their own lists. scan_import_workspace_inner drives the stages, and the song stage
 * needs the entries collected and sorted first because it matches rows to them by path. A bad row,
 * an unreadable sheet or a missing picture becomes a message and the scan goes on, while a bad
 * root or a failing folder walk ends it with a CommandError. Lyric and picture cells must pass
 * stays_inside before anything is read through them.
 */
#include "workspace/scan.hpp"

#include <algorithm>
#include <cerrno>
#include <array>
#include <limits>
#include <unordered_map>

#include "commands/directory_walk.hpp"
#include "commands/file_io.hpp"
#include "commands/os_error.hpp"
#include "commands/path_text.hpp"
#include "workspace/csv_reader.hpp"
#include "workspace/layout.hpp"

namespace sonwick::workspace {
namespace {

// Matched without regard to ASCII case, so x.PNG counts as an image.
constexpr std::string_view kImageExtensions[] = {"png", "jpg", "jpeg", "webp"};
// Used for counting only. Since txt is listed, a README.txt adds to the lyric count.
constexpr std::string_view kLyricCountExtensions[] = {"lrc", "krc", "txt"};

// Columns of the three sheets, in the order of their row records.
constexpr std::array<CsvColumn, 5> kSongColumns = {{
    {"歌曲名", true}, {"歌手名", true}, {"专辑名", false}, {"音频文件", true}, {"歌词文件", false}}};
// Indexes into a row's cells, which follow the column table and not the sheet's own column order.
// Inserting a column in kSongColumns means inserting here at the same position; 音频文件 is the fourth
// entry, so kSongAudio is 3.
enum SongCell { kSongTitle, kSongSinger, kSongAlbum, kSongAudio, kSongLyric };

// Only the name column is required. An optional column absent from the header yields an empty
// cell, so the enum below can index every cell of a good row.
constexpr std::array<CsvColumn, 7> kArtistColumns = {{{"歌手名", true},
                                                      {"别名", false},
                                                      {"语种", false},
                                                      {"风格", false},
                                                      {"地区", false},
                                                      {"头像文件", false},
                                                      {"简介", false}}};
// Must keep the order of kArtistColumns.
enum ArtistCell { kArtistName, kArtistAlias, kArtistLanguage, kArtistGenre, kArtistRegion, kArtistAvatar, kArtistIntro };

// The required flag concerns the header only; a row can still leave the title or singer blank,
// which read_album_sheet checks itself.
constexpr std::array<CsvColumn, 8> kAlbumColumns = {{{"专辑名", true},
                                                     {"歌手名", true},
                                                     {"发行年份", false},
                                                     {"唱片公司", false},
                                                     {"风格", false},
                                                     {"语种", false},
                                                     {"封面文件", false},
                                                     {"简介", false}}};
// Must keep the order of kAlbumColumns. Genre comes before language here (4, 5) but after it in
// ArtistCell (3, 2), so the two enums cannot stand in for each other.
enum AlbumCell {
  kAlbumTitle,
  kAlbumSinger,
  kAlbumYear,
  kAlbumCompany,
  kAlbumGenre,
  kAlbumLanguage,
  kAlbumCover,
  kAlbumDescription
};

// A name with no extension, or one whose extension is not UTF-8, matches nothing.
bool extension_in(std::string_view name, std::span<const std::string_view> extensions) {
  const auto extension = split_file_name(name).extension;
  if (!extension || !is_valid_utf8(*extension)) return false;
  return std::any_of(extensions.begin(), extensions.end(),
                     [&](std::string_view known) { return ascii_iequals(*extension, known); });
}

// Keeps "no value" distinct from text: a blank sheet cell is stored as null, not as an empty
// string.
std::optional<std::string> null_when_empty(std::string text) {
  if (text.empty()) return std::nullopt;
  return text;
}

using Cells = std::vector<std::string>;

// Reads the data rows of a sheet into the columns. A row that cannot be read
// adds "{label}第 {n} 行格式错误：{e}"; every other row goes to on_row with
// its cells and its row number n (the header is row 1).
template <class OnRow>
void read_sheet_rows(std::string_view sheet, std::span<const CsvColumn> columns, std::string_view label,
                     std::vector<std::string>& messages, OnRow&& on_row) {
  std::size_t index = 0;
  read_csv_rows(sheet, columns, [&](CsvRow row) {
    const std::string n = std::to_string(index++ + 2);
    if (row.error) {
      messages.push_back(std::string(label) + "第 " + n + " 行格式错误：" + *row.error);
    } else {
      // The row was received by value, so a handler may move strings out of its cells.
      on_row(row.cells, n);
    }
  });
}

// Reads a sheet that is a regular file as UTF-8 text; nothing when it is
// absent. A read failure, or a sheet in neither UTF-8 nor GBK, becomes the
// sheet's cannot-read message.
std::optional<std::string> read_sheet_file(const std::string& root, std::string_view sheet_name,
                                           std::string_view cannot_read, std::vector<std::string>& messages) {
  const std::string path = path_join(root, sheet_name);
  // An absent sheet is a normal state and adds no message; a folder bearing the sheet's name is
  // passed over the same way.
  if (!is_regular_file(path)) return std::nullopt;
  ReadResult read = read_whole_file(path);
  if (read.error != 0) {
    messages.push_back(std::string(cannot_read) + sheet_read_error_text(read.error));
    return std::nullopt;
  }
  // Decoding accepts UTF-8 or GBK, with or without a leading byte-order mark, and yields UTF-8 for
  // the row reader.
  auto text = decode_sheet_text(std::string_view(reinterpret_cast<const char*>(read.bytes.data()), read.bytes.size()));
  if (!text) messages.push_back(std::string(cannot_read) + std::string(kSheetEncodingError));
  return text;
}

// The message for a file cell that names nothing usable: outside the
// workspace, or missing.
std::string file_cell_problem(std::string_view missing, const std::string& cell) {
  // Tested before the "missing" wording, so a cell such as ../face.jpg is reported as outside
  // whether or not that file exists. Callers come here only once the look-up has failed.
  if (!stays_inside(cell)) return "文件必须位于资料包文件夹内：" + cell;
  return std::string(missing) + cell;
}

// Tries three places and stops at the first hit, so a lyric beside the audio file beats both
// look-ups under the lyrics folder.
std::optional<LyricFile> workspace_lyric(const std::string& root, const std::string& audio_path,
                                        const FolderNames& siblings) {
  if (auto lyric = read_sidecar_lyric(audio_path, &siblings)) return lyric;
  const auto stem = path_stem(audio_path);
  // Without a readable stem there is no name to search for under lyrics.
  if (!stem || !is_valid_utf8(*stem)) return std::nullopt;
  const std::string lyrics_dir = path_join(root, kLyricsDir);
  if (!is_directory(lyrics_dir)) return std::nullopt;
  if (auto lyric = read_lyric_by_stem(lyrics_dir, *stem)) return lyric;
  // Joining an empty name leaves a trailing separator, so a sibling folder such as songs2 does not
  // pass the prefix test below.
  const std::string songs_prefix = path_join(path_join(root, kSongsDir), "");
  // Audio outside the songs folder has no mirrored folder, so its search ends here.
  if (audio_path.size() <= songs_prefix.size() || audio_path.compare(0, songs_prefix.size(), songs_prefix) != 0) {
    return std::nullopt;
  }
  // For songs/A/B/01.mp3 this is A/B/01.mp3, the folder is A/B, and the last look-up goes to
  // lyrics/A/B with stem 01. Folders in between, such as lyrics/A, are not tried.
  const std::string_view relative = std::string_view(audio_path).substr(songs_prefix.size());
  const std::string_view folder = path_parent(relative).value_or("");
  return read_lyric_by_stem(path_join(lyrics_dir, folder), *stem);
}

}  // namespace

Json to_json(const ImportArtistMetadata& artist) {
  return Json{{"name", artist.name},
              {"alias", artist.alias},
              {"language", artist.language},
              {"genre", artist.genre},
              {"region", artist.region},
              {"avatarPath", nullable(artist.avatar_path)},
              {"intro", artist.intro}};
}

// An absent year is written as null, so readers can tell it from a real 0.
Json to_json(const ImportAlbumMetadata& album) {
  return Json{{"title", album.title},
              {"singer", album.singer},
              {"publishYear", album.publish_year ? Json(*album.publish_year) : Json(nullptr)},
              {"company", album.company},
              {"genre", album.genre},
              {"language", album.language},
              {"coverPath", nullable(album.cover_path)},
              {"description", album.description}};
}

// The counters of WorkspaceStats are flattened into the top-level object, so a new counter needs
// its own line here to be output.
Json to_json(const ImportWorkspaceScan& scan) {
  return Json{{"directory", scan.directory},
              {"initialized", scan.initialized},
              {"hasExcel", scan.has_excel},
              {"hasReadme", scan.has_readme},
              {"missingDirs", scan.missing_dirs},
              {"audioCount", scan.stats.audio_count},
              {"lyricCount", scan.stats.lyric_count},
              {"artistImageCount", scan.stats.artist_image_count},
              {"albumImageCount", scan.stats.album_image_count},
              {"otherImageCount", scan.stats.other_image_count},
              {"totalFiles", scan.stats.total_files},
              {"totalBytes", scan.stats.total_bytes},
              {"templateSongCount", scan.template_song_count},
              {"templateErrors", scan.template_errors},
              {"artists", json_list(scan.artists)},
              {"albums", json_list(scan.albums)},
              {"entries", json_list(scan.entries)}};
}

// Takes an errno value. ENOENT can occur even though read_sheet_file checks for the file first,
// since it may vanish between the check and the read.
std::string sheet_read_error_text(int error_number) {
  switch (error_number) {
    case EACCES:
    case EPERM:
      return "没有权限读取这个文件";
    case ENOENT:
      return "文件不存在";
    case EISDIR:
      return "这是一个文件夹，不是表格文件";
    case EIO:
      return "读取磁盘时出错";
    case EFBIG:
    case ENOMEM:
      return "文件太大，无法读取";
    default:
      // The number is kept so that an unlisted failure can still be identified.
      return "无法读取文件（系统错误 " + std::to_string(error_number) + "）";
  }
}

// Follows the depth below the root component by component, on the text alone. "a/../b" goes 1, 0,
// 1 and passes; "songs/../../x" goes 1, 0, -1 and is refused at that point.
bool stays_inside(std::string_view relative) {
  // One test covers two cases: an empty path counts as inside, an absolute one does not.
  if (relative.empty() || relative.front() == '/') return relative.empty();
  long depth = 0;
  std::size_t start = 0;
  // The bound includes size() so that a trailing slash gives one last empty component; setting
  // start to end + 1 then ends the loop.
  while (start <= relative.size()) {
    std::size_t end = relative.find('/', start);
    if (end == std::string_view::npos) end = relative.size();
    const std::string_view component = relative.substr(start, end - start);
    if (component == "..") {
      // Refused as soon as the path climbs above its start, even if later components would lead
      // back in.
      if (--depth < 0) return false;
    } else if (!component.empty() && component != ".") {
      ++depth;
    }
    start = end + 1;
  }
  return true;
}

// Null stands for blank, outside and missing alike. Callers compare it with the cell itself to
// decide whether a message is due.
std::optional<std::string> resolve_optional_file(const std::string& root, std::string_view cell) {
  const std::string_view trimmed = trim_unicode(cell);
  if (trimmed.empty() || !stays_inside(trimmed)) return std::nullopt;
  const std::string path = path_join(root, trimmed);
  if (!is_regular_file(path)) return std::nullopt;
  return lossy_utf8(path);
}

std::optional<std::int32_t> parse_year(std::string_view text) {
  std::size_t i = 0;
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    i = 1;
  }
  // Catches both empty text and a lone sign.
  if (i == text.size()) return std::nullopt;
  std::int64_t value = 0;
  for (; i < text.size(); ++i) {
    // Only ASCII digits pass, so inner spaces, full-width digits and a suffix such as 年 make the
    // year invalid.
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    value = value * 10 + (text[i] - '0');
    // One above the 32-bit maximum is let through here because -2147483648 needs the magnitude
    // 2147483648. Stopping at this size also keeps the 64-bit value from overflowing on long digit
    // strings.
    if (value > std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1) return std::nullopt;
  }
  if (negative) value = -value;
  // Refuses the magnitude 2147483648 when it carried no minus sign.
  if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max()) {
    return std::nullopt;
  }
  return static_cast<std::int32_t>(value);
}

// The folder says where to look for audio, while root anchors the lyric look-ups, so the two may
// differ.
std::optional<CommandError> collect_import_audio_entries(const std::string& root, const std::string& folder,
                                                         std::vector<AudioFileEntry>& entries) {
  return collect_audio_entries(folder, entries, [&](const std::string& audio_path, const FolderNames& siblings) {
    return workspace_lyric(root, audio_path, siblings);
  });
}

std::optional<CommandError> collect_workspace_stats(const std::string& root, const std::string& folder,
                                                    WorkspaceStats& stats) {
  // Includes the separator after root, so the stripped path starts with the first name below it.
  const std::size_t prefix = path_join(root, "").size();
  WalkVisitor visitor;
  // Accepts every name, so files of no known kind still add to the totals.
  visitor.wants = [](std::string_view) { return true; };
  visitor.visit = [&](const WalkedFile& file) {
    ++stats.total_files;
    stats.total_bytes += static_cast<std::uint64_t>(file.attributes.st_size);
    // The kinds are tried in turn and a file counts in one at most; totals above include it either
    // way.
    if (is_audio_file(file.name)) {
      ++stats.audio_count;
    } else if (extension_in(file.name, kLyricCountExtensions)) {
      ++stats.lyric_count;
    } else if (extension_in(file.name, kImageExtensions)) {
      // The min keeps substr within range should a path be shorter than the prefix.
      std::string relative = lossy_utf8(std::string_view(file.path).substr(std::min(prefix, file.path.size())));
      std::replace(relative.begin(), relative.end(), '\\', '/');
      // This prefix test respects case: Artists/x.png lands in the other images.
      if (relative.starts_with("artists/")) {
        ++stats.artist_image_count;
      } else if (relative.starts_with("albums/")) {
        ++stats.album_image_count;
      } else {
        ++stats.other_image_count;
      }
    }
  };
  const int error = walk_files(folder, visitor);
  if (error != 0) return CommandError{os_error_text(error)};
  return std::nullopt;
}

// Works in two passes, reading all rows and then applying them. Format errors of every row
// therefore come before messages about missing audio or lyrics, and a later row for the same file
// overwrites an earlier one.
std::uint64_t apply_song_sheet(const std::string& root, std::string_view sheet, std::vector<AudioFileEntry>& entries,
                               std::vector<std::string>& messages) {
  std::vector<Cells> rows;
  read_sheet_rows(sheet, kSongColumns, "歌曲模板", messages,
                  [&](Cells& cells, const std::string&) { rows.push_back(std::move(cells)); });
  if (rows.empty()) return 0;

  // The first entry, in sorted order, for each path key.
  std::unordered_map<std::string, std::size_t> by_key;
  by_key.reserve(entries.size());
  // emplace leaves an existing key alone. If two paths share a key, for instance by differing only
  // in case, the first in sorted order receives the row.
  for (std::size_t i = 0; i < entries.size(); ++i) by_key.emplace(normalized_path_key(entries[i].path), i);

  for (const Cells& cells : rows) {
    const std::string& audio_cell = cells[kSongAudio];
    // The same key function is applied to both sides, so Songs\A\x.MP3 in a cell finds
    // songs/A/x.mp3 on disk.
    const auto found = by_key.find(normalized_path_key(path_join(root, audio_cell)));
    if (found == by_key.end()) {
      messages.push_back("模板音频不存在：" + audio_cell);
      continue;
    }
    AudioFileEntry& entry = entries[found->second];
    // All three are replaced even by blank cells, which clear what the entry held.
    entry.title = null_when_empty(cells[kSongTitle]);
    entry.singer = null_when_empty(cells[kSongSinger]);
    entry.album = null_when_empty(cells[kSongAlbum]);

    const std::string& lyric_cell = cells[kSongLyric];
    // A blank cell leaves the lyric found while collecting the entries in place.
    if (lyric_cell.empty()) continue;
    std::optional<LyricFile> lyric;
    if (stays_inside(lyric_cell)) {
      lyric = read_lyric_candidate(path_join(root, lyric_cell));
      if (!lyric && lyric_cell.starts_with("songs/")) {
        // Six is the length of "songs/". The cell songs/A/x.lrc, when not found as written, is
        // tried as lyrics/A/x.lrc.
        const std::string_view rest = std::string_view(lyric_cell).substr(6);
        lyric = read_lyric_candidate(path_join(path_join(root, kLyricsDir), rest));
      }
    }
    if (lyric) {
      entry.set_lyric(std::move(*lyric));
    } else if (!entry.lyric_path) {
      // Only reached when the entry has no lyric from the earlier look-up either; otherwise that
      // one stays and the cell is passed over silently.
      messages.push_back(file_cell_problem("模板歌词不存在：", lyric_cell));
    }
  }
  // Includes rows whose audio was not found; only rows with format errors are left out.
  return rows.size();
}

void read_artist_sheet(const std::string& root, std::string_view sheet, std::vector<ImportArtistMetadata>& artists,
                       std::vector<std::string>& messages) {
  read_sheet_rows(sheet, kArtistColumns, "歌手模板", messages, [&](Cells& cells, const std::string& n) {
    // A singer without a name is dropped, the rest of its row unread.
    if (cells[kArtistName].empty()) {
      messages.push_back("歌手模板第 " + n + " 行缺少歌手名");
      return;
    }
    ImportArtistMetadata artist;
    artist.avatar_path = resolve_optional_file(root, cells[kArtistAvatar]);
    // An avatar that cannot be used costs a message, not the singer.
    if (!cells[kArtistAvatar].empty() && !artist.avatar_path) {
      messages.push_back(file_cell_problem("歌手头像不存在：", cells[kArtistAvatar]));
    }
    artist.name = std::move(cells[kArtistName]);
    artist.alias = std::move(cells[kArtistAlias]);
    artist.language = std::move(cells[kArtistLanguage]);
    artist.genre = std::move(cells[kArtistGenre]);
    artist.region = std::move(cells[kArtistRegion]);
    artist.intro = std::move(cells[kArtistIntro]);
    artists.push_back(std::move(artist));
  });
}

void read_album_sheet(const std::string& root, std::string_view sheet, std::vector<ImportAlbumMetadata>& albums,
                      std::vector<std::string>& messages) {
  read_sheet_rows(sheet, kAlbumColumns, "专辑模板", messages, [&](Cells& cells, const std::string& n) {
    if (cells[kAlbumTitle].empty() || cells[kAlbumSinger].empty()) {
      messages.push_back("专辑模板第 " + n + " 行缺少专辑名或歌手名");
      return;
    }
    ImportAlbumMetadata album;
    // A blank year is accepted as unknown; only text that fails to parse is reported, and the
    // album is kept without a year.
    if (!cells[kAlbumYear].empty()) {
      album.publish_year = parse_year(cells[kAlbumYear]);
      if (!album.publish_year) messages.push_back("专辑模板第 " + n + " 行发行年份无效：" + cells[kAlbumYear]);
    }
    album.cover_path = resolve_optional_file(root, cells[kAlbumCover]);
    if (!cells[kAlbumCover].empty() && !album.cover_path) {
      messages.push_back(file_cell_problem("专辑封面不存在：", cells[kAlbumCover]));
    }
    album.title = std::move(cells[kAlbumTitle]);
    album.singer = std::move(cells[kAlbumSinger]);
    album.company = std::move(cells[kAlbumCompany]);
    album.genre = std::move(cells[kAlbumGenre]);
    album.language = std::move(cells[kAlbumLanguage]);
    album.description = std::move(cells[kAlbumDescription]);
    albums.push_back(std::move(album));
  });
}

// Builds the result in stages, with fatal checks on the root first so that no stage runs on a
// missing folder or a plain file.
Fallible<ImportWorkspaceScan> scan_import_workspace_inner(const std::string& root) {
  struct stat attributes;
  if (file_status(root, attributes) != 0) return CommandError{"资料包文件夹不存在"};
  if (!S_ISDIR(attributes.st_mode)) return CommandError{"请选择一个文件夹作为资料包工作区"};

  ImportWorkspaceScan scan;
  scan.directory = lossy_utf8(root);
  const auto exists = [&](std::string_view name) { return file_exists(path_join(root, name)); };
  // Presence alone is tested. The workbook is not opened here, so a folder with only the workbook
  // counts as having its templates yet yields no rows.
  scan.has_excel = exists(kWorkbook) || (exists(kArtistSheet) && exists(kAlbumSheet) && exists(kSongSheet));
  scan.has_readme = exists(kReadme);
  for (std::string_view folder : kFolders) {
    if (!is_directory(path_join(root, folder))) scan.missing_dirs.emplace_back(folder);
  }
  scan.initialized = scan.has_excel && scan.missing_dirs.empty();

  // Starts at root and not at songs, so audio elsewhere in the workspace becomes an entry too.
  if (auto error = collect_import_audio_entries(root, root, scan.entries)) return *error;
  // Must come before the song sheet, whose choice between entries with equal keys depends on this
  // order.
  sort_entries_by_path(scan.entries);

  // Each sheet gathers its own messages; they are joined once the last stage has succeeded.
  std::vector<std::string> song_messages;
  if (auto sheet = read_sheet_file(root, kSongSheet, "无法读取歌曲模板：", song_messages)) {
    scan.template_song_count = apply_song_sheet(root, *sheet, scan.entries, song_messages);
  }
  std::vector<std::string> artist_messages;
  if (auto sheet = read_sheet_file(root, kArtistSheet, "无法读取歌手模板：", artist_messages)) {
    read_artist_sheet(root, *sheet, scan.artists, artist_messages);
  }
  std::vector<std::string> album_messages;
  if (auto sheet = read_sheet_file(root, kAlbumSheet, "无法读取专辑模板：", album_messages)) {
    read_album_sheet(root, *sheet, scan.albums, album_messages);
  }

  // A second walk over the tree, counting files of every kind.
  if (auto error = collect_workspace_stats(root, root, scan.stats)) return *error;

  // Fixes the order of the output: songs, then singers, then albums.
  scan.template_errors = std::move(song_messages);
  for (auto* messages : {&artist_messages, &album_messages}) {
    scan.template_errors.insert(scan.template_errors.end(), std::make_move_iterator(messages->begin()),
                                std::make_move_iterator(messages->end()));
  }
  return scan;
}

}  // namespace sonwick::workspace
