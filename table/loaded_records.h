// The data records of a loaded file, kept as the file's own text.
//
// A table of a million rows is mostly its text, so the text stays as it was
// read and nothing is kept per row: only where every 64th record starts.
// A row's cells are split out of its record when the row is used (shown,
// searched, saved, compared), which takes about as long as reading the
// record from memory once. The text is never changed; a row that the user
// changes gets cells of its own (see RowList in table/table.h).
//
// The record rules are those of parse_csv (table/csv_format.h).
#ifndef TABRIN_TABLE_LOADED_RECORDS_H_
#define TABRIN_TABLE_LOADED_RECORDS_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "files/file_system.h"
#include "table/row.h"

namespace tabrin {

// Where one record lies in the text: its fields are [begin, content_end),
// its line end (if any) [content_end, next).
struct RecordSpan {
  size_t begin = 0;
  size_t content_end = 0;
  size_t next = 0;
  // True when a quote character stands anywhere in the record. A record
  // without one is its own written form: its cells are the text between
  // its commas, none of which needs quotes.
  bool has_quote = false;
};

// The record that starts at text[begin], begin < text.size().
RecordSpan scan_record(std::string_view text, size_t begin);

// Splits a record into cells: their bytes back to back at `cells` (room
// for span.next - span.begin bytes, the most they can take) and the end of
// each in *ends. Returns the number of cell bytes, which the ends hold
// exactly only when it is at most Row::MAX_TEXT_BYTES.
size_t split_record(std::string_view text, const RecordSpan& span, char* cells,
                    std::vector<uint32_t>* ends);

// Calls take(cell, piece) for each cell of the record, in order: the
// cell's bytes as one or more pieces of `text`, at least one (perhaps
// empty), nothing copied. A quoted cell comes in pieces between its
// doubled quotes, each ending in one quote of the pair. The rules are
// those of split_record.
template <typename Take>
void for_each_record_piece(std::string_view text, const RecordSpan& span,
                           Take take) {
  const std::string_view content = text.substr(0, span.content_end);
  size_t at = span.begin;
  if (at == content.size()) {
    return;  // a record with no cells
  }
  for (size_t cell = 0;; ++cell) {
    if (at < content.size() && content[at] == '"') {
      ++at;
      while (true) {
        const size_t quote = content.find('"', at);
        if (quote == std::string_view::npos) {  // open to the end
          take(cell, content.substr(at));
          at = content.size();
          break;
        }
        const bool doubled =
            quote + 1 < content.size() && content[quote + 1] == '"';
        take(cell, content.substr(at, quote + (doubled ? 1 : 0) - at));
        at = quote + (doubled ? 2 : 1);
        if (!doubled) {
          break;
        }
      }
    }
    // Up to the next comma: an unquoted cell, or what follows a quoted
    // cell's closing quote.
    const size_t comma = std::min(content.find(',', at), content.size());
    take(cell, content.substr(at, comma - at));
    if (comma == content.size()) {
      return;
    }
    at = comma + 1;
  }
}

// Appends the record as it is written (without its line end): fields
// joined by ","; a field holding ",", "\"", CR or LF enclosed in quotes
// with its quotes doubled; a row of one empty cell as "\"\"".
void append_written_record(RowView row, std::string* out);

// Records one after another from a place in a text that may or may not
// start one, as if one started there.
struct RecordRun {
  size_t begin = 0;                    // the first record's start
  size_t end = 0;                      // just after the last record found
  std::vector<uint32_t> lengths;       // of each record, its line end in
  std::vector<uint64_t> written_bits;  // a bit a record: in written form
};

// Records found while a text is still being read, by the thread that reads
// its bytes, while they are in its cache: a run through the part
// [begin, end) of the text, from `begin` or from just after the first
// line end at or after it. A record is taken only once a byte after it is
// there (or the text ends with it), so it is the record the whole text
// has there. The run stops at the first record that it leaves to the
// index: one of 4 GiB or more, or too large for a row, or any beyond one
// record in 16 bytes of the part on average (4096 records at least), so
// that a text of nothing but line ends does not take four times its size
// in lengths; or a record whose end is still not there 1 MiB on, so that
// it is not scanned again and again as the bytes come.
class RecordsAhead {
 public:
  enum class From { kHere, kAfterLineEnd };
  RecordsAhead(size_t text_size, size_t begin, size_t end, From from);

