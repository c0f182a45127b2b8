/*
 * Runs the host's commands by name through a harness whose dialogs, opener and credential store
 * are fakes, while the file operations work on real temporary directories. A test first sets what
 * the fakes will answer, then runs a command with JSON arguments. The outcome is a value, an error
 * text, or the name of the argument that was refused. What a command asked of the user or the
 * desktop is read back from the fakes afterwards. System failures are compared by their exact text
 * and error number, so these expectations depend on the platform's error codes.
 */
#include <signal.h>
#include <sys/resource.h>

#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "commands/local_files.hpp"
#include "commands/tests/fakes.hpp"
#include "commands/tests/temp_dir.hpp"

namespace sonwick {
namespace {

using testing::CommandHarness;
using testing::read_file;
using testing::TempDir;

// The cast keeps bytes above 127 positive: where char is signed, 0xFF would otherwise enter the
// list as -1 instead of 255.
Json byte_list(std::string_view text) {
  Json list = Json::array();
  for (char c : text) list.push_back(static_cast<unsigned char>(c));
  return list;
}

TEST(FileCommands, RegistersEveryCommandOnTheWorkers) {
  CommandHarness h;
  std::set<std::string> names;
  for (const auto& spec : h.commands) {
    names.insert(spec.name);
    EXPECT_EQ(CommandThread::worker, spec.thread) << spec.name;
  }
  // The extra parentheses keep the commas of the braced list from splitting the macro's arguments.
  EXPECT_EQ((std::set<std::string>{"open_path", "open_parent_directory", "select_directory",
                                   "select_import_workspace", "select_lyric_file", "select_audio_files",
                                   "select_audio_entries", "select_audio_directory_entries", "scan_audio_directory", "scan_audio_paths",
                                   "read_local_file_bytes", "read_local_file_head_bytes", "save_downloaded_file",
                                   "save_downloaded_file_to_directory", "scan_import_workspace",
                                   "initialize_import_workspace", "credential_get", "credential_set",
                                   "credential_delete", "upload_local_song"}),
            names);
  // The set swallows duplicates, so the plain count is checked too: a command registered twice
  // would pass the comparison above.
  EXPECT_EQ(20u, h.commands.size());
}

TEST(DialogCommands, CancellingAnswersNullOrAnEmptyList) {
  struct Case {
    std::string command;
    Json args;
    // The dumped JSON text, which tells a null answer from an empty list.
    std::string expected;
    // The kind of dialog, followed by its filter or the suggested file name where it has one.
    std::string dialog_call;
  };
  // The save cases also show how the suggested name is made: outer blanks go, and each of / : ?
  // becomes an underscore, so "  a/b:c?.mp3 " turns into "a_b_c_.mp3". A blank name becomes
  // "music.mp3".
  const Case cases[] = {
      {"select_directory", Json::object(), "null", "folder"},
      {"select_import_workspace", Json::object(), "null", "folder"},
      {"select_lyric_file", Json::object(), "null", "file:Lyric"},
      {"select_audio_files", Json::object(), "[]", "files:Audio"},
      {"select_audio_entries", Json::object(), "[]", "files:Audio"},
      {"select_audio_directory_entries", Json::object(), "null", "folder"},
      {"save_downloaded_file", Json{{"fileName", "  a/b:c?.mp3 "}, {"bytes", Json::array()}}, "null",
       "save:a_b_c_.mp3"},
      {"save_downloaded_file", Json{{"fileName", "  "}, {"bytes", Json::array()}}, "null", "save:music.mp3"},
  };
  for (const Case& c : cases) {
    // A new harness per case, so the recorded calls hold just this case's dialog.
    CommandHarness h;
    const auto answer = h.run(c.command, c.args);
    // Tests that a value is present, not what it is: a JSON null counts as an answer, while a
    // failure leaves the value empty.
    ASSERT_TRUE(answer.value) << c.command << ": " << answer.error.value_or("");
    EXPECT_EQ(c.expected, answer.value->dump()) << c.command;
    EXPECT_EQ(std::vector<std::string>{c.dialog_call}, h.dialogs.calls) << c.command;
  }
}

TEST(DialogCommands, OfferTheAudioAndLyricFilters) {
  CommandHarness h;
  h.run("select_audio_files");
  h.run("select_lyric_file");
  // Filters are recorded in the order of the calls, so index 0 is audio and index 1 lyrics. The
  // assertion guards the indexing below.
  ASSERT_EQ(2u, h.dialogs.filters.size());
  EXPECT_EQ((std::vector<std::string>{"mp3", "flac", "wav", "m4a", "aac", "ogg"}), h.dialogs.filters[0].extensions);
  EXPECT_EQ((std::vector<std::string>{"lrc", "txt", "krc"}), h.dialogs.filters[1].extensions);
}

TEST(DialogCommands, AnswerTheChosenPaths) {
  TempDir dir;
  CommandHarness h;
  h.dialogs.folder = dir.path();
  h.dialogs.file = dir / "词.lrc";
  // These files are never created, so the path-only commands must pass on what the dialog gave
  // without looking at the disk. b before a shows that they do not sort either.
  h.dialogs.files = {dir / "b.mp3", dir / "a.flac"};
  EXPECT_EQ(Json(dir.path()), h.run("select_directory").value);
  EXPECT_EQ(Json(dir.path()), h.run("select_import_workspace").value);
  EXPECT_EQ(Json(dir / "词.lrc"), h.run("select_lyric_file").value);
  EXPECT_EQ((Json{dir / "b.mp3", dir / "a.flac"}), h.run("select_audio_files").value);
}

TEST(DialogCommands, AudioEntriesKeepTheDialogOrderAndDoNotFilter) {
  TempDir dir;
  CommandHarness h;
  // The text file is listed although it is no audio: a file chosen by hand is taken as it is,
  // unlike the files found by a scan.
  h.dialogs.files = {dir.write("b.mp3", "bb"), dir.write("notes.txt", "n"), dir.write("a.flac")};
  // Shares its stem with b.mp3 and lies beside it, which is how a lyric file is matched to its
  // song.
  dir.write("b.lrc", "[00:00]");
  const auto answer = h.run("select_audio_entries");
  ASSERT_TRUE(answer.value) << answer.error.value_or("");
  ASSERT_EQ(3u, answer.value->size());
  EXPECT_EQ("b.mp3", (*answer.value)[0]["fileName"]);
  EXPECT_EQ(2, (*answer.value)[0]["fileSize"]);
  EXPECT_EQ(dir / "b.lrc", (*answer.value)[0]["lyricPath"]);
  EXPECT_EQ(byte_list("[00:00]"), (*answer.value)[0]["lyricBytes"]);
  EXPECT_EQ("txt", (*answer.value)[1]["fileFormat"]);
  EXPECT_EQ("a.flac", (*answer.value)[2]["fileName"]);
}

TEST(DialogCommands, AudioEntriesFailAsAWholeWhenAChosenFileIsGone) {
  TempDir dir;
  CommandHarness h;
  // Joining a path creates nothing, so the second file does not exist and its status cannot be
  // read. One such file fails the whole answer; no shorter list is given.
  h.dialogs.files = {dir.write("a.mp3"), dir / "removed.mp3"};
  const auto answer = h.run("select_audio_entries");
  EXPECT_FALSE(answer.value);
  EXPECT_EQ("No such file or directory (os error 2)", answer.error);
}

TEST(DialogCommands, DirectoryEntriesScanTheChosenFolder) {
  TempDir dir;
  dir.write("歌手/b.mp3");
  dir.write("a.ogg");
  CommandHarness h;
  h.dialogs.folder = dir.path();
  const auto answer = h.run("select_audio_directory_entries");
  ASSERT_TRUE(answer.value) << answer.error.value_or("");
  EXPECT_EQ(dir.path(), (*answer.value)["directory"]);
  ASSERT_EQ(2u, (*answer.value)["entries"].size());
  // The file in the subfolder was written first, yet a.ogg leads: entries are sorted, not listed
  // in order of creation.
  EXPECT_EQ(dir / "a.ogg", (*answer.value)["entries"][0]["path"]);

  // A file and a missing path chosen as the folder each have a text of their own.
  h.dialogs.folder = dir / "a.ogg";
  EXPECT_EQ("请选择文件夹", h.run("select_audio_directory_entries").error);
  h.dialogs.folder = dir / "gone";
  EXPECT_EQ("目录不存在", h.run("select_audio_directory_entries").error);
}

TEST(ScanAudioDirectory, AnswersTheDirectoryArgumentUnchanged) {
  TempDir dir;
  dir.write("x.mp3");
  CommandHarness h;
  // The trailing slash comes back in "directory" as it was sent, but the entry's path is joined
  // without doubling it.
  const auto answer = h.run("scan_audio_directory", {{"directory", dir.path() + "/"}});
  ASSERT_TRUE(answer.value);
  EXPECT_EQ(dir.path() + "/", (*answer.value)["directory"]);
  EXPECT_EQ(dir / "x.mp3", (*answer.value)["entries"][0]["path"]);
  // Collected in iteration order, so this fixes the order of the fields as well as their names.
  std::vector<std::string> keys;
  for (const auto& item : answer.value->items()) keys.push_back(item.key());
  EXPECT_EQ((std::vector<std::string>{"directory", "entries"}), keys);
}

// What a drop on a window hands over: audio files and folders, mixed with
// things that are neither.
TEST(ScanAudioPaths, AnswersTheAudioOfDroppedFilesAndFoldersInTheirOrderOnce) {
  TempDir dir;
  // The dropped list is this song, a picture, a folder, a missing file and a song that the folder
  // already contains. The picture and the missing file are skipped without an error.
  const std::string loose = dir.write("散曲.flac");
  dir.write("散曲.lrc", "[00:01]词");
  const std::string picture = dir.write("封面.jpg");
  std::filesystem::create_directories(dir / "专辑/碟二");
  const std::string second = dir.write("专辑/碟二/b.mp3");
  // The upper-case extension still counts as audio.
  const std::string first = dir.write("专辑/a.MP3");
  dir.write("专辑/说明.txt");
  CommandHarness h;
  const auto answer =
      h.run("scan_audio_paths", {{"paths", {loose, picture, dir / "专辑", dir / "没有.mp3", first}}});
  ASSERT_TRUE(answer.value) << answer.error.value_or("");
  std::vector<std::string> paths;
  for (const Json& entry : *answer.value) paths.push_back(entry["path"]);
  // The folder's entries take the folder's place in the list, sorted among themselves. `first` is
  // also dropped on its own but appears once, at its earlier position.
  EXPECT_EQ((std::vector<std::string>{loose, first, second}), paths);
  EXPECT_EQ(dir / "散曲.lrc", (*answer.value)[0]["lyricPath"]);
  // A missing field and one that is not a list of strings are both refused under the argument's
  // name, before any path is looked at.
  EXPECT_EQ("paths", h.run("scan_audio_paths", Json::object()).invalid_key);
  EXPECT_EQ("paths", h.run("scan_audio_paths", {{"paths", {1}}}).invalid_key);
}

TEST(ScanAudioDirectory, FailsWithFixedTexts) {
  TempDir dir;
  CommandHarness h;
  // write returns the path of the file it made, so the scan is given something that exists but is
  // no folder.
  EXPECT_EQ("请选择文件夹", h.run("scan_audio_directory", {{"directory", dir.write("f.mp3")}}).error);
  EXPECT_EQ("目录不存在", h.run("scan_audio_directory", {{"directory", dir / "missing"}}).error);
  EXPECT_EQ("directory", h.run("scan_audio_directory", Json::object()).invalid_key);
}

TEST(ReadLocalFileBytes, AnswersTheNameAndEveryByte) {
  TempDir dir;
  CommandHarness h;
  // The explicit length of 7 is needed because the data starts with a zero byte, at which a plain
  // literal would end: three raw bytes, a space and the three UTF-8 bytes of the character.
  const std::string binary("\x00\xFF\x10 歌", 7);
  const auto answer = h.run("read_local_file_bytes", {{"path", dir.write("歌 词.lrc", binary)}});
  ASSERT_TRUE(answer.value) << answer.error.value_or("");
  EXPECT_EQ((Json{{"fileName", "歌 词.lrc"}, {"bytes", byte_list(binary)}}), *answer.value);
  // Fields keep the order in which they were inserted; sorted by name, "bytes" would come first.
  EXPECT_EQ("fileName", answer.value->begin().key());
}

TEST(ReadLocalFileBytes, RefusesFoldersAndMissingFiles) {
  TempDir dir;
  CommandHarness h;
  for (const char* command : {"read_local_file_bytes", "read_local_file_head_bytes"}) {
    // A folder, a missing file and an empty path are turned away by the check for a regular file,
    // before a read is tried. "maxBytes" is sent to both commands, though only the head read looks
    // at it.
    for (const std::string& path : {dir.path(), dir / "missing.mp3", std::string()}) {
      const auto answer = h.run(command, {{"path", path}, {"maxBytes", 10}});
      EXPECT_EQ("文件不存在，请重新选择", answer.error) << command << " " << path;
    }
  }
}

TEST(ReadLocalFileBytes, UnreadableFileAnswersTheSystemText) {
  // Permission bits do not stop root, so the read would succeed and the expectations could not
  // hold.
  if (::geteuid() == 0) GTEST_SKIP() << "root reads any file";
  TempDir dir;
  const std::string file = dir.write("locked.mp3", "x");
  ::chmod(file.c_str(), 0);
  CommandHarness h;
  // Reading a file's status needs no permission on the file itself, so the check for a regular
  // file passes and it is the read that fails.
  EXPECT_EQ("Permission denied (os error 13)", h.run("read_local_file_bytes", {{"path", file}}).error);
  EXPECT_EQ("Permission denied (os error 13)",
            h.run("read_local_file_head_bytes", {{"path", file}, {"maxBytes", 1}}).error);
}

TEST(ReadLocalFileHeadBytes, ReadsAtMostMaxBytesInOneRead) {
  TempDir dir;
  const std::string file = dir.write("a.mp3", "ID3abcdef");
  struct Case {
    Json max_bytes;
    std::string expected;
  };
  // The file has 9 bytes, so the limits lie at zero, inside, exactly at and beyond its end. The
  // last one, 2^63, does not fit a signed 64-bit integer and is cut to the ceiling before it is
  // used as a size.
  const Case cases[] = {
      {0, ""},
      {3, "ID3"},
      {9, "ID3abcdef"},
      {1000, "ID3abcdef"},
      {Json(std::uint64_t{1} << 63), "ID3abcdef"},
  };
  CommandHarness h;
  for (const Case& c : cases) {
    const auto answer = h.run("read_local_file_head_bytes", {{"path", file}, {"maxBytes", c.max_bytes}});
    ASSERT_TRUE(answer.value) << c.max_bytes;
    EXPECT_EQ(byte_list(c.expected), (*answer.value)["bytes"]) << "maxBytes " << c.max_bytes;
    EXPECT_EQ("a.mp3", (*answer.value)["fileName"]);
  }
}

TEST(ReadLocalFileHeadBytes, IsCappedAt32MiB) {
  TempDir dir;
  // 100 bytes longer than the ceiling, so a read without the cap would return more than allowed.
  const std::string file = dir.write_bytes("big.flac", kHeadReadCeiling + 100);
  CommandHarness h;
  const auto answer = h.run("read_local_file_head_bytes", {{"path", file}, {"maxBytes", kHeadReadCeiling * 2}});
  ASSERT_TRUE(answer.value);
  // An upper bound and not an exact size, since a single read may return fewer bytes than asked
  // for.
  EXPECT_LE((*answer.value)["bytes"].size(), kHeadReadCeiling);
  EXPECT_GT((*answer.value)["bytes"].size(), 0u);
}

TEST(ReadLocalFileHeadBytes, RejectsBadMaxBytesBeforeReading) {
  CommandHarness h;
  // A string, a negative number, a fraction and null. The path does not exist, so an answer naming
  // "maxBytes" shows that arguments are parsed before the file is looked at.
  for (const Json& bad : {Json("10"), Json(-1), Json(1.5), Json(nullptr)}) {
    EXPECT_EQ("maxBytes", h.run("read_local_file_head_bytes", {{"path", "/nonexistent"}, {"maxBytes", bad}}).invalid_key)
        << bad;
  }
  EXPECT_EQ("maxBytes", h.run("read_local_file_head_bytes", {{"path", "/nonexistent"}}).invalid_key);
}

TEST(SaveDownloadedFile, WritesTheChosenPath) {
  TempDir dir;
  CommandHarness h;
  // The path from the dialog decides where the bytes go; "fileName" only feeds the suggestion.
  h.dialogs.save_path = dir / "下载.mp3";
  const auto answer = h.run("save_downloaded_file", {{"fileName", "x.mp3"}, {"bytes", byte_list("abc")}});
  EXPECT_EQ(Json(dir / "下载.mp3"), answer.value);
  EXPECT_EQ("abc", read_file(dir / "下载.mp3"));
}

TEST(SaveDownloadedFile, ReplacesTheFileTheUserChose) {
  TempDir dir;
  CommandHarness h;
  h.dialogs.save_path = dir.write("old.mp3", "old content");
  EXPECT_TRUE(h.run("save_downloaded_file", {{"fileName", "x"}, {"bytes", byte_list("new")}}).value);
  EXPECT_EQ("new", read_file(dir / "old.mp3"));
  // Only the file itself remains: no temporary left beside it.
  EXPECT_EQ(1, std::distance(std::filesystem::directory_iterator(dir.path()), {}));
}

TEST(SaveDownloadedFile, ReplacesAFileWithALongNameThroughAShortTemporary) {
  TempDir dir;
  CommandHarness h;
  std::string name;
  for (int i = 0; i < 75; ++i) name += "歌";  // 225 bytes of a 255-byte limit
  // With its extension the name takes 229 bytes, which leaves 26 of the 255. A temporary named
  // after the whole file plus a longer suffix could not be created.
  h.dialogs.save_path = dir.write(name + ".mp3", "old");
  const auto answer = h.run("save_downloaded_file", {{"fileName", "x"}, {"bytes", byte_list("new")}});
  EXPECT_EQ(Json(dir / (name + ".mp3")), answer.value) << answer.error.value_or("");
  EXPECT_EQ("new", read_file(dir / (name + ".mp3")));
  EXPECT_EQ(1, std::distance(std::filesystem::directory_iterator(dir.path()), {}));
}

TEST(SaveDownloadedFile, AChosenLinkKeepsBeingALinkAndItsTargetGetsTheBytes) {
  TempDir dir;
  CommandHarness h;
  // The target lies in a folder of its own, so the count at the end also shows that no temporary
  // stays beside it. Renaming a new file over the chosen path would have replaced the link and
  // left the target old.
  const std::string target = dir.write("真的/歌.mp3", "old");
  std::filesystem::create_symlink(target, dir / "链接.mp3");
  h.dialogs.save_path = dir / "链接.mp3";
  const auto answer = h.run("save_downloaded_file", {{"fileName", "x"}, {"bytes", byte_list("new")}});
  EXPECT_EQ(Json(dir / "链接.mp3"), answer.value) << answer.error.value_or("");
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "链接.mp3"));
  EXPECT_EQ("new", read_file(target));
  EXPECT_EQ(1, std::distance(std::filesystem::directory_iterator(dir / "真的"), {}));
}

