/*
 * Runs initialize_import_workspace on temporary folders and checks both the files on disk and the
 * scan it returns. The cases cover a fresh folder, one that already holds files, a root that does
 * not exist yet, obstacles that stop the work, and a second run on the same folder. Together they
 * fix two rules: existing files are left untouched, and folders are made before templates.
 */
#include "workspace/initialize.hpp"

#include <filesystem>

#include "workspace/layout.hpp"
#include "workspace/tests/workspace_test_support.hpp"

namespace sonwick::workspace {
namespace {

using sonwick::testing::read_file;
using testing::expect_scan;
using testing::TempDir;

// Compared byte for byte with the written file, so the CR LF line ends are part of the
// expectation.
constexpr const char* kReadme =
    "音乐资料包使用说明\r\n"
    "\r\n"
    "1. 当前版本生成 3 个 CSV 模板：音乐资料-歌手.csv、音乐资料-专辑.csv、音乐资料-歌曲.csv。CSV 可以直接用 Excel 打开和编辑。\r\n"
    "2. 歌手头像放入 artists 目录。示例：歌手名=Tavin，头像文件=artists/Tavin.jpg。\r\n"
    "3. 专辑封面放入 albums 目录。示例：专辑名=七里香，歌手名=Tavin，封面文件=albums/七里香.jpg。\r\n"
    "4. 歌曲文件放入 songs 目录，建议按 歌手/专辑/歌曲文件 组织。示例：songs/Tavin/七里香/01 我的地盘.mp3。\r\n"
    "5. 歌词可以放在歌曲同目录并保持同名，也可以放入 lyrics 目录；放在 lyrics 目录时建议保持相同的歌手/专辑子目录和文件名。\r\n"
    "6. 回到客户端，选择这个资料包文件夹并扫描，确认整理队列后再上传入库。\r\n"
    "7. 后续版本会升级为真正的多 sheet Excel 工作簿。\r\n";

TEST(InitializeWorkspace, CreatesTheFoldersTemplatesAndReadme) {
  TempDir dir;
  const auto scan = expect_scan(initialize_import_workspace(dir.path()));
  for (const char* folder : {"artists", "albums", "songs", "lyrics"}) {
    EXPECT_TRUE(std::filesystem::is_directory(dir / folder)) << folder;
  }
  struct Case {
    std::string name;
    std::string content;
    std::uintmax_t size;
  };
  // The sizes guard the encoding: the artist header is 57 bytes of UTF-8 with its commas, plus 3
  // for the byte-order mark and 2 for CR LF, which makes 62.
  const Case cases[] = {
      {"音乐资料-歌手.csv", "\xEF\xBB\xBF歌手名,别名,语种,风格,地区,头像文件,简介\r\n", 62},
      {"音乐资料-专辑.csv", "\xEF\xBB\xBF专辑名,歌手名,发行年份,唱片公司,风格,语种,封面文件,简介\r\n", 84},
      {"音乐资料-歌曲.csv", "\xEF\xBB\xBF歌曲名,歌手名,专辑名,音轨号,音频文件,歌词文件,风格,语种\r\n", 84},
      {"README.txt", kReadme, std::string(kReadme).size()},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.content, read_file(dir / c.name)) << c.name;
    EXPECT_EQ(c.size, std::filesystem::file_size(dir / c.name)) << c.name;
  }
  // No workbook is made, so has_excel below can only come from the three sheets.
  EXPECT_FALSE(std::filesystem::exists(dir / "音乐资料.xlsx"));

  EXPECT_TRUE(scan.initialized);
  EXPECT_TRUE(scan.has_excel);
  EXPECT_TRUE(scan.has_readme);
  EXPECT_TRUE(scan.missing_dirs.empty());
  EXPECT_TRUE(scan.entries.empty());
  EXPECT_TRUE(scan.template_errors.empty());
  // The one lyric is README.txt, counted for its txt extension.
  EXPECT_EQ(1u, scan.stats.lyric_count);
  EXPECT_EQ(4u, scan.stats.total_files);
  EXPECT_EQ(62u + 84u + 84u + std::string(kReadme).size(), scan.stats.total_bytes);
  EXPECT_EQ(0u, scan.template_song_count);
}

TEST(InitializeWorkspace, KeepsExistingFilesByteForByte) {
  TempDir dir;
  // This sheet has no byte-order mark and fewer columns than the template, so any rewrite would
  // show in the comparison.
  const std::string sheet = "歌曲名,歌手名,音频文件\n我的地盘,Tavin,songs/a.mp3\n";
  dir.write("音乐资料-歌曲.csv", sheet);
  dir.write("README.txt", "mine");
  dir.write("songs/a.mp3");
  const auto scan = expect_scan(initialize_import_workspace(dir.path()));
  EXPECT_EQ(sheet, read_file(dir / "音乐资料-歌曲.csv"));
  EXPECT_EQ("mine", read_file(dir / "README.txt"));
  // The sheets that were absent are still created beside the kept one.
  EXPECT_EQ(62u, std::filesystem::file_size(dir / "音乐资料-歌手.csv"));
  ASSERT_EQ(1u, scan.entries.size());
  EXPECT_EQ("我的地盘", scan.entries[0].title);
  EXPECT_EQ(1u, scan.template_song_count);
}

TEST(InitializeWorkspace, CreatesAMissingRootWithItsParents) {
  TempDir dir;
  // Two levels are missing here, so creating just the last folder would not be enough.
  const std::string root = dir / "新建/资料包";
  const auto scan = expect_scan(initialize_import_workspace(root));
  EXPECT_TRUE(scan.initialized);
  EXPECT_EQ(root, scan.directory);
}

TEST(InitializeWorkspace, StopsAtAFileInTheWayOfAFolder) {
  TempDir dir;
  dir.write("lyrics", "not a folder");
  const auto result = initialize_import_workspace(dir.path());
  ASSERT_TRUE(std::holds_alternative<CommandError>(result));
  // Error 17 is EEXIST on Linux: the name is taken by something that is not a folder.
  EXPECT_EQ("File exists (os error 17)", std::get<CommandError>(result).text);
  // The three folders made before the obstacle remain, as nothing is rolled back, and no sheet or
  // readme has been written yet.
  for (const char* folder : {"artists", "albums", "songs"}) EXPECT_TRUE(std::filesystem::is_directory(dir / folder));
  EXPECT_FALSE(std::filesystem::exists(dir / "音乐资料-歌手.csv"));
  EXPECT_FALSE(std::filesystem::exists(dir / "README.txt"));
}

TEST(InitializeWorkspace, RefusesAFileAsRoot) {
  TempDir dir;
  const std::string file = dir.write("资料包.zip", "zip");
  const auto result = initialize_import_workspace(file);
  ASSERT_TRUE(std::holds_alternative<CommandError>(result));
  EXPECT_EQ("请选择一个文件夹作为资料包工作区", std::get<CommandError>(result).text);
  // The archive is still the only item in the folder, so the refusal came before anything was
  // created.
  EXPECT_EQ(1, std::distance(std::filesystem::directory_iterator(dir.path()), {}));
}

TEST(InitializeWorkspace, RestoresADeletedReadme) {
  TempDir dir;
  expect_scan(initialize_import_workspace(dir.path()));
  std::filesystem::remove(dir / "README.txt");
  // The second run meets folders and sheets that already exist; it must succeed and fill in only
  // what is gone.
  const auto scan = expect_scan(initialize_import_workspace(dir.path()));
  EXPECT_EQ(kReadme, read_file(dir / "README.txt"));
  EXPECT_TRUE(scan.has_readme);
}

}  // namespace
}  // namespace sonwick::workspace
