// Showing a row: one numbered line per cell, "title = value", with up to
// two search keywords marked in green inside the values.
#ifndef TABRIN_CONSOLE_ROW_DISPLAY_H_
#define TABRIN_CONSOLE_ROW_DISPLAY_H_

#include <string>
#include <string_view>

#include "console/console.h"
#include "table/row.h"

namespace tabrin {

// Wraps the first case-insensitive occurrence of `keyword` in `text` in
// GREEN and RESET; returns `text` unchanged when there is none. The marked
// characters keep their own case. Positions are found in the lower-cased
// text and mapped back to whole characters of `text`, which matters only
// for U+0130, whose lower-case form is two characters.
std::string colorize_text(std::string_view text, std::string_view keyword);

// The value as shown: marked for keyword1, then for keyword2 in that
// marked text. Keyword2 is marked at its first occurrence made only of
// the value's own characters: one that the first mark cuts in two, or
// that runs into the colour codes, does not count. Empty keywords mark
// nothing.
std::string mark_keywords(std::string_view value, std::string_view keyword1,
                          std::string_view keyword2);

// Prints "n. title = value" for every cell of the row (not every title).
// Cells beyond the last title are shown with an empty title.
void show_row(Console& console, const Row& header, const Row& row,
              std::string_view keyword1, std::string_view keyword2);

}  // namespace tabrin

#endif  // TABRIN_CONSOLE_ROW_DISPLAY_H_
