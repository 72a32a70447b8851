#include "table/loaded_records.h"

#include <cstring>
#include <exception>
#include <system_error>
#include <thread>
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

// True when the record's fields, split and written again, give back the
// record itself: each quoted field needs its quotes (it holds ",", "\"",
// CR or LF) and ends at its closing quote, no unquoted field holds a quote,
// and an empty quoted field stands alone (a row of one empty cell).
// Looks at the record once, copying nothing.
bool is_written_content(std::string_view record) {
  size_t at = 0;
  while (true) {
    if (at == record.size() || record[at] != '"') {
      const size_t comma = std::min(record.find(',', at), record.size());
      if (record.substr(at, comma - at).find('"') != std::string_view::npos) {
        return false;
      }
      if (comma == record.size()) {
        return true;
      }
      at = comma + 1;
      continue;
    }
    const size_t opening = at;
    bool needs_quotes = false;
    for (size_t from = opening + 1;;) {
      const size_t quote = record.find('"', from);
      if (quote == std::string_view::npos) {
        return false;  // open to the end: written, it would be closed
      }
      needs_quotes = needs_quotes || first_quote_reason(record.substr(
                                         from, quote - from)) < quote - from;
      if (quote + 1 < record.size() && record[quote + 1] == '"') {
        needs_quotes = true;
        from = quote + 2;
        continue;
      }
      at = quote + 1;
      break;
    }
    const bool is_lone_empty_cell =
        opening == 0 && at == 2 && at == record.size();
    if (!needs_quotes && !is_lone_empty_cell) {
      return false;
    }
    if (at == record.size()) {
      return true;
    }
    if (record[at] != ',') {
      return false;  // text after the closing quote
    }
    ++at;
  }
}

// True when the record is in written form, line end CR LF included.
bool is_written_record(std::string_view text, const RecordSpan& span) {
  const bool ends_in_crlf = span.next - span.content_end == 2;
  if (!ends_in_crlf || !span.has_quote) {
    return ends_in_crlf;  // without quotes the record is its written form
  }
  return is_written_content(
      text.substr(span.begin, span.content_end - span.begin));
}

// The record's cells hold more than Row::MAX_TEXT_BYTES. Cells never hold
// more bytes than their record: only a record longer than a row may hold
// needs splitting to tell.
bool is_too_large(std::string_view text, const RecordSpan& span) {
  if (span.content_end - span.begin <= Row::MAX_TEXT_BYTES) {
    return false;
  }
  std::unique_ptr<char[]> cells(new char[span.next - span.begin]);
  std::vector<uint32_t> ends;
  return split_record(text, span, cells.get(), &ends) > Row::MAX_TEXT_BYTES;
}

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

namespace {

// Records of a second part, found by a second thread while the first
// indexes the text before it.
void scan_run(std::string_view text, size_t begin, RecordRun* run) {
  RecordsAhead ahead(text.size(), begin, text.size(),
                     RecordsAhead::From::kHere);
  ahead.scan_to(text.data(), text.size());
  *run = ahead.take_run();
}

}  // namespace

RecordsAhead::RecordsAhead(size_t text_size, size_t begin, size_t end,
                           From from)
    : text_size_(text_size),
      line_end_from_(begin),
      has_begun_(from == From::kHere),
      most_records_(std::max<size_t>((end - std::min(begin, end)) / 16,
                                     size_t{1} << 12)) {
  run_.begin = run_.end = begin;
}

void RecordsAhead::scan_to(const char* text, size_t readable) {
  // Beyond this, a record not yet ended is left to the index.
  constexpr size_t MOST_UNENDED_BYTES = size_t{1} << 20;
  if (has_stopped_) {
    return;
  }
  if (!has_begun_) {
    const void* line_end = readable > line_end_from_
                               ? std::memchr(text + line_end_from_, '\n',
                                             readable - line_end_from_)
                               : nullptr;
    if (line_end == nullptr) {
      line_end_from_ = std::max(line_end_from_, readable);
      return;
    }
    run_.begin = run_.end =
        static_cast<size_t>(static_cast<const char*>(line_end) - text) + 1;
    has_begun_ = true;
  }
  if (run_.lengths.capacity() == 0) {
    // Memory that is reserved but never written costs nothing; written
    // from the start, it is backed by large pages where it can be.
    run_.lengths.reserve(most_records_);
    prepare_large_buffer(reinterpret_cast<char*>(run_.lengths.data()),
                         run_.lengths.capacity() * sizeof(uint32_t));
  }
  const std::string_view there(text, readable);
  const bool is_whole = readable == text_size_;
  while (run_.end < readable) {
    const RecordSpan span = scan_record(there, run_.end);
    if (span.next == readable && !is_whole) {
      has_stopped_ = readable - run_.end > MOST_UNENDED_BYTES;
      return;
    }
    const uint64_t count = run_.lengths.size();
    if (span.next - span.begin > UINT32_MAX || is_too_large(there, span) ||
        count == most_records_) {
      has_stopped_ = true;
      return;
    }
    if (count % 64 == 0) {
      run_.written_bits.push_back(0);
    }
    run_.lengths.push_back(static_cast<uint32_t>(span.next - span.begin));
    run_.written_bits.back() |= uint64_t{is_written_record(there, span)}
                                << (count % 64);
    run_.end = span.next;
  }
}

// Builds the index record by record, from the first data record on.
class LoadedRecords::Indexer {
 public:
  Indexer(LoadedRecords& records, size_t begin)
      : records_(records), text_(records.text()), at_(begin) {
    records_.starts_.reserve(text_.size() / (BLOCK_RECORDS * 64) + 2);
  }

