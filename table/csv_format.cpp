#include "table/csv_format.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "text/byte_scan.h"

namespace tabrin {

namespace {

// Marks the bytes of `word` that end an unquoted field: ",", CR and LF.
uint64_t field_stop_marks(uint64_t word) {
  return zero_byte_marks(word ^ (',' * REPEAT_BYTE)) |
         zero_byte_marks(word ^ ('\r' * REPEAT_BYTE)) |
         zero_byte_marks(word ^ ('\n' * REPEAT_BYTE));
}

bool is_field_stop(char c) {
  return c == ',' || c == '\r' || c == '\n';
}

bool is_quote_reason(char c) {
  return is_field_stop(c) || c == '"';
}

// Byte index of the first byte of `field` that makes it need quotes when
// written (",", "\"", CR or LF), or field.size(); eight bytes at a time.
size_t first_quote_reason(std::string_view field) {
  size_t byte_pos = 0;
  while (field.size() - byte_pos >= 8) {
    const uint64_t word = load_word(field.data() + byte_pos);
    const uint64_t marks =
        field_stop_marks(word) | zero_byte_marks(word ^ ('"' * REPEAT_BYTE));
    if (marks != 0) {
      return byte_pos + first_marked_byte(marks);
    }
    byte_pos += 8;
  }
  while (byte_pos < field.size() && !is_quote_reason(field[byte_pos])) {
    ++byte_pos;
  }
  return byte_pos;
}

// Buffers the written table so that the sink gets large pieces.
class CsvWriter {
 public:
  CsvWriter(ByteSink& sink, std::string* err) : sink_(sink), err_(err) {
    buffer_.reserve(BUFFER_BYTES + 4096);
  }

  bool write_record(const Row& row) {
    if (row.size() == 1 && row[0].empty()) {
      buffer_.append("\"\"");
    } else {
      for (size_t i = 0; i < row.size(); ++i) {
        if (i > 0) {
          buffer_.push_back(',');
        }
        write_field(row[i]);
      }
    }
    buffer_.append("\r\n");
    return buffer_.size() < BUFFER_BYTES || flush();
  }

  // Bytes already in written form. A long stretch goes to the sink
  // straight from where it lies, in pieces, without a copy.
  bool write_written(std::string_view bytes) {
    if (bytes.size() < BUFFER_BYTES) {
      buffer_.append(bytes);
      return buffer_.size() < BUFFER_BYTES || flush();
    }
    if (!flush()) {
      return false;
    }
    while (!bytes.empty()) {
      const std::string_view piece = bytes.substr(0, DIRECT_BYTES);
      if (!sink_.write(piece, err_)) {
        return false;
      }
      bytes.remove_prefix(piece.size());
    }
    return true;
  }

  bool flush() {
    const bool written = buffer_.empty() || sink_.write(buffer_, err_);
    buffer_.clear();
    return written;
  }

 private:
  static constexpr size_t BUFFER_BYTES = 1 << 20;
  static constexpr size_t DIRECT_BYTES = 1 << 23;

  void write_field(std::string_view field) {
    const size_t first_reason = first_quote_reason(field);
    if (first_reason == field.size()) {
      buffer_.append(field);
      return;
    }
    buffer_.push_back('"');
    buffer_.append(field.substr(0, first_reason));
    for (size_t i = first_reason; i < field.size(); ++i) {
      if (field[i] == '"') {
        buffer_.push_back('"');
      }
      buffer_.push_back(field[i]);
    }
    buffer_.push_back('"');
  }

  ByteSink& sink_;
  std::string* err_;
  std::string buffer_;
};

// Writes loaded records that are in written form as they lie in the text,
// consecutive ones together; the others, and rows with cells of their own,
// through the writer.
class RowsWriter {
 public:
  RowsWriter(const RowList& data, CsvWriter& writer)
      : data_(data), writer_(writer) {
    if (data.loaded() != nullptr) {
      records_ = std::make_unique<RecordReader>(data.loaded());
      text_ = data.loaded()->text();
    }
  }

  bool write(RowId id) {
    if (const Row* own = data_.own_row(id)) {
      return end_stretch() && writer_.write_record(*own);
    }
    const RecordSpan& span = records_->span(id);
    if (span.has_quote) {
      return end_stretch() && writer_.write_record(records_->row(id));
    }
    // Without a quote the record is its written form, up to its line end.
    const bool ends_in_crlf = span.next - span.content_end == 2;
    if (ends_in_crlf && span.begin == stretch_end_) {
      stretch_end_ = span.next;
      return true;
    }
    if (!end_stretch()) {
      return false;
    }
    if (ends_in_crlf) {
      stretch_begin_ = span.begin;
      stretch_end_ = span.next;
      return true;
    }
    return writer_.write_written(
               text_.substr(span.begin, span.content_end - span.begin)) &&
           writer_.write_written("\r\n");
  }

  bool end_stretch() {
    if (stretch_begin_ == NO_STRETCH) {
      return true;
    }
    const std::string_view stretch =
        text_.substr(stretch_begin_, stretch_end_ - stretch_begin_);
    stretch_begin_ = stretch_end_ = NO_STRETCH;
    return writer_.write_written(stretch);
  }

 private:
  static constexpr size_t NO_STRETCH = SIZE_MAX;

  const RowList& data_;
  CsvWriter& writer_;
  std::unique_ptr<RecordReader> records_;
  std::string_view text_;
  size_t stretch_begin_ = NO_STRETCH;
  size_t stretch_end_ = NO_STRETCH;
};

}  // namespace

bool parse_csv(std::string text, Table* table, std::string* err) {
  *table = Table();
  if (text.empty()) {
    return true;
  }
  const RecordSpan title = scan_record(text, 0);
  std::unique_ptr<char[]> cells(new char[title.next]);
  std::vector<uint32_t> ends;
  if (split_record(text, title, cells.get(), &ends) > Row::MAX_TEXT_BYTES) {
    *err = ROW_TOO_LARGE_REASON;
    return false;
  }
  // The title row gets its own copy: it is small, and it stays valid
  // whatever happens to the data rows.
  const Row title_view =
      Row::view(cells.get(), ends.data(), static_cast<uint32_t>(ends.size()));
  Row header(
      std::vector<std::string_view>(title_view.begin(), title_view.end()));
  cells.reset();
  std::shared_ptr<const LoadedRecords> records =
      LoadedRecords::index(std::move(text), title.next, err);
  if (!records) {
    return false;
  }
  table->header = std::move(header);
  table->data = RowList(std::move(records));
  return true;
}

bool format_csv(const Row& header, const RowList& data, ByteSink& sink,
                std::string* err) {
  CsvWriter writer(sink, err);
  if (!writer.write_record(header)) {
    return false;
  }
  RowsWriter rows(data, writer);
  for (const RowIdRuns::Run& run : data.order().runs()) {
    for (RowId id = run.begin; id < run.end; ++id) {
      if (!rows.write(id)) {
        return false;
      }
    }
  }
  return rows.end_stretch() && writer.flush();
}

}  // namespace tabrin
