/*
 * Turns a Failure into the reason shown to the user. japanese_cause picks one of the app_texts
 * cause sentences for the failure's cause. describe_failure then puts the system's text after that
 * sentence in full-width parentheses, or returns the system text by itself when the cause has no
 * sentence of its own here.
 */
#include "app/failure_text.h"

#include <string_view>

#include "app/app_texts.h"

namespace tabrin {

namespace {

// An empty view means "no sentence of its own". describe_failure reads empty in just that way and
// falls back to the system text.
std::string_view japanese_cause(FailureCause cause) {
  switch (cause) {
    case FailureCause::kOther:
    case FailureCause::kExists:
    case FailureCause::kCrossDevice:
    case FailureCause::kOldUnderBackupName:
    case FailureCause::kNotKept:
      break;
    case FailureCause::kPermission:
      return texts::CAUSE_PERMISSION;
    case FailureCause::kDiskFull:
      return texts::CAUSE_DISK_FULL;
    case FailureCause::kQuota:
      return texts::CAUSE_QUOTA;
    case FailureCause::kReadOnlyFileSystem:
      return texts::CAUSE_READ_ONLY_FILE_SYSTEM;
    case FailureCause::kNameTooLong:
      return texts::CAUSE_NAME_TOO_LONG;
    case FailureCause::kInUse:
      return texts::CAUSE_IN_USE;
    case FailureCause::kIoError:
      return texts::CAUSE_IO_ERROR;
    case FailureCause::kOutOfMemory:
      return texts::CAUSE_OUT_OF_MEMORY;
    case FailureCause::kFileTooLarge:
      return texts::CAUSE_FILE_TOO_LARGE;
    case FailureCause::kNotFound:
      return texts::CAUSE_NOT_FOUND;
    case FailureCause::kNotRegularFile:
      return texts::CAUSE_NOT_REGULAR_FILE;
    case FailureCause::kLinkInPlace:
      return texts::CAUSE_LINK_IN_PLACE;
    case FailureCause::kInterrupted:
      return texts::CAUSE_INTERRUPTED;
    case FailureCause::kNotSupported:
      return texts::CAUSE_NOT_SUPPORTED;
    case FailureCause::kNoHome:
      return texts::CAUSE_NO_HOME;
    case FailureCause::kReplacedWhileOpening:
      return texts::CAUSE_REPLACED_WHILE_OPENING;
    case FailureCause::kRowTooLarge:
      return texts::CAUSE_ROW_TOO_LARGE;
    case FailureCause::kNoBackup:
      return texts::CAUSE_NO_BACKUP;
  }
  // Reached by the causes that break out of the switch, and by any value that no case lists.
  return "";
}

}  // namespace

std::string describe_failure(const Failure& failure) {
  const std::string_view japanese = japanese_cause(failure.cause);
  // Here the system text is returned as it stands, so an empty system_text gives an empty reason.
  if (japanese.empty()) {
    return failure.system_text;
  }
  std::string reason(japanese);
  // With no system text, the Japanese sentence stands alone: kPermission with "" gives just
  // アクセスが許可されていません.
  if (!failure.system_text.empty()) {
    reason.append(texts::SYSTEM_TEXT_OPEN)
        .append(failure.system_text)
        .append(texts::SYSTEM_TEXT_CLOSE);
  }
  return reason;
}

}  // namespace tabrin
