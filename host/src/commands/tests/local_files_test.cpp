/*
 * Runs the folder scan, the lyric lookup, the file naming rules and the JSON encoding of audio
 * entries against real files. Tests that need files build a tree in their own TempDir, call the
 * function under test and compare whole paths, so the order of results counts as well as their
 * content. Scans go through entries_of, which turns an error answer into a test failure. Most
 * checks are tables of input and expected output, each row standing for one rule. Tests that
 * depend on denied access step aside for root, which permission bits do not stop.
 */
#include "commands/local_files.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <set>
#include <string_view>

#include "commands/directory_walk.hpp"
#include "commands/tests/temp_dir.hpp"

namespace sonwick {
namespace {

using testing::TempDir;

std::vector<std::string> file_names(const std::vector<AudioFileEntry>& entries) {
  std::vector<std::string> names;
  for (const auto& entry : entries) names.push_back(entry.file_name);
  return names;
}

// Records a scan error as a test failure but returns an empty list instead of stopping the test.
// Callers that index the result therefore assert its size first.
std::vector<AudioFileEntry> entries_of(Fallible<std::vector<AudioFileEntry>> scanned) {
  if (const auto* error = std::get_if<CommandError>(&scanned)) {
    ADD_FAILURE() << error->text;
    return {};
  }
  return std::get<0>(std::move(scanned));
}

TEST(IsAudioFile, ChecksTheLastExtensionIgnoringAsciiCase) {
  struct Case {
    std::string path;
    bool expected;
  };
  // A leading dot does not start an extension, so "/m/.mp3" has none, while a trailing slash is
  // ignored. A stray 0xFF byte stays part of the extension and spoils the match. Full-width
  // letters do not count as their ASCII counterparts.
  const Case cases[] = {
      {"/m/a.mp3", true},      {"/m/a.MP3", true},       {"/m/b.Flac", true},       {"/m/c.wav", true},
      {"/m/d.m4a", true},      {"/m/e.AAC", true},       {"/m/f.ogg", true},        {"/m/c.mp3.part", false},
      {"/m/.mp3", false},      {"/m/mp3", false},        {"/m/a.mp4", false},       {"/m/歌曲.mp3", true},
      {"/m/a.mp3/", true},     {"/m/a.\xFFmp3", false},  {"", false},               {"/m/a.ｍｐ3", false},
  };
  for (const Case& c : cases) EXPECT_EQ(c.expected, is_audio_file(c.path)) << "path: " << c.path;
}

TEST(ScanDirectory, KeepsAudioFilesOnlyWithTheirExtensionAsWritten) {
  TempDir dir;
  dir.write("a.MP3", "123");
  dir.write("b.Flac");
  dir.write("c.mp3.part");
  dir.write(".mp3");
  dir.write("notes.txt");
  // The indexes below rely on the sorted result: "a.MP3" comes before "b.Flac".
  const auto entries = entries_of(scan_directory_entries(dir.path()));
  ASSERT_EQ(2u, entries.size());
  EXPECT_EQ("a.MP3", entries[0].file_name);
  EXPECT_EQ("MP3", entries[0].file_format);
  EXPECT_EQ(3u, entries[0].file_size);
  EXPECT_EQ(dir / "a.MP3", entries[0].path);
  // A present-day Unix time in milliseconds passes this bound; one in seconds, a thousand times
  // smaller, would not.
  EXPECT_GT(entries[0].modified_at, 1'600'000'000'000u);
  EXPECT_EQ("Flac", entries[1].file_format);
  // A scan leaves the three tag fields unset.
  EXPECT_FALSE(entries[0].title || entries[0].singer || entries[0].album);
}

TEST(ScanDirectory, SortsByUtf8Bytes) {
  TempDir dir;
  for (const char* name : {"B.mp3", "a.mp3", "9.mp3", "10.mp3", "歌.mp3", "Z/x.mp3"}) dir.write(name);
  const auto entries = entries_of(scan_directory_entries(dir.path()));
  // The whole path is the sort key, not the file name: x.mp3 lies in folder Z, and Z (0x5A) falls
  // between B (0x42) and a (0x61). Digits compare as characters, so "10" precedes "9", and the
  // lead byte 0xE6 of 歌 puts it last.
  EXPECT_EQ((std::vector<std::string>{"10.mp3", "9.mp3", "B.mp3", "x.mp3", "a.mp3", "歌.mp3"}), file_names(entries));
}

TEST(ScanDirectory, WalksHiddenAndDeepFoldersAndLinksToFolders) {
  TempDir dir;
  TempDir outside;
  dir.write(".hidden/a.mp3");
  dir.write("深/层/目/录/b.ogg");
  outside.write("c.wav");
  dir.symlink(outside.path(), "link");
  const auto entries = entries_of(scan_directory_entries(dir.path()));
  // A file reached through a link is listed under the link's path, not under the folder it points
  // to. The order again follows the bytes: "." is 0x2E, "l" is 0x6C and 深 starts with 0xE6.
  EXPECT_EQ((std::vector<std::string>{dir / ".hidden/a.mp3", dir / "link/c.wav", dir / "深/层/目/录/b.ogg"}),
            [&] {
              std::vector<std::string> paths;
              for (const auto& e : entries) paths.push_back(e.path);
              return paths;
            }());
}

TEST(ScanDirectory, DoesNotLoopOnLinkCycles) {
  TempDir dir;
  dir.write("a/song.mp3");
  dir.symlink("..", "a/up");           // a/up -> dir
  dir.symlink(dir / "a", "a/self");    // a/self -> a
  dir.symlink("../b", "a/to-b");       // a/to-b -> b, and b/back -> a
  // Writing this link also creates folder b, so a/to-b has a target from here on. Relative targets
  // are resolved from the folder that holds the link.
  dir.symlink("../a", "b/back");
  const auto entries = entries_of(scan_directory_entries(dir.path()));
  // A multiset keeps duplicates, so a path reported twice would show up as a count of 2.
  std::multiset<std::string> paths;
  for (const auto& e : entries) paths.insert(e.path);
  // Every way to song.mp3 that does not revisit a folder of its own branch.
  EXPECT_EQ(1u, paths.count(dir / "a/song.mp3"));
  // From b, the link back leads into a, which is not yet on that branch, so the song is found a
  // second time. Going on through up, self or to-b would return to a folder already on the branch.
  // The route a/to-b/back ends for the same reason, as it leads to a again.
  EXPECT_EQ(1u, paths.count(dir / "b/back/song.mp3"));
  EXPECT_EQ(2u, entries.size());
}

TEST(ScanDirectory, SkipsBrokenLinksAndUnreadableSubfolders) {
  TempDir dir;
  dir.write("ok.mp3");
  // The name passes the extension check, so only the absent target can keep this link out of the
  // result.
  dir.symlink(dir / "missing.mp3", "broken.mp3");
  // The file has to be written before the folder loses its permissions, since creating it
  // afterwards would fail for ordinary users.
  dir.write("locked/hidden.mp3");
  ::chmod((dir / "locked").c_str(), 0);
  // The scan as a whole must still succeed, for root too: entries_of fails the test on an error
  // answer.
  const auto entries = entries_of(scan_directory_entries(dir.path()));
  std::vector<std::string> names = file_names(entries);
  // Root may read anything; elsewhere the locked folder is skipped.
  if (::geteuid() != 0) {
    EXPECT_EQ((std::vector<std::string>{"ok.mp3"}), names);
  }
}

TEST(ScanDirectory, FailsWithFixedTexts) {
  TempDir dir;
  const std::string file = dir.write("file.mp3");
  struct Case {
    std::string folder;
    std::string expected;
  };
  // The explicit length 3 keeps the zero byte inside the string; without it the folder would be
  // just "a". Such a path cannot name anything on disk and is answered like a missing one.
  const Case cases[] = {
      {dir / "missing", "目录不存在"},
      {file, "请选择文件夹"},
      {std::string("a\0b", 3), "目录不存在"},
  };
  for (const Case& c : cases) {
    const auto scanned = scan_directory_entries(c.folder);
    // Stops at the first row without an error, because std::get on the next line would throw
    // there.
    ASSERT_TRUE(std::holds_alternative<CommandError>(scanned)) << c.folder;
    EXPECT_EQ(c.expected, std::get<CommandError>(scanned).text) << "folder: " << c.folder;
  }
}

// A locked folder below the top is skipped, but when the top folder itself cannot be listed the
// scan fails and passes the system's message and error number on.
TEST(ScanDirectory, UnlistableTopFolderAnswersTheSystemText) {
  if (::geteuid() == 0) GTEST_SKIP() << "root can list any folder";
  TempDir dir;
  const std::string locked = dir.mkdir("locked");
  ::chmod(locked.c_str(), 0);
  const auto scanned = scan_directory_entries(locked);
  ASSERT_TRUE(std::holds_alternative<CommandError>(scanned));
  EXPECT_EQ("Permission denied (os error 13)", std::get<CommandError>(scanned).text);
}

TEST(SidecarLyric, PrefersLrcThenTxtThenKrcInLowerCase) {
  TempDir dir;
  struct Case {
    std::vector<std::string> lyric_files;
    std::optional<std::string> expected;
  };
  // The order of the extensions decides, not the order of the files in the folder. Extensions are
  // matched in lower case only, so song.LRC is not taken for a lyric, and the stem has to equal
  // that of the audio file.
  const Case cases[] = {
      {{"song.lrc", "song.txt", "song.krc"}, "song.lrc"},
      {{"song.txt", "song.krc"}, "song.txt"},
      {{"song.krc"}, "song.krc"},
      {{"song.LRC"}, std::nullopt},
      {{"other.lrc"}, std::nullopt},
  };
  int n = 0;
  for (const Case& c : cases) {
    // Each row gets a folder of its own, so lyric files from earlier rows cannot be found by later
    // ones.
    const std::string folder = "case" + std::to_string(n++);
    const std::string audio = dir.write(folder + "/song.mp3");
    // The content repeats the file name, so the bytes compared below prove which file was read.
    for (const auto& lyric : c.lyric_files) dir.write(folder + "/" + lyric, "[00:01]" + lyric);
    const auto found = read_sidecar_lyric(audio);
    if (!c.expected) {
      EXPECT_FALSE(found) << folder;
      continue;
    }
    ASSERT_TRUE(found) << folder;
    EXPECT_EQ(dir / (folder + "/" + *c.expected), found->path);
    ASSERT_TRUE(found->bytes);
    EXPECT_EQ("[00:01]" + *c.expected, std::string(found->bytes->begin(), found->bytes->end()));
  }
}

TEST(SidecarLyric, ReadsUpToTwoMebibytesAndOnlyReportsLarger) {
  TempDir dir;
  // The limit is inclusive: a file of exactly kLyricReadLimit bytes is read, and one byte more
  // leaves only the path.
  const std::string at_limit = dir.write_bytes("limit.lrc", kLyricReadLimit);
  const std::string above = dir.write_bytes("big.txt", kLyricReadLimit + 1);
  const auto small = read_lyric_candidate(at_limit);
  ASSERT_TRUE(small && small->bytes);
  EXPECT_EQ(kLyricReadLimit, small->bytes->size());
  const auto large = read_lyric_candidate(above);
  ASSERT_TRUE(large);
  EXPECT_EQ(above, large->path);
  EXPECT_FALSE(large->bytes);
  // A folder with a lyric's name and a missing file both give no result at all, unlike a large
  // file, which gives a result without bytes.
  EXPECT_FALSE(read_lyric_candidate(dir.mkdir("folder.lrc")));
  EXPECT_FALSE(read_lyric_candidate(dir / "none.lrc"));

  // A 3 MiB song.txt beside song.mp3: path kept, bytes null.
  dir.write("song.mp3");
  dir.write_bytes("song.txt", 3 * 1024 * 1024);
  // The folder also holds the lyric files and folder.lrc from above, yet only song.mp3 is audio,
  // hence one entry.
  const auto entries = entries_of(scan_directory_entries(dir.path()));
  ASSERT_EQ(1u, entries.size());
  EXPECT_EQ(dir / "song.txt", entries[0].lyric_path);
  EXPECT_FALSE(entries[0].lyric_bytes);
}

TEST(SidecarLyric, UnreadableLyricKeepsItsPath) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads any file";
  TempDir dir;
  const std::string lyric = dir.write("x.lrc", "words");
  ::chmod(lyric.c_str(), 0);
  // A lyric that exists but cannot be opened is reported like one that is too large: path set,
  // bytes empty.
  const auto found = read_lyric_candidate(lyric);
  ASSERT_TRUE(found);
  EXPECT_FALSE(found->bytes);
}

TEST(UniqueFilePath, NumbersFromOneAndKeepsTheExtension) {
  TempDir dir;
  dir.write("song.mp3");
  dir.write("song (1).mp3");
  dir.write("song");
  dir.write(".hidden");
  struct Case {
    std::string name;
    std::string expected;
  };
  // song.mp3 and "song (1).mp3" are taken, so the next free number is 2. A name with only a
  // leading dot has no extension, so its number goes at the very end. The names "." and ".." are
  // replaced by "music", and numbered from 1 although no file called music exists.
  const Case cases[] = {
      {"new.mp3", "new.mp3"},
      {"song.mp3", "song (2).mp3"},
      {"song", "song (1)"},
      {".hidden", ".hidden (1)"},
      {"..", "music (1)"},
      {".", "music (1)"},
  };
  for (const Case& c : cases) EXPECT_EQ(dir / c.expected, unique_file_path(dir.path(), c.name)) << c.name;
}

TEST(UniqueFilePath, FallsBackToATimeStampAfter999) {
  TempDir dir;
  dir.write("a.txt");
  // Together with a.txt this takes all names up to "a (999).txt", which exhausts the numbering.
  for (int n = 1; n <= 999; ++n) dir.write("a (" + std::to_string(n) + ").txt");
  const std::string path = unique_file_path(dir.path(), "a.txt");
  // The middle of the name depends on the time of the call, so only its fixed start and end are
  // compared.
  EXPECT_TRUE(path.starts_with(dir / "a-")) << path;
  EXPECT_TRUE(path.ends_with(".txt")) << path;
}

TEST(CleanDownloadName, TrimsReplacesAndDefaults) {
  struct Case {
    std::string input;
    std::string expected;
  };
  // Outer white space goes first, then each forbidden character becomes one underscore: the slash,
  // colon and question mark of the first row give three. A name that is blank after trimming
  // becomes music.mp3. The name ".." passes unchanged here; unique_file_path is what replaces it.
  const Case cases[] = {
      {"  a/b:c?.mp3 ", "a_b_c_.mp3"},
      {"", "music.mp3"},
      {" \t ", "music.mp3"},
      {"\\*\"<>|", "______"},
      {"七里香 - 周.flac", "七里香 - 周.flac"},
      {"..", ".."},
  };
  for (const Case& c : cases) EXPECT_EQ(c.expected, clean_download_name(c.input)) << "input: " << c.input;
}

TEST(NormalizedPathKey, FoldsSlashesAndCase) {
  struct Case {
    std::string input;
    std::string expected;
  };
  // A capital sigma becomes ς at the end of a word and σ elsewhere. İ turns into two code points,
  // i and a combining dot, so a key can be longer than its input. Title-case letters, Roman
  // numerals and circled letters are folded too, an invalid byte becomes the replacement
  // character, and a zero byte does not end the key.
  const Case cases[] = {
      {"/WS/Songs\\A\\x.MP3", "/ws/songs/a/x.mp3"},
      {"/ws/ÄÖÜ/Σ.mp3", "/ws/äöü/σ.mp3"},
      {"/ws/ΟΔΟΣ.mp3", "/ws/οδοσ.mp3"},  // ".mp3" continues the word
      {"/ws/ΟΔΟΣ", "/ws/οδος"},
      {"/ws/ΣΑ", "/ws/σα"},
      {"歌曲\\Ａ.mp3", "歌曲/ａ.mp3"},
      {"a\xFF", "a\xEF\xBF\xBD"},
      {"/ws/İ.mp3", "/ws/i\xCC\x87.mp3"},
      {"/ws/ǅ/Ⅻ/Ⓩ.MP3", "/ws/ǆ/ⅻ/ⓩ.mp3"},
      {std::string("a\0B", 3), std::string("a\0b", 3)},
  };
  for (const Case& c : cases) EXPECT_EQ(c.expected, normalized_path_key(c.input)) << "input: " << c.input;
}

// Makes LC_CTYPE Turkish for the test's duration, building the locale into a
// temporary folder when the system does not have it.
class TurkishCtype {
 public:
  // Called with a null pointer, setlocale only reports the current locale. The name is copied into
  // a string because later calls may overwrite the returned text.
  TurkishCtype() : previous_(std::setlocale(LC_CTYPE, nullptr)) {
    if (std::setlocale(LC_CTYPE, "tr_TR.UTF-8") != nullptr) return;
    // The quotes are needed because the temporary folder's name contains a space.
    const std::string command = "localedef -i tr_TR -f UTF-8 '" + folder_.path() + "/tr_TR.UTF-8' >/dev/null 2>&1";
    // On failure the locale stays as it was, active() answers false and the test is skipped. On
    // success LOCPATH has to be set before the next setlocale call, which searches it.
    if (std::system(command.c_str()) != 0) return;
    ::setenv("LOCPATH", folder_.path().c_str(), 1);
    std::setlocale(LC_CTYPE, "tr_TR.UTF-8");
  }
  // Runs before folder_ is destroyed, so the old locale is back in place before the compiled one
  // is deleted.
  ~TurkishCtype() {
    std::setlocale(LC_CTYPE, previous_.c_str());
    ::unsetenv("LOCPATH");
  }
  // Asks the process itself, so it holds for an installed locale as well as for one built here.
  bool active() const { return std::string_view(std::setlocale(LC_CTYPE, nullptr)).starts_with("tr_TR"); }

