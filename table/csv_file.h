// Loading the table from its CSV file and saving it back.
//
// Files are read as UTF-8; a file that is not valid UTF-8 is read again
// from its first byte as Shift_JIS, and one that is neither as Windows code
// page 932 (what Excel writes on a Japanese PC). Saving always writes UTF-8
// with CR LF, replacing the whole file safely.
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

ReadResult read_csv(FileSystem& fs, const std::string& file_path);
ReadResult read_csv_shift_jis(FileSystem& fs, const std::string& file_path);
ReadResult read_csv_cp932(FileSystem& fs, const std::string& file_path);

// UTF-8 first, then Shift_JIS, then code page 932. A file is read again for
// each, and what an earlier read gave is dropped. The bad byte offset of a
// file that none can read is the one code page 932 reports.
ReadResult load_table(FileSystem& fs, const std::string& file_path);

// Replaces the file's content with the table as UTF-8 CSV. On failure the
// file keeps its old content and *err holds the reason.
bool write_csv(FileSystem& fs, const std::string& file_path, const Row& header,
               const RowList& data, std::string* err);

}  // namespace tabrin

#endif  // TABRIN_TABLE_CSV_FILE_H_
