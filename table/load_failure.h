// Why a table could not be loaded from its file, as facts: the program
// words the message, naming the file in the form its output needs. A file
// that is text in none of the encodings is told apart by where the reading
// that got furthest stopped, and by what its first bytes show it to be.
#ifndef TABRIN_TABLE_LOAD_FAILURE_H_
#define TABRIN_TABLE_LOAD_FAILURE_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "files/status.h"

namespace tabrin {

// The encodings a load tries, in the order it tries them.
enum class TextEncoding { kUtf8, kShiftJis, kCp932 };

// What a file's first bytes show it to be, when that is something else
// than text.
enum class FileSignature {
  kNone,
  kZip,        // a ZIP container: an .xlsx or .ods workbook, among others
  kUtf16,      // a UTF-16 byte-order mark
  kOldOffice,  // an OLE compound file: an .xls workbook, among others
  kPdf,
  kPng,
  kJpeg,
  kGif,
  kBmp,
  kTiff,
  kWebp,
  kHeif,  // HEIC and AVIF photos
};

// How many first bytes file_signature needs to tell them all apart.
inline constexpr size_t SIGNATURE_BYTES = 12;

// What `first_bytes`, the start of a file, show it to be. Fewer bytes than
// SIGNATURE_BYTES are the whole file.
FileSignature file_signature(std::string_view first_bytes);

struct LoadFailure {
  enum class Kind {
    kCannotRead,   // the file cannot be read, or holds no table: `reason`
    kNoTitle,      // the file is empty
    kUndecodable,  // text in none of the encodings
  };
  Kind kind = Kind::kCannotRead;
  Failure reason;  // kCannotRead: why
  // kUndecodable: the reading that got furthest, and where it stopped.
  TextEncoding encoding = TextEncoding::kUtf8;
  uint64_t line = 0;         // counted from 1, as an editor counts lines
  uint64_t byte_number = 0;  // counted from 1, from the file's first byte
  FileSignature signature = FileSignature::kNone;

  static LoadFailure cannot_read(Failure reason) {
    LoadFailure failure;
    failure.reason = std::move(reason);
    return failure;
  }
  static LoadFailure no_title() {
    LoadFailure failure;
    failure.kind = Kind::kNoTitle;
    return failure;
  }
  static LoadFailure undecodable(TextEncoding encoding, uint64_t line,
                                 uint64_t byte_number,
                                 FileSignature signature) {
    LoadFailure failure;
    failure.kind = Kind::kUndecodable;
    failure.encoding = encoding;
    failure.line = line;
    failure.byte_number = byte_number;
    failure.signature = signature;
    return failure;
  }

  bool operator==(const LoadFailure&) const = default;
};

// Counts the line ends of bytes given piece by piece, as an editor counts
// them: LF, CR LF and a CR on its own each end a line. A CR LF cut
// between two pieces is one line end.
class LineEndCounter {
 public:
  void feed(std::string_view piece);
  // The line ends in all that was fed, the given byte that follows it
  // being no LF: a CR at the very end counts.
  uint64_t line_ends_before_other_byte() const {
    return line_ends_ + (after_cr_ ? 1 : 0);
  }

 private:
  uint64_t line_ends_ = 0;
  bool after_cr_ = false;  // the last byte fed is a CR not yet counted
};

}  // namespace tabrin

#endif  // TABRIN_TABLE_LOAD_FAILURE_H_