 private:
  std::string previous_;
  TempDir folder_;
};

TEST(NormalizedPathKey, IgnoresTheProcessLocale) {
  TurkishCtype turkish;
  if (!turkish.active()) GTEST_SKIP() << "no Turkish locale and no localedef";
  struct Case {
    std::string input;
    std::string expected;
  };
  const Case cases[] = {
      {"/WS/SONGS/I.MP3", "/ws/songs/i.mp3"},
      {"/ws/Iİ", "/ws/ii\xCC\x87"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.expected, normalized_path_key(c.input)) << "input: " << c.input;
}

TEST(AudioEntryJson, KeepsTheFieldOrder) {
  AudioFileEntry entry;
  entry.path = "/m/a.mp3";
  entry.file_name = "a.mp3";
  entry.lyric_bytes = std::vector<std::uint8_t>{0, 255};
  const Json json = to_json(entry);
  std::vector<std::string> keys;
  for (const auto& item : json.items()) keys.push_back(item.key());
  EXPECT_EQ((std::vector<std::string>{"path", "fileName", "fileSize", "modifiedAt", "fileFormat", "lyricPath",
                                      "lyricBytes", "title", "singer", "album"}),
            keys);
  // Unset optional fields are written as null rather than left out, and the bytes as a list of
  // numbers.
  EXPECT_EQ(R"({"path":"/m/a.mp3","fileName":"a.mp3","fileSize":0,"modifiedAt":0,"fileFormat":"","lyricPath":null,"lyricBytes":[0,255],"title":null,"singer":null,"album":null})",
            json.dump());
}

// An audio entry as a JSON value, written out field by field: the encoding
// the scan answers had before they were written as text directly.
Json reference_record(const AudioFileEntry& entry) {
  // Does not call to_json, so a mistake there cannot slip into the expected value too. The order
  // of the fields matters, as the texts are compared byte for byte.
  return Json{{"path", entry.path},
              {"fileName", entry.file_name},
              {"fileSize", entry.file_size},
              {"modifiedAt", entry.modified_at},
              {"fileFormat", entry.file_format},
              {"lyricPath", nullable(entry.lyric_path)},
              {"lyricBytes", nullable(entry.lyric_bytes)},
              {"title", nullable(entry.title)},
              {"singer", nullable(entry.singer)},
              {"album", nullable(entry.album)}};
}

TEST(DirectoryScanText, IsTheTextOfTheJsonValueForOddNames) {
  TempDir dir;
  dir.mkdir("歌手 周/专辑 \"引号\" \\ 反斜杠");
  dir.mkdir("bad \xC0 folder");
  // Covers quotes, backslashes, control characters, a line separator, a character outside the
  // basic plane, a genuine replacement character, and bytes that are not valid UTF-8: stray,
  // truncated and surrogate ones.
  const std::string names[] = {
      "歌手 周/专辑 \"引号\" \\ 反斜杠/0 歌曲.MP3", "歌手 周/tab\there.flac", "ctl\x01\x1F\x7F.mp3",
      "替换\xEF\xBF\xBD.mp3", "😀 \xE2\x80\xA8 emoji.m4a", "line\nbreak.wav", "bad \xFF\xFE name.mp3",
      "half \xE6\xAD.flac", "bad \xC0 folder/sur \xED\xA0\x80.ogg"};
  for (const std::string& name : names) dir.write(name, "ID3");
  // The final 0xFF is no valid text, but lyrics are encoded as numbers, so it needs no
  // replacement.
  dir.write("歌手 周/专辑 \"引号\" \\ 反斜杠/0 歌曲.lrc", "[00:01.00]歌词\n\xFF");
  dir.write("bad \xFF\xFE name.lrc", "");
  dir.write("half \xE6\xAD.txt", "x");
  std::vector<AudioFileEntry> entries = entries_of(scan_directory_entries(dir.path()));
  // No file may be dropped because of its odd name.
  ASSERT_EQ(std::size(names), entries.size());
  ASSERT_TRUE(std::any_of(entries.begin(), entries.end(), [](const auto& e) { return e.lyric_bytes.has_value(); }));
  // The scan sets no tags, so a copy is given some by hand: one with quotes, one with a tab, and
  // an empty one, which must not turn into null.
  AudioFileEntry tagged = entries.front();
  tagged.title = "标题 \"x\"";
  tagged.singer = "\xEF\xBF\xBD\t";
  tagged.album = "";
  entries.push_back(tagged);

  Json list = Json::array();
  for (const AudioFileEntry& entry : entries) {
    list.push_back(reference_record(entry));
    EXPECT_EQ(reference_record(entry).dump(), to_json(entry).dump());
  }
  const std::string directory = dir.path() + "/";
  EXPECT_EQ((Json{{"directory", directory}, {"entries", list}}.dump()), directory_scan_text(directory, entries).text);
  // Without entries the text still holds an empty list.
  EXPECT_EQ((Json{{"directory", directory}, {"entries", Json::array()}}.dump()), directory_scan_text(directory, {}).text);
}

}  // namespace
}  // namespace sonwick

namespace sonwick {
namespace {

TEST(FolderNames, RulesOutOnlyNamesThatDifferBeyondCase) {
  const FolderNames names({"Song.LRC", "歌曲.txt", "ÄRGER.krc", "plain.mp3"});
  struct Case {
    std::string name;
    bool expected;
  };
  // A false answer means that no name in the folder matches even when case is ignored. A true one
  // is only a hint: "song.lrc" is answered with true although the folder holds "Song.LRC", so the
  // file itself must still be looked up.
  const Case cases[] = {
      {"Song.LRC", true}, {"song.lrc", true},  {"歌曲.txt", true},  {"ärger.krc", true},
      {"song.txt", false}, {"歌曲.lrc", false}, {"plain.lrc", false}, {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(c.expected, names.may_contain(c.name)) << c.name;
}

}  // namespace
}  // namespace sonwick