TEST(SaveDownloadedFile, EmptyBytesSaveAnEmptyFile) {
  TempDir dir;
  CommandHarness h;
  h.dialogs.save_path = dir / "empty.mp3";
  // An empty list is valid content, not a missing argument.
  EXPECT_TRUE(h.run("save_downloaded_file", {{"fileName", "e"}, {"bytes", Json::array()}}).value);
  EXPECT_TRUE(std::filesystem::exists(dir / "empty.mp3"));
  EXPECT_EQ("", read_file(dir / "empty.mp3"));
}

TEST(SaveDownloadedFile, RejectsBadBytesWithoutAskingForAPath) {
  CommandHarness h;
  // Values outside 0 to 255, a string in place of the list, and a string inside it.
  for (const Json& bad : {Json{1, 256}, Json{-1}, Json("abc"), Json{Json("1")}}) {
    EXPECT_EQ("bytes", h.run("save_downloaded_file", {{"fileName", "a"}, {"bytes", bad}}).invalid_key) << bad;
  }
  // The bytes are checked before the dialog opens, so the user is not asked for a path that could
  // not be used.
  EXPECT_TRUE(h.dialogs.calls.empty());
}

TEST(SaveToDirectory, NeverReplacesAndNumbersTheName) {
  TempDir dir;
  dir.write("song.mp3", "first");
  dir.write("song (1).mp3", "second");
  dir.write("song", "plain");
  CommandHarness h;
  struct Case {
    std::string file_name;
    std::string written;
  };
  // The cases run in order in one folder, so each meets the files of those before it. The number
  // goes before the extension: song.mp3 and song (1).mp3 are taken, which gives song (2).mp3. A
  // name without an extension gets it at the end. ".." ends up as an ordinary file inside the
  // folder.
  const Case cases[] = {
      {"song.mp3", "song (2).mp3"},
      {"song", "song (1)"},
      {"  a/b:c?.mp3 ", "a_b_c_.mp3"},
      {" ", "music.mp3"},
      {"..", "music (1)"},
  };
  for (const Case& c : cases) {
    const auto answer =
        h.run("save_downloaded_file_to_directory", {{"directory", dir.path()}, {"fileName", c.file_name}, {"bytes", byte_list("new")}});
    EXPECT_EQ(Json(dir / c.written), answer.value) << c.file_name << answer.error.value_or("");
    EXPECT_EQ("new", read_file(dir / c.written)) << c.file_name;
  }
  EXPECT_EQ("first", read_file(dir / "song.mp3"));
  EXPECT_EQ("second", read_file(dir / "song (1).mp3"));
  EXPECT_EQ("plain", read_file(dir / "song"));
}

