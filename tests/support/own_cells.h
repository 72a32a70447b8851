// Rows of a loaded table held again as rows with cells of their own: what
// is done on loaded rows, which stay in the file's text, must give what
// the same done on these gives.
#ifndef TABRIN_TESTS_SUPPORT_OWN_CELLS_H_
#define TABRIN_TESTS_SUPPORT_OWN_CELLS_H_

#include "table/table.h"

namespace tabrin {

inline RowList with_own_cells(const RowList& rows) {
  RowList own_cells;
  for (const RowView row : rows) {
    own_cells.push_back(Row(row));
  }
  return own_cells;
}

}  // namespace tabrin

#endif  // TABRIN_TESTS_SUPPORT_OWN_CELLS_H_
