#include "table/csv_format.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "text/byte_scan.h"

namespace tabrin {

namespace {

// Buffers the written table so that the sink gets large pieces.
class CsvWriter {
 public:
  explicit CsvWriter(ByteSink& sink) : sink_(sink) {
    buffer_.reserve(BUFFER_BYTES + 4096);
  }

  bool write_record(RowView row) {
    append_written_record(row, &buffer_);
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
      if (!hand_on(piece)) {
        return false;
      }
      bytes.remove_prefix(piece.size());
    }
    return true;
  }

  bool flush() {
    const bool written = buffer_.empty() || hand_on(buffer_);
    buffer_.clear();
    return written;
  }

  // Why the sink refused bytes, when it did.
  const Status& status() const { return status_; }

 private:
  bool hand_on(std::string_view bytes) {
    status_ = sink_.write(bytes);
    return status_.ok();
  }

  static constexpr size_t BUFFER_BYTES = 1 << 20;
  static constexpr size_t DIRECT_BYTES = 1 << 23;

  ByteSink& sink_;
  Status status_;
  std::string buffer_;
};

// Writes loaded records that are in written form as they lie in the text,
// consecutive ones together; the others, and rows with cells of their own,
// through the writer.
class RowsWriter {
 public:
  RowsWriter(const RowList& data, CsvWriter& writer)
      : data_(data), rows_(data), writer_(writer) {
    if (data.loaded() != nullptr) {
      text_ = data.loaded()->text();
    }
  }

  bool write(RowId id) {
    const RecordSpan* const record = rows_.unquoted_record(id);
    if (record == nullptr) {
      return end_stretch() && writer_.write_record(rows_.view(id));
    }
    // The record is its written form, up to its line end.
    const RecordSpan& span = *record;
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

  // The number of rows from `id` on that make up a block of loaded records
  // in written form, unchanged and all in the list up to `run_end`, or 0.
  uint64_t written_block_at(RowId id, RowId run_end) const {
    const LoadedRecords* loaded = data_.loaded();
    constexpr uint64_t BLOCK = LoadedRecords::BLOCK_RECORDS;
    if (loaded == nullptr || id.value % BLOCK != 0 ||
        id.value >= loaded->count()) {
      return 0;
    }
    const RowId block_end{std::min(id.value + BLOCK, loaded->count())};
    if (block_end > run_end || !loaded->is_written_block(id.value / BLOCK) ||
        data_.has_changed_rows(id, block_end)) {
      return 0;
    }
    return block_end.value - id.value;
  }

  // Writes that block as its text lies.
  bool write_block(RowId id) {
    const std::string_view block =
        data_.loaded()->block_text(id.value / LoadedRecords::BLOCK_RECORDS);
    const size_t begin = static_cast<size_t>(block.data() - text_.data());
    if (begin != stretch_end_) {
      if (!end_stretch()) {
        return false;
      }
      stretch_begin_ = begin;
    }
    stretch_end_ = begin + block.size();
    return true;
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
  RowReader rows_;
  CsvWriter& writer_;
  std::string_view text_;
  size_t stretch_begin_ = NO_STRETCH;
  size_t stretch_end_ = NO_STRETCH;
};

}  // namespace

Status parse_csv(std::string text, Table* table) {
  return parse_csv(LoadedText(std::move(text)), table);
}

Status parse_csv(LoadedText loaded, Table* table) {
  *table = Table();
  const std::string_view text = loaded.view();
  if (text.empty()) {
    return Status();
  }
  const RecordSpan title = scan_record(text, 0);
  std::unique_ptr<char[]> cells(new char[title.next]);
  std::vector<uint32_t> ends;
  if (split_record(text, title, cells.get(), &ends) > Row::MAX_TEXT_BYTES) {
    return FailureCause::kRowTooLarge;
  }
  // The title row gets its own copy: it is small, and it stays valid
  // whatever happens to the data rows.
  Row header(
      RowView(cells.get(), ends.data(), static_cast<uint32_t>(ends.size())));
  cells.reset();
  std::shared_ptr<const LoadedRecords> records =
      LoadedRecords::index(std::move(loaded), title.next);
  if (!records) {
    return FailureCause::kRowTooLarge;
  }
  table->header = std::move(header);
  table->data = RowList(std::move(records));
  return Status();
}

namespace {

// The title row and every data row into `writer`; false when its sink
// refused bytes.
bool write_table(const Row& header, const RowList& data, CsvWriter& writer) {
  if (!writer.write_record(header)) {
    return false;
  }
  RowsWriter rows(data, writer);
  for (const RowIdRuns::Run& run : data.order().runs()) {
    for (RowId id = run.begin; id < run.end;) {
      // A file saved before, or written as tabrin writes, is written
      // again in whole blocks without looking at its records.
      const uint64_t in_block = rows.written_block_at(id, run.end);
      if (in_block > 0) {
        if (!rows.write_block(id)) {
          return false;
        }
        id.value += in_block;
        continue;
      }
      if (!rows.write(id)) {
        return false;
      }
      ++id;
    }
  }
  return rows.end_stretch() && writer.flush();
}

}  // namespace

Status format_csv(const Row& header, const RowList& data, ByteSink& sink) {
  CsvWriter writer(sink);
  write_table(header, data, writer);
  return writer.status();
}

}  // namespace tabrin