TEST(SaveToDirectory, ADanglingLinkHoldsItsName) {
  TempDir dir;
  // The link points at nothing, so a check that follows links would call the name free, and
  // writing through it would create gone.mp3.
  std::filesystem::create_symlink(dir / "gone.mp3", dir / "song.mp3");
  CommandHarness h;
  const auto answer = h.run("save_downloaded_file_to_directory",
                            {{"directory", dir.path()}, {"fileName", "song.mp3"}, {"bytes", byte_list("new")}});
  EXPECT_EQ(Json(dir / "song (1).mp3"), answer.value) << answer.error.value_or("");
  EXPECT_EQ("new", read_file(dir / "song (1).mp3"));
  EXPECT_FALSE(std::filesystem::exists(dir / "gone.mp3")) << "the link's target is not created";
}

TEST(SaveToDirectory, CreatesAMissingFolderWithItsParents) {
  TempDir dir;
  CommandHarness h;
  // None of the three levels exists yet.
  const std::string target = dir / "下载/新/目录";
  const auto answer =
      h.run("save_downloaded_file_to_directory", {{"directory", target}, {"fileName", "a.mp3"}, {"bytes", Json::array()}});
  EXPECT_EQ(Json(target + "/a.mp3"), answer.value);
  EXPECT_TRUE(std::filesystem::is_regular_file(target + "/a.mp3"));
}

