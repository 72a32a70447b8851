// The CSV format of table files: comma-separated fields, "\"" as the
// quote character, records ended by CR LF, LF or CR. Reading is lenient,
// as files written by Excel and by hand need; writing always gives the
// same strict form, which reads back to the same table.
#ifndef TABRIN_TABLE_CSV_FORMAT_H_
#define TABRIN_TABLE_CSV_FORMAT_H_

#include <string>

#include "files/byte_sink.h"
#include "files/status.h"
#include "table/loaded_records.h"
#include "table/table.h"

namespace tabrin {

// Splits UTF-8 text into the title row and the data rows.
//
// Reading rules: a field that starts with "\"" is quoted; inside it "\"\""
// is one quote and ",", CR and LF are text (a CR LF stays CR LF); text after
// its closing quote up to the next "," or line end is kept as it stands; a
// quoted field still open at the end of the text ends there. Elsewhere a
// quote is an ordinary character and nothing is trimmed. Outside quotes a
// record ends at CR LF, LF or CR; an empty line is a row with no cells; the
// line end at the very end of the text adds no row.
//
// The text is taken over and rearranged in place: the data rows point into
// it, and table->data keeps it alive. Empty text holds no record and gives
// an empty table. Fails with FailureCause::kRowTooLarge, the table empty,
// when a row has 4 GiB or more.
Status parse_csv(LoadedText text, Table* table);
Status parse_csv(std::string text, Table* table);

// Writes the title row and then every data row, each ended by CR LF.
// A field holding ",", "\"", CR or LF is quoted, its quotes doubled; line
// ends inside cells are written as held. A row of one empty cell is written
// as "\"\"", a row with no cells as an empty line. Stops as soon as the
// sink refuses bytes, and fails with the sink's status.
Status format_csv(const Row& header, const RowList& data, ByteSink& sink);

}  // namespace tabrin

#endif  // TABRIN_TABLE_CSV_FORMAT_H_
