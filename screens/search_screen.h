// The search screen: find rows by one or two keywords, step through them,
// change or delete them.
#ifndef TABRIN_SCREENS_SEARCH_SCREEN_H_
#define TABRIN_SCREENS_SEARCH_SCREEN_H_

#include <cstdint>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "table/table.h"
#include "text/unicode_text.h"

namespace tabrin {

// Repeats search cycles until the user leaves. Changes rows of `data` in
// place and removes rows from it; never writes the file.
ScreenEnd search_and_modify(Console& console, const Row& header, RowList& data);

// The ids of the rows of `data` that match, in order: op 1 needs keyword1
// and (when not empty) keyword2, op 2 either; any other op matches
// nothing. Each row is tested as its cells joined by single spaces,
// ignoring case.
RowIdRuns find_matches(const RowList& data, const KeywordMatcher& keyword1,
                       const KeywordMatcher& keyword2, int64_t op);

// Removes the first row of `data` equal to `row` (the same cells in the
// same order), which may be an earlier copy of it.
void delete_first_equal_row(RowList& data, const Row& row);

}  // namespace tabrin

#endif  // TABRIN_SCREENS_SEARCH_SCREEN_H_