TEST(SaveToDirectory, FailsOnAFileOrAnUncreatableFolder) {
  TempDir dir;
  const std::string file = dir.write("not-a-folder");
  CommandHarness h;
  EXPECT_EQ("下载目录不是有效文件夹",
            h.run("save_downloaded_file_to_directory", {{"directory", file}, {"fileName", "a"}, {"bytes", Json::array()}})
                .error);
  // Here the parent is a regular file, so creating the folder fails and the system's own text is
  // passed on, unlike the fixed text for a target that is itself a file.
  EXPECT_EQ("Not a directory (os error 20)",
            h.run("save_downloaded_file_to_directory",
                  {{"directory", file + "/sub"}, {"fileName", "a"}, {"bytes", Json::array()}})
                .error);
}

TEST(SaveToDirectory, ConcurrentSavesOfOneNameWriteSeparateFiles) {
  TempDir dir;
  constexpr int kSaves = 8;
  std::vector<std::thread> threads;
  // Sized in advance, so each thread writes only its own slot and the vector needs no lock.
  std::vector<std::optional<Json>> answers(kSaves);
  for (int i = 0; i < kSaves; ++i) {
    // `i` is captured by value because the loop goes on changing it. Each thread has its own
    // harness, so the folder is what the saves compete for.
    threads.emplace_back([&, i] {
      CommandHarness h;
      answers[i] = h.run("save_downloaded_file_to_directory",
                         {{"directory", dir.path()}, {"fileName", "同名.mp3"}, {"bytes", byte_list(std::to_string(i))}})
                       .value;
    });
  }
  for (auto& t : threads) t.join();
  std::set<std::string> paths;
  for (int i = 0; i < kSaves; ++i) {
    ASSERT_TRUE(answers[i]);
    paths.insert(answers[i]->get<std::string>());
    // Each file must hold its own thread's number. Had two saves shared a name, one content would
    // be lost and the set below would have fewer than 8 paths.
    EXPECT_EQ(std::to_string(i), read_file(answers[i]->get<std::string>()));
  }
  EXPECT_EQ(static_cast<std::size_t>(kSaves), paths.size());
}

