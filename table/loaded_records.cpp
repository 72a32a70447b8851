#include "table/loaded_records.h"

#include <cstring>
#include <utility>

#include "text/byte_scan.h"
#include "text/vector_scan.h"

namespace tabrin {

namespace {

bool is_line_end(char c) {
  return c == '\r' || c == '\n';
}

// Just after the quote that closes the quoted field whose text starts at
// `from`, or text.size() when it is still open at the end.
size_t after_quoted_field(std::string_view text, size_t from) {
  while (true) {
    const void* found =
        std::memchr(text.data() + from, '"', text.size() - from);
    if (found == nullptr) {
      return text.size();
    }
    const size_t quote =
        static_cast<size_t>(static_cast<const char*>(found) - text.data());
    if (quote + 1 < text.size() && text[quote + 1] == '"') {
      from = quote + 2;  // a doubled quote
      continue;
    }
    return quote + 1;
  }
}

// Marks the bytes of `word` that end an unquoted field: ",", CR and LF.
uint64_t field_stop_marks(uint64_t word) {
  return byte_marks(word, ',') | byte_marks(word, '\r') |
         byte_marks(word, '\n');
}

bool is_field_stop(char c) {
  return c == ',' || is_line_end(c);
}

// Splits one record from src[read, size) into cells at dst. Fields only
// shrink (separators, quotes and doubled quotes drop out), so dst may be
// src itself.
class RecordSplitter {
 public:
  RecordSplitter(const char* src, size_t read, size_t size, char* dst)
      : src_(src), dst_(dst), read_(read), size_(size) {}

  size_t split(std::vector<uint32_t>* ends) {
    ends->clear();
    if (read_ == size_ || is_line_end(src_[read_])) {
      return 0;
    }
    while (true) {
      if (read_ < size_ && src_[read_] == '"') {
        read_quoted_field();
      }
      read_unquoted_text();
      ends->push_back(static_cast<uint32_t>(write_));
      if (read_ == size_ || src_[read_] != ',') {
        return write_;
      }
      ++read_;
    }
  }

 private:
  void copy(size_t from, size_t count) {
    if (count > 0) {
      std::memmove(dst_ + write_, src_ + from, count);
    }
    write_ += count;
  }

  // From the opening quote to just after the closing one (or the end).
  void read_quoted_field() {
    ++read_;
    while (true) {
      const void* found = std::memchr(src_ + read_, '"', size_ - read_);
      if (found == nullptr) {  // still open at the end of the text
        copy(read_, size_ - read_);
        read_ = size_;
        return;
      }
      const size_t quote =
          static_cast<size_t>(static_cast<const char*>(found) - src_);
      copy(read_, quote - read_);
      read_ = quote + 1;
      if (read_ < size_ && src_[read_] == '"') {  // a doubled quote
        dst_[write_++] = '"';
        ++read_;
        continue;
      }
      return;
    }
  }

  // Up to the next "," or line end: a whole unquoted field, or what
  // follows a quoted field's closing quote; eight bytes at a time.
  void read_unquoted_text() {
    while (size_ - read_ >= 8) {
      const uint64_t word = load_word(src_ + read_);
      const uint64_t marks = field_stop_marks(word);
      if (marks != 0) {
        const size_t stop = first_marked_byte(marks);
        copy(read_, stop);
        read_ += stop;
        return;
      }
      std::memmove(dst_ + write_, &word, 8);
      read_ += 8;
      write_ += 8;
    }
    size_t end = read_;
    while (end < size_ && !is_field_stop(src_[end])) {
      ++end;
    }
    copy(read_, end - read_);
    read_ = end;
  }

