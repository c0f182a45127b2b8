/*
 * Drives the sheet code with arbitrary bytes and aborts when a promise is broken. One entry point
 * exercises only the reader, on the raw bytes and again on their decoded text. The other applies
 * the bytes to a workspace on disk and compares the result with the entries scanned at the start.
 * That workspace is shared between calls, while the lists a call changes are its own, so one input
 * does not depend on the entries left by another.
 */
#include "workspace/fuzz/fuzz_entries.hpp"

#include <stdlib.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "commands/path_text.hpp"
#include "workspace/csv_reader.hpp"
#include "workspace/scan.hpp"

namespace sonwick::workspace::fuzz {
namespace {

void check(bool condition, const char* what) {
  if (!condition) {
    // Aborting ends the process at the failing input, and unlike assert it also works in builds
    // with NDEBUG.
    std::fprintf(stderr, "fuzz invariant broken: %s\n", what);
    std::abort();
  }
}

template <std::size_t N>
void read_as(std::string_view sheet, const std::array<CsvColumn, N>& columns) {
  read_csv_rows(sheet, columns, [&](const CsvRow& row) {
    // With an error there must be no cells at all, so a caller cannot mistake a half-read row for
    // a good one.
    check(row.error ? row.cells.empty() : row.cells.size() == N, "one cell per column or an error");
    if (row.error) check(!row.error->empty(), "error text is not empty");
  });
}

// songs/歌手/x.mp3 with a sidecar lyric, lyrics/歌手/y.lrc, one portrait
// and one cover; removed when the process ends.
struct FuzzWorkspace {
  std::string root;
  std::vector<AudioFileEntry> entries;

  FuzzWorkspace() {
    std::string pattern = (std::filesystem::temp_directory_path() / "sonwick-fuzz-XXXXXX").string();
    // mkdtemp replaces the six X in place, so pattern holds the real folder name only after this
    // call.
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    root = pattern;
    const auto write = [&](const std::string& relative, std::string_view content) {
      const std::filesystem::path path = std::filesystem::path(root) / relative;
      std::filesystem::create_directories(path.parent_path());
      std::ofstream(path, std::ios::binary) << content;
    };
    write("songs/歌手/x.mp3", "ID3");
    write("songs/歌手/x.lrc", "[00:01]x");
    write("songs/歌手/y.MP3", "ID3");
    write("lyrics/歌手/y.lrc", "[00:01]y");
    write("artists/歌手.jpg", "jpg");
    write("albums/专辑.png", "png");
    collect_import_audio_entries(root, root, entries);
    sort_entries_by_path(entries);
  }
  ~FuzzWorkspace() {
    std::error_code ignored;
    // The error_code overload is used because an exception leaving a destructor would end the
    // process.
    std::filesystem::remove_all(root, ignored);
  }
};

}  // namespace

void read_sheets(const std::uint8_t* data, std::size_t size) {
  const std::string_view sheet(reinterpret_cast<const char*>(data), size);
  read_as(sheet, std::array<CsvColumn, 2>{{{"歌曲名", true}, {"歌手名", false}}});
  // With no required column, sheets lacking the names above can still get as far as producing
  // cells.
  read_as(sheet, std::array<CsvColumn, 1>{{{"a", false}}});
  CsvRecordReader reader(sheet);
  CsvRecord record;
  std::uint64_t previous = 0;
  bool first = true;
  while (reader.next(record)) {
    // The first record may start at byte 0, so it has nothing to exceed; later ones must start
    // strictly further on, or the loop might never end.
    check(first || record.position().byte > previous, "records advance");
    check(record.position().byte <= size, "positions stay inside the input");
    previous = record.position().byte;
    first = false;
    // Unquoting only drops bytes, so no field can outgrow the sheet.
    for (std::size_t f = 0; f < record.size(); ++f) check(record.field(f).size() <= size, "fields fit in the input");
  }
  // The same bytes as a sheet saved in GBK.
  if (const auto text = decode_sheet_text(sheet)) {
    check(utf8_valid_up_to(*text) == text->size(), "a decoded sheet is UTF-8");
    read_as(*text, std::array<CsvColumn, 2>{{{"歌曲名", true}, {"歌手名", false}}});
  }
}

void apply_sheets(const std::uint8_t* data, std::size_t size) {
  static FuzzWorkspace workspace;
  const std::string_view sheet(reinterpret_cast<const char*>(data), size);
  // A fresh copy for each input; the scanned entries stay untouched as the reference for the
  // checks below.
  std::vector<AudioFileEntry> entries = workspace.entries;
  std::vector<std::string> messages;
  const std::uint64_t rows = apply_song_sheet(workspace.root, sheet, entries, messages);
  check(entries.size() == workspace.entries.size(), "applying rows never adds or removes entries");
  for (std::size_t i = 0; i < entries.size(); ++i) {
    // Comparing by index also demands that the order stays the same.
    check(entries[i].path == workspace.entries[i].path, "applying rows keeps paths");
  }
  check(rows <= size, "row count is bounded by the input");
  std::vector<ImportArtistMetadata> artists;
  read_artist_sheet(workspace.root, sheet, artists, messages);
  for (const auto& artist : artists) check(!artist.name.empty(), "accepted singers have names");
  std::vector<ImportAlbumMetadata> albums;
  read_album_sheet(workspace.root, sheet, albums, messages);
  for (const auto& album : albums) check(!album.title.empty() && !album.singer.empty(), "accepted albums are named");
  // The three sheets add to one list, so this check waits until the last has been read.
  for (const auto& message : messages) check(!message.empty(), "messages are not empty");
}

}  // namespace sonwick::workspace::fuzz