// Makes writes beyond a size fail (EFBIG) for the duration of a test.
class FileSizeLimit {
 public:
  // The signal is ignored first because its default action ends the process; ignored, it lets the
  // write return EFBIG. The limit covers the whole process, so the object should live only around
  // the command under test.
  explicit FileSizeLimit(rlim_t bytes) {
    ::signal(SIGXFSZ, SIG_IGN);
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    // Starts from the saved limits and lowers only the soft one. The hard limit stays as it was,
    // so the destructor can raise the soft one again without privileges.
    rlimit limited = saved_;
    limited.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limited);
  }
  ~FileSizeLimit() { ::setrlimit(RLIMIT_FSIZE, &saved_); }

 private:
  rlimit saved_{};
};

TEST(SaveToDirectory, AFailedWriteRemovesThePartialFile) {
  TempDir dir;
  CommandHarness h;
  std::optional<std::string> error;
  {
    // 5,000 bytes against a limit of 1,000, so the file is created before the write fails. The
    // block ends before the expectations, which run under the old limit.
    FileSizeLimit limit(1000);
    error = h.run("save_downloaded_file_to_directory",
                  {{"directory", dir.path()}, {"fileName", "big.mp3"}, {"bytes", byte_list(std::string(5000, 'x'))}})
                .error;
  }
  EXPECT_EQ("File too large (os error 27)", error);
  EXPECT_FALSE(std::filesystem::exists(dir / "big.mp3"));
}

