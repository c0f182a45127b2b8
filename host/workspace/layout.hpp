// The layout of an import workspace (资料包): its folders, its three sheets,
// the read-me and the workbook that counts as the templates when present.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace sonwick::workspace {

inline constexpr std::string_view kArtistsDir = "artists";
inline constexpr std::string_view kAlbumsDir = "albums";
inline constexpr std::string_view kSongsDir = "songs";
inline constexpr std::string_view kLyricsDir = "lyrics";
inline constexpr std::array<std::string_view, 4> kFolders = {kArtistsDir, kAlbumsDir, kSongsDir, kLyricsDir};

inline constexpr std::string_view kArtistSheet = "音乐资料-歌手.csv";
inline constexpr std::string_view kAlbumSheet = "音乐资料-专辑.csv";
inline constexpr std::string_view kSongSheet = "音乐资料-歌曲.csv";
inline constexpr std::string_view kReadme = "README.txt";
inline constexpr std::string_view kWorkbook = "音乐资料.xlsx";

inline constexpr std::string_view kArtistHeader = "歌手名,别名,语种,风格,地区,头像文件,简介";
inline constexpr std::string_view kAlbumHeader = "专辑名,歌手名,发行年份,唱片公司,风格,语种,封面文件,简介";
inline constexpr std::string_view kSongHeader = "歌曲名,歌手名,专辑名,音轨号,音频文件,歌词文件,风格,语种";

inline constexpr std::array<std::string_view, 9> kReadmeLines = {
    "音乐资料包使用说明",
    "",
    "1. 当前版本生成 3 个 CSV 模板：音乐资料-歌手.csv、音乐资料-专辑.csv、音乐资料-歌曲.csv。CSV 可以直接用 Excel 打开和编辑。",
    "2. 歌手头像放入 artists 目录。示例：歌手名=Tavin，头像文件=artists/Tavin.jpg。",
    "3. 专辑封面放入 albums 目录。示例：专辑名=七里香，歌手名=Tavin，封面文件=albums/七里香.jpg。",
    "4. 歌曲文件放入 songs 目录，建议按 歌手/专辑/歌曲文件 组织。示例：songs/Tavin/七里香/01 我的地盘.mp3。",
    "5. 歌词可以放在歌曲同目录并保持同名，也可以放入 lyrics 目录；放在 lyrics 目录时建议保持相同的歌手/专辑子目录和文件名。",
    "6. 回到客户端，选择这个资料包文件夹并扫描，确认整理队列后再上传入库。",
    "7. 后续版本会升级为真正的多 sheet Excel 工作簿。",
};

// A template sheet: the byte-order mark, the header line and CR LF.
std::string sheet_template(std::string_view header);

// The read-me: every line followed by CR LF, no byte-order mark.
std::string readme_text();

}  // namespace sonwick::workspace
