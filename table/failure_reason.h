// Why a file could not be read or saved, in the words the user reads: the
// cause in Japanese for the common ones, then the system's own text in
// parentheses, as in "ディスクの空き容量が足りません（No space left on
// device）". Each platform sorts its error codes into these causes.
#ifndef TABRIN_TABLE_FAILURE_REASON_H_
#define TABRIN_TABLE_FAILURE_REASON_H_

#include <string>
#include <string_view>

namespace tabrin {

enum class FailureCause {
  kOther,  // only the system's text is shown
  kPermission,
  kDiskFull,
  kQuota,
  kReadOnlyFileSystem,
  kNameTooLong,
  kInUse,
  kIoError,
  kOutOfMemory,
  kFileTooLarge,
  kNotFound,
  kNotRegularFile,
  kLinkInPlace,  // a symbolic link now stands where the file was
  kInterrupted,
  kNotSupported,  // by the file system
  kNoHome,        // the user's home folder cannot be found
};

// The reason as shown: the cause in Japanese and the system's text after
// it in full-width parentheses; the system's text alone for kOther.
std::string describe_failure(FailureCause cause, std::string_view system_text);

// The reason given when memory runs out while a save builds the file's
// content or an edit its data: `what` is the exception's text.
std::string out_of_memory_reason(std::string_view what);

}  // namespace tabrin

#endif  // TABRIN_TABLE_FAILURE_REASON_H_