  // Indexes the records from where it stands up to `until` (or a little
  // beyond: the record that spans it). When `run` is given, a record of
  // the run that starts where the index stands is the same record (a
  // record's end depends only on the text from its start): from there the
  // run's records are taken as they are. Returns false when a record's
  // cells are too large for a row.
  bool index_to(size_t until, const RecordRun* run) {
    uint64_t run_id = 0;
    size_t run_at = run != nullptr ? run->begin : SIZE_MAX;
    while (at_ < until) {
      if (run != nullptr) {
        while (run_id < run->lengths.size() && run_at < at_) {
          run_at += run->lengths[run_id++];
        }
        if (run_at == at_ && run_id < run->lengths.size()) {
          take_run(*run, run_id, run_at);
          run = nullptr;
          continue;
        }
      }
      const RecordSpan span = scan_record(text_, at_);
      if (is_too_large(text_, span)) {
        return false;
      }
      add(span.begin, span.next, is_written_record(text_, span));
    }
    return true;
  }

  void finish() {
    if (count_ % BLOCK_RECORDS != 0) {
      close_block();
    }
    records_.starts_.push_back(at_);
    records_.count_ = count_;
  }

 private:
  void add(size_t begin, size_t next, bool is_written) {
    if (count_ % BLOCK_RECORDS == 0) {
      records_.starts_.push_back(begin);
      if (count_ % (BLOCK_RECORDS * 64) == 0) {
        records_.written_blocks_.push_back(0);
      }
      is_written_block_ = true;
    }
    is_written_block_ = is_written_block_ && is_written;
    at_ = next;
    ++count_;
    if (count_ % BLOCK_RECORDS == 0) {
      close_block();
    }
  }

  void close_block() {
    const uint64_t block = (count_ - 1) / BLOCK_RECORDS;
    records_.written_blocks_[block / 64] |= uint64_t{is_written_block_}
                                            << (block % 64);
  }

  // Takes the run's records from record `id`, which starts at `at`.
  void take_run(const RecordRun& run, uint64_t id, size_t at) {
    for (; id < run.lengths.size(); ++id) {
      const size_t next = at + run.lengths[id];
      add(at, next, (run.written_bits[id / 64] >> (id % 64) & 1) != 0);
      at = next;
    }
  }

  LoadedRecords& records_;
  const std::string_view text_;
  size_t at_;
  uint64_t count_ = 0;
  bool is_written_block_ = true;
};

std::shared_ptr<const LoadedRecords> LoadedRecords::index(LoadedText text,
                                                          size_t begin) {
  const TextAhead ahead = text.take_ahead();
  if (ahead.first != nullptr) {
    std::shared_ptr<LoadedRecords> records(new LoadedRecords());
    records->text_ = std::move(text);
    Indexer indexer(*records, begin);
    // The first part's records, from the title on, are the index's from
    // the first data record; then the text up to where the second part's
    // records begin, if the index meets them, else to the end.
    const RecordRun* first = ahead.first->run();
    if (first != nullptr && !indexer.index_to(first->end, first)) {
      return nullptr;
    }
    if (!indexer.index_to(records->text().size(), ahead.second != nullptr
                                                      ? ahead.second->run()
                                                      : nullptr)) {
      return nullptr;
    }
    indexer.finish();
    return records;
  }
  const std::string_view all = text.view();
  // A large text is indexed in two halves at once, on two processors where
  // there are two: the second half from just after a line end, which
  // starts a record unless it lies in a quoted field. Where it does not,
  // the first half's index goes on until it meets the run's records, or
  // to the end.
  constexpr size_t TWO_HALVES_BYTES = size_t{4} << 20;
  if (all.size() - begin < TWO_HALVES_BYTES ||
      std::thread::hardware_concurrency() < 2) {
    return index_in_two(std::move(text), begin, all.size());
  }
  const size_t middle = begin + (all.size() - begin) / 2;
  const size_t line_end = all.find('\n', middle);
  return index_in_two(
      std::move(text), begin,
      line_end == std::string_view::npos ? all.size() : line_end + 1);
}

std::shared_ptr<const LoadedRecords> LoadedRecords::index_in_two(
    LoadedText text, size_t begin, size_t second_from) {
  std::shared_ptr<LoadedRecords> records(new LoadedRecords());
  records->text_ = std::move(text);
  const std::string_view all = records->text();
  Indexer indexer(*records, begin);
  if (second_from <= begin || second_from >= all.size()) {
    if (!indexer.index_to(all.size(), nullptr)) {
      return nullptr;
    }
    indexer.finish();
    return records;
  }
  RecordRun run;
  std::exception_ptr second_failure;
  const auto scan_second = [&] {
    try {
      scan_run(all, second_from, &run);
    } catch (...) {
      second_failure = std::current_exception();
    }
  };
  std::thread second;
  try {
    second = std::thread(scan_second);
  } catch (const std::system_error&) {
    // No thread to be had: this one scans the run too.
  }
  bool fits = false;
  try {
    fits = indexer.index_to(second_from, nullptr);
  } catch (...) {
    if (second.joinable()) {
      second.join();
    }
    throw;
  }
  if (second.joinable()) {
    second.join();
  } else if (fits) {
    scan_second();
  }
  if (second_failure) {
    std::rethrow_exception(second_failure);
  }
  if (!fits || !indexer.index_to(all.size(), &run)) {
    return nullptr;
  }
  indexer.finish();
  return records;
}

size_t LoadedRecords::start_of(uint64_t id) const {
  size_t at = starts_[id / BLOCK_RECORDS];
  for (uint64_t k = id % BLOCK_RECORDS; k > 0; --k) {
    at = scan_record(text(), at).next;
  }
  return at;
}

std::string_view LoadedRecords::block_text(uint64_t block) const {
  return text().substr(starts_[block], starts_[block + 1] - starts_[block]);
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
