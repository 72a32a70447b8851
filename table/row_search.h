// Finding the rows that hold one or two keywords: the matching of the
// search screen. Loaded rows are read where they lie in the file's text,
// many rows at once, and a large table is searched on two processors.
#ifndef TABRIN_TABLE_ROW_SEARCH_H_
#define TABRIN_TABLE_ROW_SEARCH_H_

#include <cstdint>

#include "table/table.h"
#include "text/unicode_text.h"

namespace tabrin {

// The ids of the rows of `data` that match, in order: op 1 needs keyword1
// and (when not empty) keyword2, op 2 either; any other op matches
// nothing. Each row is tested as its cells joined by single spaces
// (`row_str`), ignoring case, so a keyword with a space may span two
// cells.
RowIdRuns find_matches(const RowList& data, const KeywordMatcher& keyword1,
                       const KeywordMatcher& keyword2, int64_t op);

}  // namespace tabrin

#endif  // TABRIN_TABLE_ROW_SEARCH_H_
