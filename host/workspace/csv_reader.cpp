/*
 * Turns the bytes of a sheet into records, and the records into rows of named columns.
 * CsvRecordReader works on bytes and does not check the encoding; invalid UTF-8 comes to light
 * when CsvHeader looks at the fields, and decode_sheet_text can settle the encoding of a whole
 * sheet beforehand. The first record builds the CsvHeader, which then reads the later ones.
 * Problems travel as error text in the row, so reading goes on after a bad record.
 */
#include "workspace/csv_reader.hpp"

#include <iconv.h>

#include <cerrno>

#include "commands/path_text.hpp"

namespace sonwick::workspace {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// The UTF-8 error of the first invalid field of a record, if any.
std::optional<std::string> utf8_error(const CsvRecord& record) {
  for (std::size_t f = 0; f < record.size(); ++f) {
    const std::string_view field = record.field(f);
    if (utf8_valid_up_to(field) == field.size()) continue;
    // The line is the one the record starts on, even if the field lies further down after a quoted
    // line break.
    return "第 " + std::to_string(record.position().line) + " 行第 " + std::to_string(f + 1) +
           " 列不是 UTF-8 文本";
  }
  return std::nullopt;
}

// GB18030 to UTF-8; none when the bytes are not GB18030.
std::optional<std::string> decode_gb18030(std::string_view data) {
  const iconv_t converter = ::iconv_open("UTF-8", "GB18030");
  if (converter == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  std::string out;
  char buffer[16 * 1024];
  char* in = const_cast<char*>(data.data());
  std::size_t in_left = data.size();
  bool ok = true;
  while (in_left > 0) {
    char* out_at = buffer;
    std::size_t out_left = sizeof buffer;
    const std::size_t done = ::iconv(converter, &in, &in_left, &out_at, &out_left);
    out.append(buffer, static_cast<std::size_t>(out_at - buffer));
    // E2BIG only means that the buffer is full: its content is already appended and iconv has
    // moved in and in_left on, so the next round continues from there.
    if (done == static_cast<std::size_t>(-1) && errno != E2BIG) {
      ok = false;  // an invalid or incomplete sequence
      break;
    }
  }
  ::iconv_close(converter);
  if (!ok) return std::nullopt;
  return out;
}

}  // namespace

std::optional<std::string> decode_sheet_text(std::string_view data) {
  if (data.starts_with(kByteOrderMark)) data.remove_prefix(kByteOrderMark.size());
  // UTF-8 is tried first because its bytes can often be decoded as GB18030 too, giving wrong
  // characters without an error.
  if (utf8_valid_up_to(data) == data.size()) return std::string(data);
  auto decoded = decode_gb18030(data);
  // A mark written in GB18030 has other bytes and can be recognised only after the conversion.
  if (decoded && std::string_view(*decoded).starts_with(kByteOrderMark)) decoded->erase(0, kByteOrderMark.size());
  return decoded;
}

// The reader keeps a view, so the sheet must outlive it. With a byte-order mark the first record
// can start no earlier than byte 3.
CsvRecordReader::CsvRecordReader(std::string_view data) : data_(data) {
  if (data_.starts_with(kByteOrderMark)) offset_ = kByteOrderMark.size();
}

bool CsvRecordReader::next(CsvRecord& record) {
  const std::size_t size = data_.size();
  // Blank lines between records are skipped.
  while (offset_ < size && (data_[offset_] == '\n' || data_[offset_] == '\r')) {
    // A CR followed by LF is not counted here; the LF counts for the pair on the next round.
    if (data_[offset_] == '\n' || offset_ + 1 >= size || data_[offset_ + 1] != '\n') ++line_;
    ++offset_;
  }
  if (offset_ >= size) return false;

  // The caller may pass the same record again and again, so whatever the last one left is cleared
  // first.
  record.text_.clear();
  record.ends_.clear();
  record.unclosed_quote_line_.reset();
  record.position_ = {record_index_++, line_, offset_};

  // Field texts are joined without separators and ends_ holds where each stops: a,"b,c" gives the
  // text ab,c with the ends 1 and 4.
  enum class State { field_start, unquoted, quoted, quote_in_quoted };
  State state = State::field_start;
  std::size_t quote_offset = 0;  // just behind the opening quote of the current quoted field
  std::uint64_t quote_line = 0;
  while (offset_ < size) {
    const char c = data_[offset_];
    if (state == State::quoted) {
      ++offset_;
      if (c == '"') {
        state = State::quote_in_quoted;
      } else {
        // offset_ is already past c, so this looks at the byte after a CR. The break itself stays
        // in the field.
        if (c == '\n' || (c == '\r' && (offset_ >= size || data_[offset_] != '\n'))) ++line_;
        record.text_.push_back(c);
      }
      continue;
    }
    if (c == ',') {
      ++offset_;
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
    // A quote opens a quoted field only as its first byte; in a"b it is ordinary text.
    if (c == '"' && state == State::field_start) {
      state = State::quoted;
      quote_offset = offset_;
      quote_line = line_;
    } else if (c == '"' && state == State::quote_in_quoted) {
      record.text_.push_back('"');
      state = State::quoted;
    } else {
      // Text behind a closing quote joins the field, so "a"b reads as ab.
      record.text_.push_back(c);
      state = State::unquoted;
    }
  }
  if (state == State::quoted) {
    // The quote never closed: the record ends with the line it began on.
    record.unclosed_quote_line_ = quote_line;
    offset_ = data_.find_first_of("\r\n", quote_offset);
    if (offset_ == std::string_view::npos) {
      offset_ = size;
    } else {
      offset_ += data_.compare(offset_, 2, "\r\n") == 0 ? 2 : 1;
    }
    line_ = quote_line + 1;
  }
  // The last record needs no line break; a sheet ending in a comma gets an empty last field.
  record.ends_.push_back(record.text_.size());
  return true;
}

namespace detail {

// Maps each requested column to its field number and ignores header names nobody asked for. A
// problem is stored, not reported, so it surfaces only through the data rows; a duplicate takes
// precedence over a missing column.
CsvHeader::CsvHeader(const CsvRecord& header, std::span<const CsvColumn> columns)
    : field_count_(header.size()), index_(columns.size()) {
  header_utf8_error_ = utf8_error(header);
  if (header_utf8_error_) return;
  std::optional<std::string> duplicate;
  for (std::size_t f = 0; f < header.size() && !duplicate; ++f) {
    const std::string_view name = trim_unicode(header.field(f));
    for (std::size_t c = 0; c < columns.size(); ++c) {
      if (columns[c].name != name) continue;
      if (index_[c]) {
        duplicate = "表头中“" + std::string(name) + "”列重复";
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
      column_problem_ = "表头缺少“" + std::string(columns[c].name) + "”列";
      return;
    }
  }
}

// The row's own faults come before those of the header, and a row with an error has no cells.
CsvRow CsvHeader::read(const CsvRecord& record) const {
  CsvRow row;
  if (record.unclosed_quote_line()) {
    row.error = "第 " + std::to_string(*record.unclosed_quote_line()) + " 行的引号没有闭合";
    return row;
  }
  // Equal counts also keep the field numbers in index_ within range for this record.
  if (record.size() != field_count_) {
    row.error = "第 " + std::to_string(record.position().line) + " 行有 " + std::to_string(record.size()) +
                " 列，表头有 " + std::to_string(field_count_) + " 列";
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
    row.error = column_problem_;
    return row;
  }
  row.cells.reserve(index_.size());
  for (const auto& index : index_) {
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
