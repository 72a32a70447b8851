// Reading a UTF-8 table file whole, straight into the memory its text
// keeps for the rest of the run: each byte is read once, into its final
// place, checked as UTF-8, hashed and its records found while it is still
// in the processor's cache, and nothing else is copied. A large file is
// read in two parts at once, on two processors where there are two; the
// result is the same as one reading from the first byte to the last.
#ifndef TABRIN_TABLE_WHOLE_TEXT_H_
#define TABRIN_TABLE_WHOLE_TEXT_H_

#include <cstddef>
#include <cstdint>

#include "files/file_system.h"
#include "files/status.h"
#include "table/loaded_records.h"
#include "table/progress.h"

namespace tabrin {

enum class WholeTextEnd {
  kRead,         // *text holds the whole file, well-formed UTF-8
  kUndecodable,  // *bad_byte_pos is the first byte of no well-formed UTF-8
  kFailed,       // a read failed: *failed says why
  kNotWhole,     // the file cannot be read so, or its size changed while
                 // it was read: read it piece by piece instead
};

// Reads `file` whole as UTF-8, telling `progress` (may be null) how far it
// is. On kRead the file is recorded as read (TableFile::end_whole_read),
// and *text holds the records found ahead for its index.
// A file that is not UTF-8 is read only a little beyond its first bad
// byte. *bad_byte_pos is what a Utf8Checker fed the whole file says.
WholeTextEnd read_whole_utf8(TableFile& file, LoadedText* text,
                             size_t* bad_byte_pos, Status* failed,
                             ProgressTask* progress);

// The same for a file whose begin_whole_read gave `file_size`, a second
// thread reading from byte `second_from` on (none when it is 0 or
// file_size or more). read_whole_utf8 chooses where; the fuzzer tries
// every place.
WholeTextEnd read_whole_utf8_from(TableFile& file, uint64_t file_size,
                                  uint64_t second_from, LoadedText* text,
                                  size_t* bad_byte_pos, Status* failed,
                                  ProgressTask* progress);

}  // namespace tabrin

#endif  // TABRIN_TABLE_WHOLE_TEXT_H_
