/*
 * Checks the CSV reader and the sheet decoder through tables of small sheets with the rows they
 * should give. The helper read runs the reader over a fixed set of three columns and flattens each
 * result into a Row, which can be compared and printed. The tests go from well-formed input to row
 * errors and header errors, and end with decoding, whose output is fed back into the reader.
 */
#include "workspace/csv_reader.hpp"

#include <gtest/gtest.h>

#include <array>

namespace sonwick::workspace {
namespace {

// The third column is optional, which is why sheets without it expect an empty third cell.
constexpr std::array<CsvColumn, 3> kColumns = {{{"歌曲名", true}, {"歌手名", true}, {"专辑名", false}}};

// An empty error means the row was read; rows that fail are expected with no cells at all.
struct Row {
  std::vector<std::string> cells;
  std::string error;
  bool operator==(const Row&) const = default;
};

std::vector<Row> read(std::string_view sheet) {
  std::vector<Row> rows;
  for (auto& row : read_csv_rows(sheet, kColumns)) rows.push_back({row.cells, row.error.value_or("")});
  return rows;
}

// Lets the test library print rows legibly when a comparison fails.
std::ostream& operator<<(std::ostream& out, const Row& row) {
  out << "{";
  for (const auto& cell : row.cells) out << "[" << cell << "]";
  return out << " error=" << row.error << "}";
}

TEST(CsvReader, ReadsRowsByHeaderName) {
  struct Case {
    std::string name;
    std::string sheet;
    std::vector<Row> expected;
  };
  // Cells are expected in kColumns order whatever the header's order. An unclosed quote gives up
  // only the line it began on: after x,"a,b the row c,d is still read.
  const Case cases[] = {
      {"columns in any order, others ignored", "专辑名,音轨号,歌手名,歌曲名\n七里香,1,Tavin,我的地盘\n",
       {{{"我的地盘", "Tavin", "七里香"}, ""}}},
      {"byte-order mark dropped", "\xEF\xBB\xBF歌曲名,歌手名\r\na,b\r\n", {{{"a", "b", ""}, ""}}},
      {"trimmed headers and fields", " 歌曲名 ,\t歌手名\n  a\xE3\x80\x80 , b \n", {{{"a", "b", ""}, ""}}},
      {"CR, LF and CR LF end records", "歌曲名,歌手名\ra,1\nb,2\r\nc,3", {{{"a", "1", ""}, ""}, {{"b", "2", ""}, ""}, {{"c", "3", ""}, ""}}},
      {"blank lines skipped", "\n\n歌曲名,歌手名\n\r\n\na,1\n\n\n", {{{"a", "1", ""}, ""}}},
      {"quotes, doubled quotes, separators and line breaks inside",
       "歌曲名,歌手名\n\"a, \"\"b\"\"\",\"line\nbreak\"\n", {{{"a, \"b\"", "line\nbreak", ""}, ""}}},
      {"quote inside an unquoted field is kept", "歌曲名,歌手名\nab\"c,d\n", {{{"ab\"c", "d", ""}, ""}}},
      {"text after a closing quote is kept", "歌曲名,歌手名\n\"ab\"cd,e\n", {{{"abcd", "e", ""}, ""}}},
      {"an unclosed quote costs its line only", "歌曲名,歌手名\nx,\"a,b\nc,d\n", {{{}, "第 2 行的引号没有闭合"}, {{"c", "d", ""}, ""}}},
      {"an unclosed quote after a quoted line break is reported where it began",
       "歌曲名,歌手名\n\"a\nb\",c\nd,\"e\r\nf,g\r\nh,i", {{{"a\nb", "c", ""}, ""}, {{}, "第 4 行的引号没有闭合"}, {{"f", "g", ""}, ""}, {{"h", "i", ""}, ""}}},
      {"an unclosed quote on the last line", "歌曲名,歌手名\na,\"b", {{{}, "第 2 行的引号没有闭合"}}},
      {"empty fields", "歌曲名,歌手名,专辑名\n,,\n", {{{"", "", ""}, ""}}},
      {"header only", "歌曲名,歌手名\r\n", {}},
      {"empty sheet", "", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(c.expected, read(c.sheet)) << c.name;
}

TEST(CsvReader, ReportsRowProblemsWithPositions) {
  struct Case {
    std::string name;
    std::string sheet;
    std::vector<Row> expected;
  };
  const Case cases[] = {
      {"too few fields, later rows still read", "歌曲名,歌手名\na\nb,2\n",
       {{{}, "第 2 行有 1 列，表头有 2 列"}, {{"b", "2", ""}, ""}}},
      {"too many fields", "歌曲名,歌手名\na,b,c\n",
       {{{}, "第 2 行有 3 列，表头有 2 列"}}},
      {"required column missing", "歌曲名,专辑名\na,b\nc,d\n",
       {{{}, "表头缺少“歌手名”列"}, {{}, "表头缺少“歌手名”列"}}},
      {"known column twice", "歌曲名,歌手名,歌曲名\na,b,c\n",
       {{{}, "表头中“歌曲名”列重复"}}},
      {"unknown column twice is fine", "歌曲名,歌手名,x,x\na,b,c,d\n", {{{"a", "b", ""}, ""}}},
      {"invalid UTF-8 in a field", "歌曲名,歌手名\nok,a\xFF\n",
       {{{}, "第 2 行第 2 列不是 UTF-8 文本"}}},
      {"positions count lines inside quotes and from the mark", "\xEF\xBB\xBF歌曲名,歌手名\r\n\"a\nb\",c\r\nx\r\n",
       {{{"a\nb", "c", ""}, ""},
        {{}, "第 4 行有 1 列，表头有 2 列"}}},
  };
  for (const Case& c : cases) EXPECT_EQ(c.expected, read(c.sheet)) << c.name;
}

TEST(CsvReader, AHeaderThatIsNotUtf8FailsEveryRow) {
  const auto rows = read("歌曲名,\xFF\na,b\n");
  ASSERT_EQ(1u, rows.size());
  EXPECT_EQ("第 1 行第 2 列不是 UTF-8 文本",
            rows[0].error);
}

TEST(CsvReader, DecodesSheetsSavedAsUtf8OrGbk) {
  // "歌曲名,歌手名\r\n七里香,周杰伦\r\n" as Excel on Chinese Windows saves
  // "CSV (comma delimited)": GBK, no byte-order mark.
  const std::string gbk =
      "\xB8\xE8\xC7\xFA\xC3\xFB,\xB8\xE8\xCA\xD6\xC3\xFB\r\n\xC6\xDF\xC0\xEF\xCF\xE3,\xD6\xDC\xBD\xDC\xC2\xD7\r\n";
  const std::string utf8 = "歌曲名,歌手名\r\n七里香,周杰伦\r\n";
  struct Case {
    std::string name;
    std::string sheet;
    std::optional<std::string> expected;
  };
  // A leading byte-order mark is removed in front of GBK as well as UTF-8. The four-byte case
  // decodes to U+0080, which is C2 80 in UTF-8. Empty input is valid text, whereas a lead byte
  // without its second byte fails the whole sheet.
  const Case cases[] = {
      {"UTF-8 as it is", utf8, utf8},
      {"UTF-8 with a byte-order mark", "\xEF\xBB\xBF" + utf8, utf8},
      {"GBK without a byte-order mark", gbk, utf8},
      {"GBK behind a UTF-8 byte-order mark", "\xEF\xBB\xBF" + gbk, utf8},
      {"a GB18030 four-byte character", "\x81\x30\x81\x30", "\xC2\x80"},
      {"neither UTF-8 nor GBK", "a,\xFF\xFF\n", std::nullopt},
      {"a GBK lead byte cut off at the end", "a,\xB8", std::nullopt},
      {"empty", "", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(c.expected, decode_sheet_text(c.sheet)) << c.name;
  // Joins both halves: decoded GBK must have headers the reader recognises.
  const auto decoded = decode_sheet_text(gbk);
  ASSERT_TRUE(decoded);
  EXPECT_EQ((std::vector<Row>{{{"七里香", "周杰伦", ""}, ""}}), read(*decoded));
}

}  // namespace
}  // namespace sonwick::workspace
