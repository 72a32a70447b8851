#include "table/csv_format.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "text/byte_scan.h"

namespace tabrin {

namespace {

// Why a text is no table: its cell offsets are 32-bit.
constexpr std::string_view ROW_TOO_LARGE = "4 GiB を超える行があります";

// Cell end offsets of the loaded rows, handed out in large blocks so that
// a million rows do not cost a million allocations. A row's offsets are
// contiguous.
class EndsArena {
 public:
  uint32_t* store(const std::vector<uint32_t>& ends) {
    if (ends.size() > left_) {
      const size_t units = std::max(BLOCK_UNITS, ends.size());
      blocks_.emplace_back(new uint32_t[units]);
      next_ = blocks_.back().get();
      left_ = units;
    }
    uint32_t* stored = next_;
    std::memcpy(stored, ends.data(), ends.size() * sizeof(uint32_t));
    next_ += ends.size();
    left_ -= ends.size();
    return stored;
  }

 private:
  static constexpr size_t BLOCK_UNITS = 1 << 18;
  std::vector<std::unique_ptr<uint32_t[]>> blocks_;
  uint32_t* next_ = nullptr;
  size_t left_ = 0;
};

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

// Parses records out of `s`, moving each field's characters down to the
// write position. Fields only ever shrink (separators, quotes and doubled
// quotes drop out), so the write position never passes the read position.
class InPlaceParser {
 public:
  InPlaceParser(char* s, size_t size) : s_(s), size_(size) {}

  bool at_end() const { return read_ == size_; }
  size_t write_pos() const { return write_; }

  // Parses one record; its field ends (relative to its first byte) go to
  // *ends. Returns false when the record is 4 GiB or longer.
  bool next_record(std::vector<uint32_t>* ends) {
    ends->clear();
    const size_t record_start = write_;
    if (is_line_end(s_[read_])) {
      skip_line_end();
      return true;
    }
    while (true) {
      if (read_ < size_ && s_[read_] == '"') {
        read_quoted_field();
      }
      read_unquoted_text();
      const size_t field_end = write_ - record_start;
      if (field_end > UINT32_MAX) {
        return false;
      }
      ends->push_back(static_cast<uint32_t>(field_end));
      if (read_ == size_) {
        return true;
      }
      if (s_[read_] == ',') {
        ++read_;
        continue;
      }
      skip_line_end();
      return true;
    }
  }

 private:
  static bool is_line_end(char c) { return c == '\r' || c == '\n'; }

  void skip_line_end() {
    if (s_[read_] == '\r' && read_ + 1 < size_ && s_[read_ + 1] == '\n') {
      read_ += 2;
    } else {
      ++read_;
    }
  }

  void move_down(size_t from, size_t count) {
    if (count > 0 && from != write_) {
      std::memmove(s_ + write_, s_ + from, count);
    }
    write_ += count;
  }

  // From the opening quote to just after the closing one (or the end).
  void read_quoted_field() {
    ++read_;
    while (true) {
      const void* found = std::memchr(s_ + read_, '"', size_ - read_);
      if (found == nullptr) {  // still open at the end of the text
        move_down(read_, size_ - read_);
        read_ = size_;
        return;
      }
      const size_t quote = static_cast<const char*>(found) - s_;
      move_down(read_, quote - read_);
      read_ = quote + 1;
      if (read_ < size_ && s_[read_] == '"') {  // a doubled quote
        s_[write_++] = '"';
        ++read_;
        continue;
      }
      return;
    }
  }

  // Up to the next "," or line end: a whole unquoted field, or what
  // follows a quoted field's closing quote. This loop is most of a load, so
  // it looks at eight bytes at a time, and moves them down in the same
  // pass: a whole word is stored only when none of its bytes is a stop, so
  // the store never reaches a byte not yet read.
  void read_unquoted_text() {
    while (size_ - read_ >= 8) {
      const uint64_t word = load_word(s_ + read_);
      const uint64_t marks = field_stop_marks(word);
      if (marks != 0) {
        const size_t stop = first_marked_byte(marks);
        move_down(read_, stop);
        read_ += stop;
        return;
      }
      std::memcpy(s_ + write_, &word, 8);
      read_ += 8;
      write_ += 8;
    }
    size_t end = read_;
    while (end < size_ && !is_field_stop(s_[end])) {
      ++end;
    }
    move_down(read_, end - read_);
    read_ = end;
  }

  char* s_;
  size_t size_;
  size_t read_ = 0;
  size_t write_ = 0;
};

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

  bool flush() {
    const bool written = buffer_.empty() || sink_.write(buffer_, err_);
    buffer_.clear();
    return written;
  }

 private:
  static constexpr size_t BUFFER_BYTES = 1 << 18;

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

}  // namespace

bool parse_csv(std::string text, Table* table, std::string* err) {
  auto owned_text = std::make_shared<std::string>(std::move(text));
  auto ends_arena = std::make_shared<EndsArena>();
  char* s = owned_text->data();
  InPlaceParser parser(s, owned_text->size());
  std::vector<uint32_t> ends;

  *table = Table();
  if (parser.at_end()) {
    return true;
  }
  size_t record_start = parser.write_pos();
  if (!parser.next_record(&ends)) {
    *err = ROW_TOO_LARGE;
    return false;
  }
  // The title row gets its own copy: it is small, and it stays valid
  // whatever happens to the data rows.
  const Row title_view = Row::view(s + record_start, ends.data(),
                                   static_cast<uint32_t>(ends.size()));
  table->header =
      Row(std::vector<std::string_view>(title_view.begin(), title_view.end()));
  while (!parser.at_end()) {
    record_start = parser.write_pos();
    if (!parser.next_record(&ends)) {
      *table = Table();
      *err = ROW_TOO_LARGE;
      return false;
    }
    const uint32_t* stored_ends =
        ends.empty() ? nullptr : ends_arena->store(ends);
    table->data.push_back(Row::view(s + record_start, stored_ends,
                                    static_cast<uint32_t>(ends.size())));
  }
  table->data.keep_alive(owned_text);
  table->data.keep_alive(ends_arena);
  return true;
}

bool format_csv(const Row& header, const RowList& data, ByteSink& sink,
                std::string* err) {
  CsvWriter writer(sink, err);
  if (!writer.write_record(header)) {
    return false;
  }
  for (const Row& row : data) {
    if (!writer.write_record(row)) {
      return false;
    }
  }
  return writer.flush();
}

}  // namespace tabrin
