// Showing a row: one numbered line per cell, "title = value", with up to
// two search keywords marked in green inside the values.
#ifndef TABRIN_CONSOLE_ROW_DISPLAY_H_
#define TABRIN_CONSOLE_ROW_DISPLAY_H_

#include <string>
#include <string_view>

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
void show_row(Console& console, const Row& header, const Row& row,
              const KeywordMatcher& keyword1, const KeywordMatcher& keyword2);

// Prints the titles numbered from 1, one line each: the number, then
// `between`, then the title (inert); then an empty line.
void show_titles(Console& console, const Row& header, std::string_view between);

}  // namespace tabrin

#endif  // TABRIN_CONSOLE_ROW_DISPLAY_H_
