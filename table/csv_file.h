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

#include "table/file_system.h"
#include "table/table.h"

namespace tabrin {

enum class ReadStatus {
  kOk,
  kNotThisEncoding,  // bad_byte_offset tells the first byte that failed
  kNoTitleRow,       // an empty file
  kRowTooLarge,      // a row of 4 GiB or more
  kReadFailed,       // error holds the system's reason
};

struct ReadResult {
  ReadStatus status = ReadStatus::kOk;
  Table table;
  size_t bad_byte_offset = 0;
  std::string error;
};

ReadResult read_csv(TableFile& file);
ReadResult read_csv_shift_jis(TableFile& file);
ReadResult read_csv_cp932(TableFile& file);

// UTF-8 first, then Shift_JIS, then code page 932. The file is read again
// from its first byte for each, and what an earlier read gave is dropped.
// The bad byte offset of a file that none can read is the one code page 932
// reports.
ReadResult load_table(TableFile& file);

// Replaces the file's content with the table as UTF-8 CSV. On failure
// returns false with the reason in *err; *backup_path is empty when the
// file is as it was, else the file may be damaged and *backup_path names
// the backup of its old content.
bool write_csv(TableFile& file, const Row& header, const RowList& data,
               std::string* backup_path, std::string* err);

}  // namespace tabrin

#endif  // TABRIN_TABLE_CSV_FILE_H_
