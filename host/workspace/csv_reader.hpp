// The reader for the workspace's CSV sheets: comma separated, double-quote
// quoting (a doubled quote inside a quoted field is one quote), records
// ending in LF, CR LF or CR, blank lines skipped, a leading UTF-8 byte-order
// mark dropped. The first record is the header; header names and fields are
// trimmed of Unicode white space. Rows are read into the named columns, and
// a row that cannot be read gets the error text that the sheet messages
// quote, in words a user of the sheet can act on.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace sonwick::workspace {

// Where a record starts: its index among all records (the header is record
// 0), its line (from 1) and its byte offset in the sheet (from 0).
struct CsvPosition {
  std::uint64_t record = 0;
  std::uint64_t line = 1;
  std::uint64_t byte = 0;
};

// One record as written, fields unquoted but not trimmed.
class CsvRecord {
 public:
  std::size_t size() const { return ends_.size(); }
  std::string_view field(std::size_t i) const {
    const std::size_t begin = i == 0 ? 0 : ends_[i - 1];
    return std::string_view(text_).substr(begin, ends_[i] - begin);
  }
  const CsvPosition& position() const { return position_; }
  // The line of a quoted field that is never closed; the record then ends
  // with that line.
  const std::optional<std::uint64_t>& unclosed_quote_line() const { return unclosed_quote_line_; }

 private:
  friend class CsvRecordReader;
  std::string text_;
  std::vector<std::size_t> ends_;
  CsvPosition position_;
  std::optional<std::uint64_t> unclosed_quote_line_;
};

// The sheet as UTF-8 text without a leading byte-order mark: as it is when it
// is valid UTF-8, else decoded from GB18030 (which covers GBK, the encoding
// of "CSV (comma delimited)" saved by Excel on Chinese Windows). None when it
// is neither.
std::optional<std::string> decode_sheet_text(std::string_view data);

// The message for a sheet that decode_sheet_text refuses.
inline constexpr std::string_view kSheetEncodingError =
    "表格不是 UTF-8 或 GBK 编码，请在 Excel 中另存为“CSV UTF-8”";

// Splits a sheet into records, one at a time. A quoted field that is never
// closed ends its record at the end of the line where it began, and reading
// goes on with the next line, so one stray quote costs one row.
class CsvRecordReader {
 public:
  explicit CsvRecordReader(std::string_view data);
  // The next record, false at the end.
  bool next(CsvRecord& record);

 private:
  std::string_view data_;
  std::size_t offset_ = 0;
  std::uint64_t line_ = 1;
  std::uint64_t record_index_ = 0;
};

struct CsvColumn {
  std::string_view name;
  bool required = false;
};

// One data row: the trimmed cell of each requested column (empty when the
// column is absent), or the reader's error text.
struct CsvRow {
  std::vector<std::string> cells;
  std::optional<std::string> error;
};

// Reads every data row of a sheet into the requested columns, in order.
// Calls on_row for each; memory stays proportional to one record.
template <class OnRow>
void read_csv_rows(std::string_view data, std::span<const CsvColumn> columns, OnRow&& on_row);

// All rows at once; convenient for tests and small sheets.
std::vector<CsvRow> read_csv_rows(std::string_view data, std::span<const CsvColumn> columns);

namespace detail {

// The header and how requested columns map onto it.
class CsvHeader {
 public:
  CsvHeader(const CsvRecord& header, std::span<const CsvColumn> columns);
  CsvRow read(const CsvRecord& record) const;

 private:
  std::size_t field_count_ = 0;
  std::vector<std::optional<std::size_t>> index_;  // per requested column
  std::optional<std::string> header_utf8_error_;   // header is not valid UTF-8
  std::optional<std::string> column_problem_;      // "missing field `x`" or "duplicate field `x`"
};

}  // namespace detail

template <class OnRow>
void read_csv_rows(std::string_view data, std::span<const CsvColumn> columns, OnRow&& on_row) {
  CsvRecordReader reader(data);
  CsvRecord record;
  if (!reader.next(record)) return;
  const detail::CsvHeader header(record, columns);
  while (reader.next(record)) on_row(header.read(record));
}

}  // namespace sonwick::workspace
