// The dialog that changes cells of the row shown on the search screen.
#ifndef TABRIN_SCREENS_MODIFY_DIALOG_H_
#define TABRIN_SCREENS_MODIFY_DIALOG_H_

#include <cstddef>

#include "console/console.h"
#include "table/row.h"
#include "table/table.h"

namespace tabrin {

// What the search screen shows once the dialog ends: the next result, or
// after the last one a new search. The way back to the main menu that the
// dialog names goes through it.
enum class ComesNext { kNextResult, kNewSearch };

// Asks for item numbers (1..koumokusuu) until an empty answer, and stores
// a new value of one or more lines in each chosen cell of row `id` of
// `data` at once. A row shorter than the chosen item gets empty cells up
// to it. A value cut short because input was lost (Console::input_lost)
// is not stored.
ScreenEnd modify_fields(Console& console, const Row& header, RowList& data,
                        RowId id, size_t koumokusuu, ComesNext comes_next);

}  // namespace tabrin

#endif  // TABRIN_SCREENS_MODIFY_DIALOG_H_
