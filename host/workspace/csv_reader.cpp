/*
 * Turns the bytes of a CSV sheet into rows of requested columns in a single pass. CsvRecordReader
 * splits the bytes into records, refilling one CsvRecord, and CsvHeader maps the requested columns
 * onto the first record. Each later record then becomes either trimmed cells or one error text. A
 * faulty header does not stop the reading: its problem is stored and reported on the rows, so
 * callers hear of it only if there are data rows.
 */
#include "workspace/csv_reader.hpp"

#include "commands/path_text.hpp"

namespace sonwick::workspace {
namespace {

std::string position_text(const CsvPosition& p) {
  return "record " + std::to_string(p.record) + " (line: " + std::to_string(p.line) +
         ", byte: " + std::to_string(p.byte) + ")";
}

// The UTF-8 error of the first invalid field of a record, if any.
std::optional<std::string> utf8_error(const CsvRecord& record) {
  for (std::size_t f = 0; f < record.size(); ++f) {
    const std::string_view field = record.field(f);
    // This index counts from the start of the field, whereas p.byte is where the record starts in
    // the sheet. A field of "ab" followed by 0xFF reports index 2.
    const std::size_t valid = utf8_valid_up_to(field);
    if (valid == field.size()) continue;
    const CsvPosition& p = record.position();
    return "CSV parse error: record " + std::to_string(p.record) + " (line " + std::to_string(p.line) +
           ", field: " + std::to_string(f) + ", byte: " + std::to_string(p.byte) +
           "): invalid utf-8: invalid UTF-8 in field " + std::to_string(f) + " near byte index " +
           std::to_string(valid);
  }
  return std::nullopt;
}

}  // namespace

// Only a view is kept, so the sheet must outlive the reader. Skipping the mark moves the offset,
// not the view, so the first record then starts at byte 3.
CsvRecordReader::CsvRecordReader(std::string_view data) : data_(data) {
  if (data_.substr(0, 3) == "\xEF\xBB\xBF") offset_ = 3;
}

bool CsvRecordReader::next(CsvRecord& record) {
  const std::size_t size = data_.size();
  // Blank lines between records are skipped.
  while (offset_ < size && (data_[offset_] == '\n' || data_[offset_] == '\r')) {
    // A CR directly before an LF is not counted, because the LF will be; CR LF is thus one line.
    if (data_[offset_] == '\n' || offset_ + 1 >= size || data_[offset_ + 1] != '\n') ++line_;
    ++offset_;
  }
  if (offset_ >= size) return false;

  // The record is reused, so views taken from field() do not survive the next call.
  record.text_.clear();
  record.ends_.clear();
  // Taken after the blank lines, so the position names the line where the record's own text
  // begins.
  record.position_ = {record_index_++, line_, offset_};

  enum class State { field_start, unquoted, quoted, quote_in_quoted };
  State state = State::field_start;
  while (offset_ < size) {
    const char c = data_[offset_];
    // Inside quotes commas and line ends are data, so this branch must come before the tests for
    // them.
    if (state == State::quoted) {
      ++offset_;
      if (c == '"') {
        state = State::quote_in_quoted;
      } else {
        // offset_ is already past c, so data_[offset_] is the following character; a CR before an
        // LF again leaves the counting to the LF.
        if (c == '\n' || (c == '\r' && (offset_ >= size || data_[offset_] != '\n'))) ++line_;
        record.text_.push_back(c);
      }
      continue;
    }
    if (c == ',') {
      ++offset_;
      // Fields are stored end to end with their end offsets: a,,b gives the text "ab" and the ends
      // 1, 1, 2.
      record.ends_.push_back(record.text_.size());
      state = State::field_start;
      continue;
    }
    if (c == '\n' || c == '\r') {
      // The terminator ends the record; a CR LF pair is consumed whole.
      ++offset_;
      if (c == '\r' && offset_ < size && data_[offset_] == '\n') ++offset_;
      ++line_;
      record.ends_.push_back(record.text_.size());
      return true;
    }
    ++offset_;
    // A quote opens a quoted field only as its first character; in ab"c it is kept as text.
    if (c == '"' && state == State::field_start) {
      state = State::quoted;
    } else if (c == '"' && state == State::quote_in_quoted) {
      record.text_.push_back('"');
      state = State::quoted;
    } else {
      // Text after a closing quote joins the field, so "a"b reads as ab.
      record.text_.push_back(c);
      state = State::unquoted;
    }
  }
  // The input ended without a line end. The last field is closed here even if empty, so "a," has
  // two fields, and an open quote ends with the data.
  record.ends_.push_back(record.text_.size());
  return true;
}

namespace detail {

CsvHeader::CsvHeader(const CsvRecord& header, std::span<const CsvColumn> columns)
    : field_count_(header.size()), index_(columns.size()) {
  header_utf8_error_ = utf8_error(header);
  if (header_utf8_error_) return;
  std::optional<std::string> duplicate;
  // Header names that match no requested column are ignored, even when repeated. The search stops
  // at the first duplicate, which is reported in preference to a missing column.
  for (std::size_t f = 0; f < header.size() && !duplicate; ++f) {
    const std::string_view name = trim_unicode(header.field(f));
    for (std::size_t c = 0; c < columns.size(); ++c) {
      if (columns[c].name != name) continue;
      if (index_[c]) {
        duplicate = "duplicate field `" + std::string(name) + "`";
      } else {
        index_[c] = f;
      }
      break;
    }
  }
  if (duplicate) {
    column_problem_ = duplicate;
    return;
  }
  for (std::size_t c = 0; c < columns.size(); ++c) {
    if (columns[c].required && !index_[c]) {
      column_problem_ = "missing field `" + std::string(columns[c].name) + "`";
      return;
    }
  }
}

// The order of the checks decides which error a row shows: field count, its own UTF-8, the
// header's UTF-8, then the columns. The field count is compared with the header's.
CsvRow CsvHeader::read(const CsvRecord& record) const {
  CsvRow row;
  const CsvPosition& p = record.position();
  if (record.size() != field_count_) {
    row.error = "CSV error: " + position_text(p) + ": found record with " + std::to_string(record.size()) +
                " fields, but the previous record has " + std::to_string(field_count_) + " fields";
    return row;
  }
  if (auto error = utf8_error(record)) {
    row.error = std::move(error);
    return row;
  }
  if (header_utf8_error_) {
    row.error = header_utf8_error_;
    return row;
  }
  if (column_problem_) {
    row.error = "CSV deserialize error: " + position_text(p) + ": " + *column_problem_;
    return row;
  }
  row.cells.reserve(index_.size());
  for (const auto& index : index_) {
    // The cell is copied into a string, so it stays valid when the record is refilled.
    row.cells.emplace_back(index ? trim_unicode(record.field(*index)) : std::string_view());
  }
  return row;
}

}  // namespace detail

std::vector<CsvRow> read_csv_rows(std::string_view data, std::span<const CsvColumn> columns) {
  std::vector<CsvRow> rows;
  read_csv_rows(data, columns, [&](CsvRow row) { rows.push_back(std::move(row)); });
  return rows;
}

}  // namespace sonwick::workspace
