// Loading the table from its CSV file and saving it back.
//
// Files are read as UTF-8; a file that is not valid UTF-8 is read again
// from its first byte as Shift_JIS, and one that is neither as Windows code
// page 932 (what Excel writes on a Japanese PC). Every read is of the one
// file opened for the load. Saving always writes UTF-8 with CR LF,
// replacing the whole file safely.
#ifndef TABRIN_TABLE_CSV_FILE_H_
#define TABRIN_TABLE_CSV_FILE_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "files/file_system.h"
#include "files/status.h"
#include "table/load_failure.h"
#include "table/progress.h"
#include "table/table.h"

namespace tabrin {

// What reading a file as one encoding found. That the file is not text in
// the encoding is an answer, not a failure: the load then tries the next.
struct DecodedTable {
  bool is_decoded = false;  // every byte of the file is text in the encoding
  size_t bad_byte_pos = 0;  // if not, the first byte that is not
  Table table;              // if so, what the text holds
};

// Read the opened file as UTF-8, as Shift_JIS, or as code page 932 into
// *read. Return false when the file cannot be read or holds no table, with
// why in *failure (kCannotRead or kNoTitle). The bytes read are counted on
// `progress`, where there is one.
bool read_csv(TableFile& file, DecodedTable* read, LoadFailure* failure,
              ProgressTask* progress = nullptr);
bool read_csv_shift_jis(TableFile& file, DecodedTable* read,
                        LoadFailure* failure, ProgressTask* progress = nullptr);
bool read_csv_cp932(TableFile& file, DecodedTable* read, LoadFailure* failure,
                    ProgressTask* progress = nullptr);

// UTF-8 first, then Shift_JIS, then code page 932; the file is read again
// from its first byte for each. Returns false when none gives a table, with
// why in *failure. For a file that none can read (kUndecodable) the file is
// read once more, up to where the reading that got furthest stopped (the
// earlier on a tie), to count the lines before it and to see what its
// first bytes show. A long load shows its progress on `progress`, where
// there is one.
bool load_table(TableFile& file, Table* table, LoadFailure* failure,
                ProgressMeter* progress = nullptr);

// Replaces the file's content with the table as UTF-8 CSV, unless another
// program changed the file in a way `over` does not allow writing over
// (see TableFile::replace_content). A long save shows its progress on
// `progress`, where there is one.
SaveOutcome write_csv(TableFile& file, const Row& header, const RowList& data,
                      OverChange over, ProgressMeter* progress = nullptr);

// Writes the table, byte for byte as write_csv would save it, to a new
// recovery file of `file` (TableFile::write_recovery), never to the file
// itself. On success *recovery_path is where it is; on failure *attempts
// (unless null) says each place tried and why it failed there.
Status write_recovery_csv(TableFile& file, const Row& header,
                          const RowList& data, std::string* recovery_path,
                          RecoveryReport* report);

}  // namespace tabrin

#endif  // TABRIN_TABLE_CSV_FILE_H_
