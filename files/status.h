// Why a file could not be opened, read or saved, or a text holds no table,
// as data: a cause from one vocabulary, and the system's own words for it
// (strerror, FormatMessage). Nothing here is worded for the user: the
// program makes the message from these where it prints it. Each platform
// sorts its error codes into the causes.
//
// Status is what an operation that can fail returns, in the manner of
// leveldb's Status: success, or the Failure.
#ifndef TABRIN_FILES_STATUS_H_
#define TABRIN_FILES_STATUS_H_

#include <cassert>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace tabrin {

enum class FailureCause {
  kOther,  // only the system's text says what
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
  kNotSupported,          // by the file system
  kNoHome,                // the user's home folder cannot be found
  kReplacedWhileOpening,  // another file took the name as it was opened
  kRowTooLarge,           // a row holds 4 GiB or more
  kNoBackup,     // a save needed a backup and no folder took one: the system
                 // text is empty, and the outcome says where it tried
  kExists,       // the name is taken
  kCrossDevice,  // a rename would move the file to another device
  kOldUnderBackupName,  // a replace stopped part-way, the old file left
                        // under the backup name and nothing at its own
  kNotKept,  // the file system keeps no such attribute (an owner on FAT, an
             // ACL where there are none): the rest was given, and this is
             // no failure
};

struct Failure {
  FailureCause cause = FailureCause::kOther;
  std::string system_text;  // empty where the system said nothing

  bool operator==(const Failure&) const = default;
};

// Memory ran out; `what` is the exception's text.
inline Failure out_of_memory(std::string_view what) {
  return {FailureCause::kOutOfMemory, std::string(what)};
}

class Status {
 public:
  Status() = default;  // success
  // A failure is a status: functions return the one they were given.
  Status(Failure failure) : failure_(std::move(failure)) {}
  Status(FailureCause cause) : failure_(Failure{cause, ""}) {}

  bool ok() const { return !failure_.has_value(); }
  // Why it failed; only for a status that is not ok.
  const Failure& failure() const {
    assert(failure_.has_value());
    return *failure_;
  }

  bool operator==(const Status&) const = default;

 private:
  std::optional<Failure> failure_;
};

}  // namespace tabrin

#endif  // TABRIN_FILES_STATUS_H_