TEST(SaveDownloadedFile, AFailedWriteKeepsTheReplacedFileIntact) {
  TempDir dir;
  CommandHarness h;
  h.dialogs.save_path = dir.write("keep.mp3", "precious");
  std::optional<std::string> error;
  {
    FileSizeLimit limit(1000);
    error = h.run("save_downloaded_file", {{"fileName", "k"}, {"bytes", byte_list(std::string(5000, 'x'))}}).error;
  }
  EXPECT_EQ("File too large (os error 27)", error);
  // The old content survives because the new bytes do not go straight into the chosen file; the
  // count below shows that the failed attempt leaves nothing beside it.
  EXPECT_EQ("precious", read_file(dir / "keep.mp3"));
  EXPECT_EQ(1, std::distance(std::filesystem::directory_iterator(dir.path()), {}));

  // The same failure with no file to replace must leave no file behind.
  h.dialogs.save_path = dir / "fresh.mp3";
  {
    FileSizeLimit limit(1000);
    error = h.run("save_downloaded_file", {{"fileName", "k"}, {"bytes", byte_list(std::string(5000, 'x'))}}).error;
  }
  EXPECT_EQ("File too large (os error 27)", error);
  EXPECT_FALSE(std::filesystem::exists(dir / "fresh.mp3"));
}

