// The add screen: new rows typed one value per title, appended to the
// table.
#ifndef TABRIN_SCREENS_ADD_SCREEN_H_
#define TABRIN_SCREENS_ADD_SCREEN_H_

#include "console/console.h"
#include "table/table.h"

namespace tabrin {

// Appends one or more rows to `data`; every row begun is appended, except
// one too large for a row or that memory runs out for, which is refused
// with a message and ends the screen. A row whose values were all ended
// is appended also when input ends at the question that follows them.
// Does not write the file: the caller saves when it returns.
ScreenEnd add_data(Console& console, const Row& header, RowList& data);

}  // namespace tabrin

#endif  // TABRIN_SCREENS_ADD_SCREEN_H_