  const char* src_;
  char* dst_;
  size_t read_;
  size_t size_;
  size_t write_ = 0;
};

bool is_quote_reason(char c) {
  return is_field_stop(c) || c == '"';
}

// Byte index of the first byte of `field` that makes it need quotes when
// written (",", "\"", CR or LF), or field.size(); eight bytes at a time.
size_t first_quote_reason(std::string_view field) {
  size_t byte_pos = 0;
  while (field.size() - byte_pos >= 8) {
    const uint64_t word = load_word(field.data() + byte_pos);
    const uint64_t marks = field_stop_marks(word) | byte_marks(word, '"');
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

void append_written_field(std::string_view field, std::string* out) {
  const size_t first_reason = first_quote_reason(field);
  if (first_reason == field.size()) {
    out->append(field);
    return;
  }
  out->push_back('"');
  out->append(field.substr(0, first_reason));
  for (size_t i = first_reason; i < field.size(); ++i) {
    if (field[i] == '"') {
      out->push_back('"');
    }
    out->push_back(field[i]);
  }
  out->push_back('"');
}

// Tells whether loaded records are in written form, reusing its memory.
class WrittenFormCheck {
 public:
  bool holds(std::string_view text, const RecordSpan& span) {
    const bool ends_in_crlf = span.next - span.content_end == 2;
    if (!ends_in_crlf || !span.has_quote) {
      return ends_in_crlf;  // without quotes the record is its written form
    }
    const size_t room = span.next - span.begin;
    if (cells_.size() < room) {
      cells_.resize(room);
    }
    split_record(text, span, cells_.data(), &ends_);
    if (ends_.empty()) {
      return false;
    }
    written_.clear();
    append_written_record(RowView(cells_.data(), ends_.data(),
                                  static_cast<uint32_t>(ends_.size())),
                          &written_);
    return written_ == text.substr(span.begin, span.content_end - span.begin);
  }

 private:
  std::string cells_;
  std::vector<uint32_t> ends_;
  std::string written_;
};

}  // namespace

void append_written_record(RowView row, std::string* out) {
  if (row.size() == 1 && row[0].empty()) {
    out->append("\"\"");
    return;
  }
  for (size_t i = 0; i < row.size(); ++i) {
    if (i > 0) {
      out->push_back(',');
    }
    append_written_field(row[i], out);
  }
}

RecordSpan scan_record(std::string_view text, size_t begin) {
  RecordSpan span;
  span.begin = begin;
  const char* s = text.data();
  const size_t size = text.size();
  size_t at = begin;
  while (true) {
    at += find_quote_or_line_end(s + at, size - at);
    if (at == size) {
      span.content_end = span.next = size;
      return span;
    }
    if (s[at] == '"') {
      span.has_quote = true;
      // A quote opens a quoted field only as the field's first character;
      // anywhere else it is text. Every comma outside quoted fields ends
      // a field.
      at = at == begin || s[at - 1] == ',' ? after_quoted_field(text, at + 1)
                                           : at + 1;
      continue;
    }
    span.content_end = at;
    span.next =
        at + (s[at] == '\r' && at + 1 < size && s[at + 1] == '\n' ? 2 : 1);
    return span;
  }
}

size_t split_record(std::string_view text, const RecordSpan& span, char* cells,
                    std::vector<uint32_t>* ends) {
  RecordSplitter splitter(text.data(), span.begin, span.next, cells);
  return splitter.split(ends);
}

std::shared_ptr<const LoadedRecords> LoadedRecords::index(std::string text,
                                                          size_t begin) {
  std::shared_ptr<LoadedRecords> records(new LoadedRecords());
  records->text_ = std::move(text);
  const std::string_view all = records->text_;
  std::vector<size_t>& starts = records->starts_;
  starts.reserve(all.size() / (BLOCK_RECORDS * 64) + 2);
  std::vector<uint64_t>& written_blocks = records->written_blocks_;
  uint64_t count = 0;
  size_t at = begin;
  bool is_written_block = true;
  WrittenFormCheck written_form;
  std::unique_ptr<char[]> cells;
  std::vector<uint32_t> ends;
  while (at < all.size()) {
    if (count % BLOCK_RECORDS == 0) {
      starts.push_back(at);
      if (count % (BLOCK_RECORDS * 64) == 0) {
        written_blocks.push_back(0);
      }
      is_written_block = true;
    }
    const RecordSpan span = scan_record(all, at);
    // Cells never hold more bytes than their record: only a record longer
    // than a row may hold needs splitting to tell.
    if (span.content_end - span.begin > Row::MAX_TEXT_BYTES) {
      cells.reset(new char[span.next - span.begin]);
      if (split_record(all, span, cells.get(), &ends) > Row::MAX_TEXT_BYTES) {
        return nullptr;
      }
      cells.reset();
    }
    is_written_block = is_written_block && written_form.holds(all, span);
    at = span.next;
    ++count;
    if (count % BLOCK_RECORDS == 0 || at == all.size()) {
      const uint64_t block = (count - 1) / BLOCK_RECORDS;
      written_blocks[block / 64] |= uint64_t{is_written_block} << (block % 64);
    }
  }
  starts.push_back(at);
  records->count_ = count;
  return records;
}

size_t LoadedRecords::start_of(uint64_t id) const {
  size_t at = starts_[id / BLOCK_RECORDS];
  for (uint64_t k = id % BLOCK_RECORDS; k > 0; --k) {
    at = scan_record(text_, at).next;
  }
  return at;
}

std::string_view LoadedRecords::block_text(uint64_t block) const {
  return std::string_view(text_).substr(starts_[block],
                                        starts_[block + 1] - starts_[block]);
}

const RecordSpan& RecordReader::span(uint64_t id) {
  if (id != id_) {
    // The next record follows from the last; any other is looked up.
    const size_t begin = id == id_ + 1 && id_ != UINT64_MAX
                             ? span_.next
                             : records_->start_of(id);
    span_ = scan_record(records_->text(), begin);
    id_ = id;
  }
  return span_;
}

RowView RecordReader::view(uint64_t id) {
  if (id == view_id_) {
    return view_;
  }
  const RecordSpan& record = span(id);
  const size_t room = record.next - record.begin;
  if (room > cells_room_) {
    cells_room_ = std::max(room, 2 * cells_room_);
    cells_.reset(new char[cells_room_]);
  }
  split_record(records_->text(), record, cells_.get(), &ends_);
  view_ =
      RowView(cells_.get(), ends_.data(), static_cast<uint32_t>(ends_.size()));
  view_id_ = id;
  return view_;
}

}  // namespace tabrin