  // Takes the records that end before `readable` (or at the text's end):
  // text[begin, readable) is there.
  void scan_to(const char* text, size_t readable);

  // The run, where it has begun.
  const RecordRun* run() const { return has_begun_ ? &run_ : nullptr; }
  RecordRun take_run() { return std::move(run_); }

 private:
  const size_t text_size_;
  size_t line_end_from_;  // where the line end is looked for next
  bool has_begun_;
  bool has_stopped_ = false;
  size_t most_records_;
  RecordRun run_;
};

// What a read of a whole text in parts found ahead of its index: records
// from the text's first byte, and where a second part was read, records
// from a line end in it.
struct TextAhead {
  std::unique_ptr<RecordsAhead> first;
  std::unique_ptr<RecordsAhead> second;
};

// A loaded file's text and the memory it lies in: a string, or bytes read
// straight into memory allocated for them and never set to anything
// before (so that the file's bytes are the first thing written there);
// with the records its reading found, for its index.
class LoadedText {
 public:
  LoadedText() = default;
  explicit LoadedText(std::string text) : string_(std::move(text)) {}
  LoadedText(LargeBuffer bytes, size_t size, TextAhead ahead = {})
      : bytes_(std::move(bytes)), size_(size), ahead_(std::move(ahead)) {}

  std::string_view view() const {
    return bytes_ ? std::string_view(bytes_.get(), size_)
                  : std::string_view(string_);
  }
  // Once the index has used them, the records found ahead go.
  TextAhead take_ahead() { return std::move(ahead_); }

 private:
  std::string string_;
  LargeBuffer bytes_;
  size_t size_ = 0;
  TextAhead ahead_;
};

class LoadedRecords {
 public:
  // The records of text[begin, text.size()); null when a record's cells
  // hold more than Row::MAX_TEXT_BYTES (a row's cell offsets are 32-bit).
  // The records its reading found ahead are taken where the index meets
  // them; else a large text is indexed on two processors where there are
  // two.
  static std::shared_ptr<const LoadedRecords> index(LoadedText text,
                                                    size_t begin);
  // The same, with a second thread that indexes from `second_from` on as
  // if a record started there, while this one indexes from `begin`; the
  // index is the one a single reading from `begin` gives, wherever
  // `second_from` is. (index() picks it; the fuzzer tries every place.)
  static std::shared_ptr<const LoadedRecords> index_in_two(LoadedText text,
                                                           size_t begin,
                                                           size_t second_from);

  uint64_t count() const { return count_; }
  std::string_view text() const { return text_.view(); }
  // Where record `id` starts, found from the nearest record before it
  // whose start is kept.
  size_t start_of(uint64_t id) const;

  // Records are in blocks of BLOCK_RECORDS from record 0 on.
  static constexpr uint64_t BLOCK_RECORDS = 64;
  // True when every record of block `block` is in written form, line end
  // CR LF included: then its text is the block as a save writes it.
  bool is_written_block(uint64_t block) const {
    return (written_blocks_[block / 64] >> (block % 64) & 1) != 0;
  }
  // The text of block `block`, from its first record's start to the end of
  // its last record.
  std::string_view block_text(uint64_t block) const;

 private:
  class Indexer;

  LoadedRecords() = default;

  LoadedText text_;
  uint64_t count_ = 0;
  std::vector<size_t> starts_;  // of each block's first record, and the end
  std::vector<uint64_t> written_blocks_;  // a bit a block
};

// Splits loaded records into rows one at a time, in memory of its own that
// each record reuses: it hands out views, never rows to keep. Reading
// records in ascending order costs one pass over their text.
class RecordReader {
 public:
  explicit RecordReader(const LoadedRecords* records) : records_(records) {}

  // The span of record `id` (< count()).
  const RecordSpan& span(uint64_t id);
  // The cells of record `id` (< count()), valid until the next call or
  // until the reader goes.
  RowView view(uint64_t id);

 private:
  const LoadedRecords* records_;
  uint64_t id_ = UINT64_MAX;  // the record span_ holds
  RecordSpan span_;
  uint64_t view_id_ = UINT64_MAX;  // the record view_ shows
  RowView view_;
  std::unique_ptr<char[]> cells_;
  size_t cells_room_ = 0;
  std::vector<uint32_t> ends_;
};

}  // namespace tabrin

#endif  // TABRIN_TABLE_LOADED_RECORDS_H_
