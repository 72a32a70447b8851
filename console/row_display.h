// Showing a row: one numbered line per cell, "title = value", with up to
// two search keywords marked in green inside the values.
#ifndef TABRIN_CONSOLE_ROW_DISPLAY_H_
#define TABRIN_CONSOLE_ROW_DISPLAY_H_

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "table/row.h"
#include "text/unicode_text.h"

namespace tabrin {

// Where the colour codes go that mark the keywords in a value: byte
// offsets of the value, in the order the codes are written (several may
// stand at one offset).
class KeywordMarks {
 public:
  struct Code {
    size_t at;
    std::string_view code;
  };
  void add(size_t at, std::string_view code) { codes_[count_++] = {at, code}; }
  const Code* begin() const { return codes_; }
  const Code* end() const { return codes_ + count_; }

 private:
  Code codes_[4];  // GREEN and RESET for each of two keywords
  size_t count_ = 0;
};

// The marks of colorize_text.
KeywordMarks mark_keywords(std::string_view value,
                           const KeywordMatcher& keyword1,
                           const KeywordMatcher& keyword2);

// The value as shown (`text_color`): the first case-insensitive occurrence
// of keyword1 wrapped in GREEN and RESET, then that of keyword2 in the text
// so marked. The marked characters keep their own case. Keyword2 counts
// only where it is made of the value's own characters: an occurrence that
// the mark of keyword1 cuts in two is passed over, and so are the colour
// codes themselves. Positions are found in the lower-cased value and
// mapped back to whole characters, which matters for U+0130, whose
// lower-case form is two characters. Empty keywords mark nothing.
std::string colorize_text(std::string_view value,
                          const KeywordMatcher& keyword1,
                          const KeywordMatcher& keyword2);

// Prints "n. title = value" for every cell of the row (not every title),
// each value as colorize_text marks it. Cells beyond the last title are
// shown with an empty title. Titles and the value's own text are written
// inert: on a terminal their control characters are shown, and the colour
// codes stay codes.
void show_row(Console& console, const Row& header, RowView row,
              const KeywordMatcher& keyword1, const KeywordMatcher& keyword2);

// Shows many rows under the same titles, as show_row shows each, for the
// listing of every result: each title's "n. title = " is made once, and
// the lines are put together in a large buffer of its own that goes to the
// console in large pieces. Everything shown while the lister is in use
// goes through it, so that the order stays; finish() hands on the rest.
// On a terminal, where titles and values are shown inert, each row goes
// through show_row instead.
class RowLister {
 public:
  RowLister(Console& console, const Row& header, const KeywordMatcher& keyword1,
            const KeywordMatcher& keyword2);
  // A lister that keeps what it is shown, as it would go to a console that
  // is no terminal, until its owner writes kept() and clears it.
  RowLister(const Row& header, const KeywordMatcher& keyword1,
            const KeywordMatcher& keyword2);
  RowLister(const RowLister&) = delete;
  RowLister& operator=(const RowLister&) = delete;
  ~RowLister() { finish(); }

  void show(RowView row);
  // A row given as its record in written form without quotes: its cells
  // are the text between its commas. The bytes from the record up to
  // `readable_end` may be read (cells are copied a block at a time).
  void show_record(std::string_view record, const char* readable_end);
  // Text of its own, such as a separator.
  void text(std::string_view text) { append(text); }
  void finish();

  std::string_view kept() const { return {buffer_.get(), used_}; }
  void clear_kept() { used_ = 0; }

 private:
  static constexpr size_t BUFFER_BYTES = 1 << 18;
  // What a copy of up to COPY_BLOCK bytes may write past its end.
  static constexpr size_t COPY_BLOCK = 32;

  RowLister(Console* console, const Row& header, const KeywordMatcher& keyword1,
            const KeywordMatcher& keyword2);
  // Room for `bytes` more in the buffer: false where they go to the
  // console on their own.
  bool make_room(size_t bytes);
  void append(std::string_view bytes);
  void show_cell(size_t i, std::string_view value);
  bool show_plain_record(std::string_view record, const char* readable_end);

  Console* const console_;  // none where the lister keeps what it shows
  const Row& header_;
  const bool is_plain_;  // output as stored: not to a terminal
  const KeywordMatcher& keyword1_;
  const KeywordMatcher& keyword2_;
  bool has_keyword_;
  // "n. title = " of each title, back to back, with room to read past the
  // last one a block at a time.
  std::string prefixes_;
  std::vector<size_t> prefix_ends_;
  std::unique_ptr<char[]> buffer_;  // COPY_BLOCK more than its capacity
  size_t capacity_ = BUFFER_BYTES;
  size_t used_ = 0;
};

// Shows `parts` parts of a listing in order, each through
// show_part(lister, part). To a pipe or a file, where a long listing is
// mostly the work of putting its lines together, a second thread puts
// together every other part while this one writes; the output is the
// same. show_part must only read what it shows while the listing lasts.
void list_in_parts(
    Console& console, const Row& header, const KeywordMatcher& keyword1,
    const KeywordMatcher& keyword2, size_t parts,
    const std::function<void(RowLister& lister, size_t part)>& show_part);

// Prints the titles numbered from 1, one line each: the number, then
// `between`, then the title (inert); then an empty line.
void show_titles(Console& console, const Row& header, std::string_view between);

}  // namespace tabrin

#endif  // TABRIN_CONSOLE_ROW_DISPLAY_H_
