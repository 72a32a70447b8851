// The search screen: find rows by one or two keywords, step through them,
// change or delete them.
#ifndef TABRIN_SCREENS_SEARCH_SCREEN_H_
#define TABRIN_SCREENS_SEARCH_SCREEN_H_

#include "console/console.h"
#include "table/table.h"

namespace tabrin {

// Repeats search cycles until the user leaves. Changes rows of `data` in
// place and removes rows from it; never writes the file. The rows are
// found by find_matches (table/row_search.h).
ScreenEnd search_and_modify(Console& console, const Row& header, RowList& data);

// Removes the first row of `data` equal to `row` (the same cells in the
// same order), which may be an earlier copy of it. `row` may be a view of
// a row of `data`: it is compared, never copied.
void delete_first_equal_row(RowList& data, RowView row);

}  // namespace tabrin

#endif  // TABRIN_SCREENS_SEARCH_SCREEN_H_