TEST(OpenCommands, HandThePathOrItsParentToTheOpener) {
  struct Case {
    std::string command;
    std::string path;
    // Empty when the opener must not be called at all.
    std::optional<std::string> opened;
    std::optional<std::string> error;
  };
  // A trailing slash does not count as a level, so the parent of "/music/歌手/" is "/music". The
  // root, an empty path and a bare file name have no parent to open and give the error.
  const Case cases[] = {
      {"open_path", "/music/歌.mp3", "/music/歌.mp3", std::nullopt},
      {"open_parent_directory", "/music/歌手/歌.mp3", "/music/歌手", std::nullopt},
      {"open_parent_directory", "/music/歌手/", "/music", std::nullopt},
      {"open_parent_directory", "/a", "/", std::nullopt},
      {"open_parent_directory", "/", std::nullopt, "未找到所在目录"},
      {"open_parent_directory", "", std::nullopt, "未找到所在目录"},
      {"open_parent_directory", "song.mp3", std::nullopt, "未找到所在目录"},
  };
  for (const Case& c : cases) {
    CommandHarness h;
    const auto answer = h.run(c.command, {{"path", c.path}});
    EXPECT_EQ(c.error, answer.error) << c.command << " " << c.path;
    if (c.opened) {
      // Success is a JSON null; a failure leaves the value empty.
      EXPECT_EQ(Json(nullptr), answer.value) << c.path;
      EXPECT_EQ(std::vector<std::string>{*c.opened}, h.opener.opened) << c.path;
    } else {
      EXPECT_TRUE(h.opener.opened.empty()) << c.path;
    }
  }
}

