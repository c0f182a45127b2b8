/*
 * Runs small sheets held in strings through read_csv_rows and compares whole rows, either cells or
 * an error text. The read helper flattens the reader's result into a comparable Row, and the
 * table-driven tests feed it one sheet per case. The first table covers how fields and records are
 * split, the second the positions in error messages, and the last test a header that is not valid
 * UTF-8.
 */
#include "workspace/csv_reader.hpp"

#include <gtest/gtest.h>

#include <array>

namespace sonwick::workspace {
namespace {

// The third column is optional: sheets may leave it out, and its cell then comes back empty.
constexpr std::array<CsvColumn, 3> kColumns = {{{"歌曲名", true}, {"歌手名", true}, {"专辑名", false}}};

struct Row {
  std::vector<std::string> cells;
  std::string error;
  bool operator==(const Row&) const = default;
};

// A missing error becomes empty text, so a good row is written with "" in the tables. Rows with an
// error are expected to have no cells.
std::vector<Row> read(std::string_view sheet) {
  std::vector<Row> rows;
  for (auto& row : read_csv_rows(sheet, kColumns)) rows.push_back({row.cells, row.error.value_or("")});
  return rows;
}

// Lets a failed comparison print readable rows; it has to stay in Row's namespace to be found from
// inside the test library.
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
  // Expected cells follow kColumns, not the sheet: in the first case the album stands first in the
  // sheet and third in the result. In the unterminated case the quote swallows the comma and the
  // line break, leaving one field where the header has two.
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
      {"unterminated quote runs to the end", "歌曲名,歌手名\n\"a,b\n", {{{}, "CSV error: record 1 (line: 2, byte: 20): found record with 1 fields, but the previous record has 2 fields"}}},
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
       {{{}, "CSV error: record 1 (line: 2, byte: 20): found record with 1 fields, but the previous record has 2 fields"},
        {{"b", "2", ""}, ""}}},
      {"too many fields", "歌曲名,歌手名\na,b,c\n",
       {{{}, "CSV error: record 1 (line: 2, byte: 20): found record with 3 fields, but the previous record has 2 fields"}}},
      {"required column missing", "歌曲名,专辑名\na,b\nc,d\n",
       {{{}, "CSV deserialize error: record 1 (line: 2, byte: 20): missing field `歌手名`"},
        {{}, "CSV deserialize error: record 2 (line: 3, byte: 24): missing field `歌手名`"}}},
      {"known column twice", "歌曲名,歌手名,歌曲名\na,b,c\n",
       {{{}, "CSV deserialize error: record 1 (line: 2, byte: 30): duplicate field `歌曲名`"}}},
      {"unknown column twice is fine", "歌曲名,歌手名,x,x\na,b,c,d\n", {{{"a", "b", ""}, ""}}},
      {"invalid UTF-8 in a field", "歌曲名,歌手名\nok,a\xFF\n",
       {{{}, "CSV parse error: record 1 (line 2, field: 1, byte: 20): invalid utf-8: invalid UTF-8 in field 1 near byte index 1"}}},
      {"positions count lines inside quotes and from the mark", "\xEF\xBB\xBF歌曲名,歌手名\r\n\"a\nb\",c\r\nx\r\n",
       {{{"a\nb", "c", ""}, ""},
        {{}, "CSV error: record 2 (line: 4, byte: 33): found record with 1 fields, but the previous record has 2 fields"}}},
  };
  for (const Case& c : cases) EXPECT_EQ(c.expected, read(c.sheet)) << c.name;
}

TEST(CsvReader, AHeaderThatIsNotUtf8FailsEveryRow) {
  // The header is record 0 and fields count from zero, so the bad second name is field 1. The
  // error arrives on the data row.
  const auto rows = read("歌曲名,\xFF\na,b\n");
  ASSERT_EQ(1u, rows.size());
  EXPECT_EQ("CSV parse error: record 0 (line 1, field: 1, byte: 0): invalid utf-8: invalid UTF-8 in field 1 near byte index 0",
            rows[0].error);
}

}  // namespace
}  // namespace sonwick::workspace
