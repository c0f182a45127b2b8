/*
 * Runs the workspace scan over temporary folders and checks entries, lyrics, messages, counts and
 * JSON. Most tests build a Workspace, which writes folders and sheets, then add audio, lyric or
 * picture files and call scan, so the files must be in place before that call. Tests about missing
 * parts start from a bare TempDir instead. Expected messages are compared as whole lists, which
 * pins down their order and shows that nothing else was reported.
 */
#include "workspace/scan.hpp"

#include <cerrno>
#include <filesystem>

#include "workspace/tests/workspace_test_support.hpp"

namespace sonwick::workspace {
namespace {

using testing::bom_sheet;
using testing::entry_at;
using testing::expect_scan;
using testing::TempDir;

// Eight columns, three of which (音轨号, 风格, 语种) the scan does not read. A test row needs seven
// commas, or it is refused for its column count.
constexpr const char* kSongHeader = "歌曲名,歌手名,专辑名,音轨号,音频文件,歌词文件,风格,语种\r\n";
// Seven columns, so six commas to a row.
constexpr const char* kArtistHeader = "歌手名,别名,语种,风格,地区,头像文件,简介\r\n";
// Eight columns, so seven commas to a row.
constexpr const char* kAlbumHeader = "专辑名,歌手名,发行年份,唱片公司,风格,语种,封面文件,简介\r\n";

// A workspace with its four folders and the three sheets.
struct Workspace {
  TempDir dir;
  // The arguments are data rows only, each ending in its own line break, and are appended to the
  // matching header. Left empty, they give header-only sheets that produce neither rows nor
  // messages.
  Workspace(std::string_view songs = "", std::string_view artists = "", std::string_view albums = "") {
    for (const char* folder : {"artists", "albums", "songs", "lyrics"}) dir.mkdir(folder);
    dir.write("音乐资料-歌曲.csv", bom_sheet(std::string(kSongHeader) + std::string(songs)));
    dir.write("音乐资料-歌手.csv", bom_sheet(std::string(kArtistHeader) + std::string(artists)));
    dir.write("音乐资料-专辑.csv", bom_sheet(std::string(kAlbumHeader) + std::string(albums)));
  }
  // Scans afresh on each call, so it sees files written after construction.
  ImportWorkspaceScan scan() const { return expect_scan(scan_import_workspace_inner(dir.path())); }
};

TEST(ScanWorkspace, AnEmptyFolderIsNotInitialised) {
  TempDir dir;
  const auto scan = expect_scan(scan_import_workspace_inner(dir.path()));
  EXPECT_EQ(dir.path(), scan.directory);
  EXPECT_FALSE(scan.initialized);
  EXPECT_FALSE(scan.has_excel);
  EXPECT_FALSE(scan.has_readme);
  // Missing folders are listed in the order of the layout's folder list, not alphabetically.
  EXPECT_EQ((std::vector<std::string>{"artists", "albums", "songs", "lyrics"}), scan.missing_dirs);
  EXPECT_TRUE(scan.entries.empty());
  EXPECT_TRUE(scan.template_errors.empty());
  EXPECT_EQ(0u, scan.stats.total_files);
}

TEST(ScanWorkspace, AWorkbookCountsAsTheTemplates) {
  TempDir dir;
  for (const char* folder : {"artists", "albums", "songs", "lyrics"}) dir.mkdir(folder);
  // The content is no real workbook; its presence is enough, as the scan does not open it.
  dir.write("音乐资料.xlsx", "PK");
  const auto scan = expect_scan(scan_import_workspace_inner(dir.path()));
  EXPECT_TRUE(scan.has_excel);
  EXPECT_TRUE(scan.initialized);
  // No CSV sheet exists here, so no song row is counted.
  EXPECT_EQ(0u, scan.template_song_count);
}

// Two sheets of three and no workbook are not enough.
TEST(ScanWorkspace, HasExcelNeedsAllThreeSheetsOrTheWorkbook) {
  TempDir dir;
  dir.write("音乐资料-歌手.csv", kArtistHeader);
  dir.write("音乐资料-歌曲.csv", kSongHeader);
  dir.mkdir("songs");
  const auto scan = expect_scan(scan_import_workspace_inner(dir.path()));
  EXPECT_FALSE(scan.has_excel);
  EXPECT_EQ((std::vector<std::string>{"artists", "albums", "lyrics"}), scan.missing_dirs);
}

TEST(ScanWorkspace, FailsOnAMissingRootOrAFile) {
  TempDir dir;
  struct Case {
    std::string root;
    std::string expected;
  };
  // The first root does not exist; the second does but is a plain file, which has a message of its
  // own.
  const Case cases[] = {
      {dir / "missing", "资料包文件夹不存在"},
      {dir.write("file.csv"), "请选择一个文件夹作为资料包工作区"},
  };
  for (const Case& c : cases) {
    const auto result = scan_import_workspace_inner(c.root);
    ASSERT_TRUE(std::holds_alternative<CommandError>(result)) << c.root;
    EXPECT_EQ(c.expected, std::get<CommandError>(result).text) << c.root;
  }
}

TEST(ScanWorkspace, AppliesSongRowsByCaseAndSlashInsensitivePath) {
  // The cell differs from the file on disk in letter case and in its slashes, and must still
  // match.
  Workspace ws("我的地盘,Tavin,七里香,1,Songs\\A\\x.MP3,,,\r\n"
               "无专辑,Tavin,,2,songs/b.mp3,,,\r\n");
  ws.dir.write("songs/A/x.mp3");
  ws.dir.write("songs/b.mp3");
  const auto scan = ws.scan();
  EXPECT_EQ(2u, scan.template_song_count);
  EXPECT_TRUE(scan.template_errors.empty()) << scan.template_errors[0];
  const auto* x = entry_at(scan, ws.dir / "songs/A/x.mp3");
  ASSERT_TRUE(x);
  EXPECT_EQ("我的地盘", x->title);
  EXPECT_EQ("Tavin", x->singer);
  EXPECT_EQ("七里香", x->album);
  const auto* b = entry_at(scan, ws.dir / "songs/b.mp3");
  ASSERT_TRUE(b);
  // A blank album cell becomes null, not an empty string.
  EXPECT_EQ(std::nullopt, b->album);
}

TEST(ScanWorkspace, ALaterRowForTheSameFileOverwrites) {
  // Both rows name the same file, so one entry results, holding the second row's values.
  Workspace ws("一,A,,,songs/x.mp3,,,\r\n二,B,专辑,,songs/x.mp3,,,\r\n");
  ws.dir.write("songs/x.mp3");
  const auto scan = ws.scan();
  ASSERT_EQ(1u, scan.entries.size());
  EXPECT_EQ("二", scan.entries[0].title);
  EXPECT_EQ("专辑", scan.entries[0].album);
}

TEST(ScanWorkspace, ReportsSongRowsWithoutTheirAudio) {
  Workspace ws("缺失,Tavin,,, songs/none.mp3 ,,,\r\n");
  ws.dir.write("songs/x.mp3");
  const auto scan = ws.scan();
  // The spaces around the cell are gone in the message, since fields are trimmed on reading.
  EXPECT_EQ(std::vector<std::string>{"模板音频不存在：songs/none.mp3"}, scan.template_errors);
  // The row was read without error, so it counts although its audio is missing.
  EXPECT_EQ(1u, scan.template_song_count);
  EXPECT_EQ(std::nullopt, scan.entries[0].title);
}

TEST(ScanWorkspace, FindsLyricsBesideThenInLyricsThenInTheMirroredFolder) {
  struct Case {
    std::vector<std::string> lyric_files;
    std::optional<std::string> expected;
  };
  // In turn: a lyric beside the audio beats both places under lyrics; txt beats krc beside the
  // audio; lyrics/01 beats the mirrored folder even with another extension; the mirrored folder is
  // used last; and lyrics/A is not searched for a song in A/B.
  const Case cases[] = {
      {{"songs/A/B/01.txt", "lyrics/01.lrc", "lyrics/A/B/01.lrc"}, "songs/A/B/01.txt"},
      {{"songs/A/B/01.krc", "songs/A/B/01.txt"}, "songs/A/B/01.txt"},
      {{"lyrics/01.krc", "lyrics/A/B/01.lrc"}, "lyrics/01.krc"},
      {{"lyrics/A/B/01.txt"}, "lyrics/A/B/01.txt"},
      {{"lyrics/A/01.lrc"}, std::nullopt},
  };
  for (const Case& c : cases) {
    // A new workspace for each case, so lyrics of one case cannot be found by the next.
    Workspace ws;
    ws.dir.write("songs/A/B/01.mp3");
    // Each file holds its own path as content, so the bytes checked below show which file was
    // read.
    for (const auto& lyric : c.lyric_files) ws.dir.write(lyric, lyric);
    const auto scan = ws.scan();
    ASSERT_EQ(1u, scan.entries.size());
    const auto& entry = scan.entries[0];
    if (!c.expected) {
      EXPECT_EQ(std::nullopt, entry.lyric_path);
      continue;
    }
    EXPECT_EQ(ws.dir / *c.expected, entry.lyric_path);
    ASSERT_TRUE(entry.lyric_bytes);
    EXPECT_EQ(*c.expected, std::string(entry.lyric_bytes->begin(), entry.lyric_bytes->end()));
  }
}

TEST(ScanWorkspace, AudioOutsideSongsIsAnEntryAndUsesLyricsByStem) {
  Workspace ws;
  // Outside songs there is no folder to mirror, but the look-up by stem directly in lyrics still
  // applies.
  ws.dir.write("其他/x.flac");
  ws.dir.write("lyrics/x.lrc", "l");
  const auto scan = ws.scan();
  ASSERT_EQ(1u, scan.entries.size());
  EXPECT_EQ(ws.dir / "lyrics/x.lrc", scan.entries[0].lyric_path);
}

TEST(ScanWorkspace, TemplateLyricsAreLookedUpUnderLyricsForSongsPaths) {
  // Each row takes its own route: x is found by swapping songs/ for lyrics/, y exactly as written,
  // z nowhere, and w keeps the lyric lying beside its audio.
  Workspace ws("x,A,,,songs/A/x.mp3,songs/A/x.lrc,,\r\n"
               "y,A,,,songs/A/y.mp3,歌词/y.lrc,,\r\n"
               "z,A,,,songs/A/z.mp3,none.lrc,,\r\n"
               "w,A,,,songs/A/w.mp3,none.lrc,,\r\n");
  for (const char* song : {"x", "y", "z", "w"}) ws.dir.write(std::string("songs/A/") + song + ".mp3");
  ws.dir.write("lyrics/A/x.lrc", "mirrored");
  ws.dir.write("歌词/y.lrc", "named");
  ws.dir.write("songs/A/w.lrc", "sidecar");
  const auto scan = ws.scan();
  EXPECT_EQ(ws.dir / "lyrics/A/x.lrc", entry_at(scan, ws.dir / "songs/A/x.mp3")->lyric_path);
  EXPECT_EQ(ws.dir / "歌词/y.lrc", entry_at(scan, ws.dir / "songs/A/y.mp3")->lyric_path);
  EXPECT_EQ(std::nullopt, entry_at(scan, ws.dir / "songs/A/z.mp3")->lyric_path);
  // A sidecar lyric found earlier stays and no message is added for it.
  EXPECT_EQ(ws.dir / "songs/A/w.lrc", entry_at(scan, ws.dir / "songs/A/w.mp3")->lyric_path);
  // Both z and w name none.lrc, but only z is left without a lyric, so there is a single message.
  EXPECT_EQ(std::vector<std::string>{"模板歌词不存在：none.lrc"}, scan.template_errors);
}

TEST(ScanWorkspace, SheetCellsCannotReachOutsideTheWorkspace) {
  // These files really exist, so a null result for the absolute cells comes from the refusal and
  // not from a missing file.
  TempDir outside;
  const std::string secret = outside.write("secret.lrc", "private");
  const std::string portrait = outside.write("face.jpg", "jpg");
  // The first lyric cell is absolute. The second starts inside but climbs out: its depth goes 1,
  // 0, -1 at the second "..".
  Workspace ws("x,A,,,songs/x.mp3," + secret + ",,\r\ny,A,,,songs/y.mp3,songs/../../" +
                   std::filesystem::path(outside.path()).filename().string() + "/secret.lrc,,\r\n",
               "歌手,,,,," + portrait + ",\r\n", "专辑,歌手,,,,,../face.jpg,\r\n");
  ws.dir.write("songs/x.mp3");
  ws.dir.write("songs/y.mp3");
  const auto scan = ws.scan();
  for (const auto& entry : scan.entries) EXPECT_EQ(std::nullopt, entry.lyric_path) << entry.path;
  // The singer is kept although its picture is refused.
  ASSERT_EQ(1u, scan.artists.size());
  EXPECT_EQ(std::nullopt, scan.artists[0].avatar_path);
  ASSERT_EQ(1u, scan.albums.size());
  EXPECT_EQ(std::nullopt, scan.albums[0].cover_path);
  // All four use the outside wording, in the order songs, singers, albums.
  EXPECT_EQ((std::vector<std::string>{"文件必须位于资料包文件夹内：" + secret,
                                      "文件必须位于资料包文件夹内：songs/../../" +
                                          std::filesystem::path(outside.path()).filename().string() + "/secret.lrc",
                                      "文件必须位于资料包文件夹内：" + portrait,
                                      "文件必须位于资料包文件夹内：../face.jpg"}),
            scan.template_errors);
}

TEST(ScanWorkspace, ReadsSheetsSavedByExcelInGbk) {
  // "七里香,周杰伦,,,songs/x.mp3,,,\r\n" in GBK.
  const std::string row = "\xC6\xDF\xC0\xEF\xCF\xE3,\xD6\xDC\xBD\xDC\xC2\xD7,,,songs/x.mp3,,,\r\n";
  // The header in GBK: 歌曲名,歌手名,专辑名,音轨号,音频文件,歌词文件,风格,语种
  const std::string header =
      "\xB8\xE8\xC7\xFA\xC3\xFB,\xB8\xE8\xCA\xD6\xC3\xFB,\xD7\xA8\xBC\xAD\xC3\xFB,\xD2\xF4\xB9\xEC\xBA\xC5,"
      "\xD2\xF4\xC6\xB5\xCE\xC4\xBC\xFE,\xB8\xE8\xB4\xCA\xCE\xC4\xBC\xFE,\xB7\xE7\xB8\xF1,\xD3\xEF\xD6\xD6\r\n";
  // The same GBK bytes are tried bare and behind a UTF-8 byte-order mark.
  for (const std::string prefix : {"", "\xEF\xBB\xBF"}) {
    Workspace ws;
    // Replaces the header-only song sheet written by the constructor.
    ws.dir.write("音乐资料-歌曲.csv", prefix + header + row);
    ws.dir.write("songs/x.mp3");
    const auto scan = ws.scan();
    EXPECT_TRUE(scan.template_errors.empty()) << (scan.template_errors.empty() ? "" : scan.template_errors[0]);
    EXPECT_EQ(1u, scan.template_song_count);
    EXPECT_EQ("七里香", scan.entries[0].title);
    EXPECT_EQ("周杰伦", scan.entries[0].singer);
  }
}

TEST(ScanWorkspace, RefusesASheetInAnotherEncodingInChinese) {
  Workspace ws;
  // These bytes are valid in neither accepted encoding, so the sheet as a whole is refused before
  // any row is read.
  ws.dir.write("音乐资料-歌手.csv", "\xFF\xFE\x4B\x6B,\xFF\xFF\r\n");
  const auto scan = ws.scan();
  // A single message also shows that the other two sheets were read as usual.
  EXPECT_EQ(std::vector<std::string>{"无法读取歌手模板：表格不是 UTF-8 或 GBK 编码，请在 Excel 中另存为“CSV UTF-8”"},
            scan.template_errors);
  EXPECT_TRUE(scan.artists.empty());
}

TEST(ScanWorkspace, SaysInChineseWhyASheetCannotBeRead) {
  // ENAMETOOLONG stands for the errors without their own wording. Its number is taken from the
  // macro because errno values differ between platforms.
  const std::pair<int, std::string> cases[] = {
      {EACCES, "没有权限读取这个文件"}, {EPERM, "没有权限读取这个文件"}, {ENOENT, "文件不存在"},
      {EIO, "读取磁盘时出错"},          {ENAMETOOLONG, "无法读取文件（系统错误 " + std::to_string(ENAMETOOLONG) + "）"},
  };
  for (const auto& [error, text] : cases) EXPECT_EQ(text, sheet_read_error_text(error)) << error;
}

TEST(ScanWorkspace, AnUnclosedQuoteIsReportedAtItsLine) {
  // The quote opened in the first row is never closed; only that line is lost, and the next row
  // still sets the title.
  Workspace ws("\"坏,A,,,songs/x.mp3,,,\r\n好,A,,,songs/x.mp3,,,\r\n");
  ws.dir.write("songs/x.mp3");
  const auto scan = ws.scan();
  // The first number is the scan's row number, the second the reader's line number; they agree
  // here because no earlier row spans several lines.
  EXPECT_EQ(std::vector<std::string>{"歌曲模板第 2 行格式错误：第 2 行的引号没有闭合"}, scan.template_errors);
  EXPECT_EQ("好", scan.entries[0].title);
}

TEST(ScanWorkspace, FormatErrorsCarryTheRowNumberAndLaterRowsAreRead) {
  Workspace ws("坏行\r\n好,A,,,songs/x.mp3,,,\r\n");
  ws.dir.write("songs/x.mp3");
  const auto scan = ws.scan();
  ASSERT_EQ(1u, scan.template_errors.size());
  // The eight columns are those of kSongHeader.
  EXPECT_EQ("歌曲模板第 2 行格式错误：第 2 行有 1 列，表头有 8 列", scan.template_errors[0]);
  // Only the good row is counted; the broken one adds just its message.
  EXPECT_EQ(1u, scan.template_song_count);
  EXPECT_EQ("好", scan.entries[0].title);
}

TEST(ScanWorkspace, ASongSheetWithoutTheAudioColumnAppliesNothing) {
  TempDir dir;
  // The header lacks a required column, so each data row fails with the same reason under its own
  // number, 2 and 3.
  dir.write("音乐资料-歌曲.csv", bom_sheet("歌曲名,歌手名\r\na,b\r\nc,d\r\n"));
  dir.write("songs/a.mp3");
  const auto scan = expect_scan(scan_import_workspace_inner(dir.path()));
  EXPECT_EQ(0u, scan.template_song_count);
  ASSERT_EQ(2u, scan.template_errors.size());
  EXPECT_EQ((std::vector<std::string>{"歌曲模板第 2 行格式错误：表头缺少“音频文件”列",
                                      "歌曲模板第 3 行格式错误：表头缺少“音频文件”列"}),
            scan.template_errors);
  // The audio file is still an entry, only without sheet values.
  EXPECT_EQ(std::nullopt, scan.entries[0].title);
}

TEST(ScanWorkspace, ReadsSingersAndReportsTheirProblems) {
  // Four data rows, numbered 2 to 5. Row 3 names a missing picture and is kept, row 4 has a name
  // of one space and is dropped, and row 5 has no picture cell and so causes no message.
  Workspace ws("", "Tavin, T ,国语,流行,台湾,artists/Tavin.jpg,简介\r\n"
                   "无头像,,,,,artists/none.jpg,\r\n"
                   " ,,,,,,\r\n"
                   "空头像,,,,,,\r\n");
  ws.dir.write("artists/Tavin.jpg", "jpg");
  const auto scan = ws.scan();
  ASSERT_EQ(3u, scan.artists.size());
  const auto& tavin = scan.artists[0];
  EXPECT_EQ("Tavin", tavin.name);
  // The cell was written with a space on each side.
  EXPECT_EQ("T", tavin.alias);
  EXPECT_EQ("国语", tavin.language);
  EXPECT_EQ("流行", tavin.genre);
  EXPECT_EQ("台湾", tavin.region);
  EXPECT_EQ(ws.dir / "artists/Tavin.jpg", tavin.avatar_path);
  EXPECT_EQ("简介", tavin.intro);
  EXPECT_EQ(std::nullopt, scan.artists[1].avatar_path);
  EXPECT_EQ("空头像", scan.artists[2].name);
  // Messages follow the rows: the picture of row 3, then the name missing in row 4.
  EXPECT_EQ((std::vector<std::string>{"歌手头像不存在：artists/none.jpg", "歌手模板第 4 行缺少歌手名"}),
            scan.template_errors);
}

TEST(ScanWorkspace, ReadsAlbumsWithTheirYears) {
  struct Case {
    std::string year;
    std::optional<std::int32_t> expected;
    bool message;
  };
  // Covers both ends of the 32-bit range: 2147483647 and -2147483648 pass, 2147483648 does not. An
  // empty year is null without a message, while a lone sign, inner spaces, full-width digits and
  // exponents are null with one.
  const Case cases[] = {
      {"2004", 2004, false},  {"+2004", 2004, false},      {"-5", -5, false},          {"", std::nullopt, false},
      {"2004年", std::nullopt, true}, {"2147483647", 2147483647, false}, {"2147483648", std::nullopt, true},
      {"-2147483648", INT32_MIN, false}, {"+", std::nullopt, true},   {"20 04", std::nullopt, true},
      {"２００４", std::nullopt, true}, {"1e3", std::nullopt, true},
  };
  for (const Case& c : cases) {
    Workspace ws("", "", "七里香,Tavin," + c.year + ",公司,流行,国语,albums/七里香.jpg,描述\r\n");
    ws.dir.write("albums/七里香.jpg");
    const auto scan = ws.scan();
    ASSERT_EQ(1u, scan.albums.size()) << c.year;
    EXPECT_EQ(c.expected, scan.albums[0].publish_year) << c.year;
    if (c.message) {
      EXPECT_EQ(std::vector<std::string>{"专辑模板第 2 行发行年份无效：" + c.year}, scan.template_errors) << c.year;
    } else {
      EXPECT_TRUE(scan.template_errors.empty()) << c.year;
    }
    // The cover must resolve even when the year is invalid, as one bad cell does not cost the
    // others.
    EXPECT_EQ(ws.dir / "albums/七里香.jpg", scan.albums[0].cover_path);
  }
}

TEST(ScanWorkspace, DropsAlbumsWithoutTitleOrSingerAndKeepsOnesWithoutCover) {
  // Rows 2 and 3 lack the singer's counterpart or the singer and are dropped; row 4 has two bad
  // cells but keeps its title and singer, so it stays.
  Workspace ws("", "", ",Tavin,,,,,,\r\n七里香,,,,,,,\r\n七里香,Tavin,2004年,,,,albums/none.jpg,\r\n");
  const auto scan = ws.scan();
  ASSERT_EQ(1u, scan.albums.size());
  EXPECT_EQ(std::nullopt, scan.albums[0].cover_path);
  // Within one row the year is reported before the cover.
  EXPECT_EQ((std::vector<std::string>{"专辑模板第 2 行缺少专辑名或歌手名", "专辑模板第 3 行缺少专辑名或歌手名",
                                      "专辑模板第 4 行发行年份无效：2004年", "专辑封面不存在：albums/none.jpg"}),
            scan.template_errors);
}

TEST(ScanWorkspace, MessagesComeSongsFirstThenSingersThenAlbums) {
  // One problem per sheet, so the list shows the order of the sheets alone.
  Workspace ws("a,b,,,none.mp3,,,\r\n", ",,,,,,\r\n", ",,,,,,,\r\n");
  const auto scan = ws.scan();
  EXPECT_EQ((std::vector<std::string>{"模板音频不存在：none.mp3", "歌手模板第 2 行缺少歌手名",
                                      "专辑模板第 2 行缺少专辑名或歌手名"}),
            scan.template_errors);
}

TEST(ScanWorkspace, CountsFilesByKindAndImagesByPrefix) {
  // Needs a file system that tells case apart, or artists/x.PNG and Artists/x.png would be one
  // file.
  TempDir dir;
  dir.write("artists/x.PNG", "12");
  dir.write("Artists/x.png", "1");
  dir.write("albums/a/b.webp");
  dir.write("songs/cover.jpg");
  dir.write("songs/a.mp3", "12345");
  dir.write("songs/a.LRC");
  dir.write("lyrics/b.krc");
  dir.write("README.txt");
  dir.write(".hidden");
  dir.write("data.bin", "123");
  const auto scan = expect_scan(scan_import_workspace_inner(dir.path()));
  EXPECT_EQ(1u, scan.stats.audio_count);
  // songs/a.LRC, lyrics/b.krc and README.txt, as txt counts as a lyric and extensions ignore case.
  EXPECT_EQ(3u, scan.stats.lyric_count);
  EXPECT_EQ(1u, scan.stats.artist_image_count);
  EXPECT_EQ(1u, scan.stats.album_image_count);
  // songs/cover.jpg and Artists/x.png, whose folder does not match the lower-case prefix.
  EXPECT_EQ(2u, scan.stats.other_image_count);
  EXPECT_EQ(10u, scan.stats.total_files);
  // 2 + 1 + 5 + 3 bytes from the four files written with content.
  EXPECT_EQ(11u, scan.stats.total_bytes);
}

TEST(ScanWorkspace, SurvivesLinkCycles) {
  TempDir dir;
  dir.write("songs/a.mp3");
  // Both links lead back to the root, one from inside songs and one in place of the albums folder.
  // The walk must end and still meet a.mp3 only once.
  dir.symlink("..", "songs/loop");
  dir.symlink(dir.path(), "albums");
  const auto scan = expect_scan(scan_import_workspace_inner(dir.path()));
  EXPECT_EQ(1u, scan.entries.size());
  EXPECT_EQ(1u, scan.stats.audio_count);
}

TEST(ScanWorkspace, JsonKeepsTheFieldOrder) {
  // One singer and one album are needed so that their objects exist to be inspected below.
  Workspace ws("", "歌手,,,,,,\r\n", "专辑,歌手,,,,,,\r\n");
  const Json json = to_json(ws.scan());
  const auto keys = [](const Json& object) {
    std::vector<std::string> out;
    for (const auto& item : object.items()) out.push_back(item.key());
    return out;
  };
  // The counters appear at the top level here, not in an object of their own.
  EXPECT_EQ((std::vector<std::string>{"directory", "initialized", "hasExcel", "hasReadme", "missingDirs", "audioCount",
                                      "lyricCount", "artistImageCount", "albumImageCount", "otherImageCount",
                                      "totalFiles", "totalBytes", "templateSongCount", "templateErrors", "artists",
                                      "albums", "entries"}),
            keys(json));
  EXPECT_EQ((std::vector<std::string>{"name", "alias", "language", "genre", "region", "avatarPath", "intro"}),
            keys(json["artists"][0]));
  EXPECT_EQ((std::vector<std::string>{"title", "singer", "publishYear", "company", "genre", "language", "coverPath",
                                      "description"}),
            keys(json["albums"][0]));
  // The key is present with null for a blank year, not left out.
  EXPECT_EQ(Json(nullptr), json["albums"][0]["publishYear"]);
}

}  // namespace
}  // namespace sonwick::workspace