TEST(OpenCommands, RefuseAPathWithANul) {
  for (const char* command : {"open_path", "open_parent_directory"}) {
    CommandHarness h;
    // The length of 18 keeps the zero byte and what follows it. An interface that takes C strings
    // would stop there and open "/music/a".
    const auto answer = h.run(command, {{"path", std::string("/music/a\0/b/c.mp3", 18)}});
    EXPECT_EQ("Invalid argument (os error 22)", answer.error) << command;
    EXPECT_TRUE(h.opener.opened.empty()) << command << " opened a shorter path";
  }
}

TEST(OpenCommands, AnswerTheOpenersFailure) {
  CommandHarness h;
  h.opener.failure = "Failed to open";
  // The opener's text is passed on unchanged by both commands.
  EXPECT_EQ("Failed to open", h.run("open_path", {{"path", "/x"}}).error);
  EXPECT_EQ("Failed to open", h.run("open_parent_directory", {{"path", "/x/y"}}).error);
}

TEST(CredentialCommands, StoreReadAndDeleteOneSecretPerAccount) {
  CommandHarness h;
  // An account without a secret answers null and not an error, so a caller can tell it from a
  // store that fails.
  EXPECT_EQ(Json(nullptr), h.run("credential_get", {{"account", "13800000000"}}).value);
  EXPECT_EQ(Json(nullptr), h.run("credential_set", {{"account", "13800000000"}, {"secret", "密码 1"}}).value);
  EXPECT_EQ(Json("密码 1"), h.run("credential_get", {{"account", "13800000000"}}).value);
  EXPECT_EQ(Json(nullptr), h.run("credential_get", {{"account", "13900000000"}}).value);
  EXPECT_EQ(Json(nullptr), h.run("credential_delete", {{"account", "13800000000"}}).value);
  // Deleting a secret that is already gone succeeds like the first time.
  EXPECT_EQ(Json(nullptr), h.run("credential_delete", {{"account", "13800000000"}}).value);
  EXPECT_EQ(Json(nullptr), h.run("credential_get", {{"account", "13800000000"}}).value);
  EXPECT_EQ("secret", h.run("credential_set", {{"account", "1"}}).invalid_key);
  EXPECT_EQ("account", h.run("credential_get", Json::object()).invalid_key);
}

TEST(CredentialCommands, ReportAnUnavailableStore) {
  CommandHarness h;
  // The store's own message is appended to a fixed prefix, the same for the three commands.
  h.credentials->unavailable = "no secret service";
  for (const char* command : {"credential_get", "credential_set", "credential_delete"}) {
    // Both arguments are sent each time because credential_set refuses a call without "secret",
    // which would hide the store's error.
    EXPECT_EQ("系统凭据存储不可用：no secret service",
              h.run(command, {{"account", "1"}, {"secret", "s"}}).error)
        << command;
  }
}

}  // namespace
}  // namespace sonwick
