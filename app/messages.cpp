/*
 * Builds the user-facing text for load and save failures, leftover side files, spreadsheet lock
 * notices and recovery outcomes from the results the file layer and the load return. Each public
 * function starts from a path passed through Console::shown_name and appends fixed phrases from
 * texts:: around facts taken from the outcome. Helpers in the anonymous namespace supply the
 * shared parts: a minute-precision local time, a list of the folders tried, a hint from the file's
 * first bytes, and a note on who may hold the file. That last one asks FileSystem for spreadsheet
 * lock files, and it is the only place `fs` is used, only for causes kInUse and
 * kReplacedNotRemoved. leftover_messages attaches copy_into_command's quoted command to each
 * readable recovery file.
 */
#include "app/messages.h"

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include "app/app_texts.h"
#include "app/failure_text.h"
#include "console/visible_text.h"

namespace tabrin {

namespace {

// A time as the user's clock shows it, to the minute.
std::string local_time(int64_t seconds) {
  const auto time = static_cast<std::time_t>(seconds);
  // When localtime cannot convert the time it returns null, and the size of 0 then yields an empty
  // string without reading the uninitialised buffer.
  const std::tm* local = std::localtime(&time);
  char text[32];
  // strftime also returns 0 when the text would not fit in 32 bytes; a four-digit year gives 16
  // characters, so only extreme years end up empty.
  const size_t size = local == nullptr ? 0
                                       : std::strftime(text, sizeof text,
                                                       "%Y-%m-%d %H:%M", local);
  return std::string(text, size);
}

// The recovery kind maps to nothing here because leftover_messages builds the recovery wording
// itself with a time and never calls this for it.
std::string_view leftover_holds(SideFileKind kind) {
  switch (kind) {
    case SideFileKind::kBackup:
      return texts::LEFTOVER_BACKUP;
    case SideFileKind::kNewVersion:
      return texts::LEFTOVER_NEW_VERSION;
    case SideFileKind::kUnfinished:
      return texts::LEFTOVER_UNFINISHED;
    case SideFileKind::kRecovery:
      break;
  }
  return "";
}

// Each folder tried, as "FOLDER: reason", parted by FOLDERS_APART.
std::string folders_tried(const Console& console,
                          const std::vector<FolderAttempt>& attempts) {
  // An empty `attempts` gives an empty string, and the separator goes only between entries, never
  // before the first.
  std::string tried;
  for (const FolderAttempt& attempt : attempts) {
    if (!tried.empty()) {
      tried += texts::FOLDERS_APART;
    }
    tried += console.shown_name(attempt.folder) + ": " +
             describe_failure(attempt.failure);
  }
  return tried;
}

// Why a save failed; when no backup could be made, where it tried to make
// one and why each folder refused.
std::string failure_reason(const Console& console, const SaveOutcome& saved) {
  // Only kNoBackup is rebuilt: it keeps its cause and takes the folder list as its second member,
  // so describe_failure lists each folder refusal.
  if (saved.failure.cause != FailureCause::kNoBackup) {
    return describe_failure(saved.failure);
  }
  return describe_failure(
      {FailureCause::kNoBackup, folders_tried(console, saved.backup_attempts)});
}

// kUtf8, and any value outside the enum, falls through to the UTF-8 name after the switch.
std::string_view encoding_name(TextEncoding encoding) {
  switch (encoding) {
    case TextEncoding::kUtf8:
      break;
    case TextEncoding::kShiftJis:
      return texts::SHIFT_JIS_NAME;
    case TextEncoding::kCp932:
      return texts::CP932_NAME;
  }
  return texts::UTF8_NAME;
}

// The line that says what the file is and what to do; empty when its
// first bytes show nothing.
std::string signature_hint(FileSignature signature) {
  // For formats that are not text at all, the format's name is wrapped between NOT_CSV and
  // NOT_CSV_END; kNone gives "" so load_failure_message adds no line.
  const auto not_csv = [](std::string_view what) {
    return std::string(texts::NOT_CSV).append(what).append(texts::NOT_CSV_END);
  };
  switch (signature) {
    case FileSignature::kNone:
      break;
    case FileSignature::kZip:
      return std::string(texts::ZIP_HINT);
    case FileSignature::kUtf16:
      return std::string(texts::UTF16_HINT);
    case FileSignature::kOldOffice:
      return std::string(texts::OLD_OFFICE_HINT);
    case FileSignature::kPdf:
      return not_csv(texts::PDF_NAME);
    case FileSignature::kPng:
      return not_csv(texts::PNG_NAME);
    case FileSignature::kJpeg:
      return not_csv(texts::JPEG_NAME);
    case FileSignature::kGif:
      return not_csv(texts::GIF_NAME);
    case FileSignature::kBmp:
      return not_csv(texts::BMP_NAME);
    case FileSignature::kTiff:
      return not_csv(texts::TIFF_NAME);
    case FileSignature::kWebp:
      return not_csv(texts::WEBP_NAME);
    case FileSignature::kHeif:
      return not_csv(texts::HEIF_NAME);
  }
  return "";
}

// True when another program's holding of the file stopped the save or
// the load: closing the file there lets it through.
bool held_by_another(FailureCause cause) {
  return cause == FailureCause::kInUse ||
         cause == FailureCause::kReplacedNotRemoved;
}

// Who may hold the file, where a spreadsheet program's lock file beside it
// names someone, then `what_to_do`.
std::string holder_hint(const Console& console, FileSystem& fs,
                        const std::string& file_path,
                        std::string_view what_to_do) {
  std::string hint;
  // Only the first lock whose user shows as a non-empty name is used. When no lock names anyone,
  // the hint is just `what_to_do`.
  for (const SpreadsheetLock& lock : fs.find_spreadsheet_locks(file_path)) {
    const std::string who = console.shown_name(lock.user);
    if (!who.empty()) {
      hint.append(who)
          .append(texts::HOLDER_LOCK_FILE)
          .append(console.shown_name(lock.path))
          .append(texts::HOLDER_AFTER);
      break;
    }
  }
  return hint.append(what_to_do);
}

}  // namespace

std::optional<std::string> copy_into_command(std::string_view from,
                                             std::string_view to, Shell shell) {
  // Both names are checked before either is quoted, so a command is either whole or absent. Any
  // name that visible_name would alter is refused.
  for (std::string_view name : {from, to}) {
    if (visible_name(name) != name) {
      return std::nullopt;
    }
    // Inside cmd's double quotes, % still expands variables and " would end the quote, so these
    // names get no command at all instead of an escape.
    if (shell == Shell::kCmd && name.find_first_of("\"%") != name.npos) {
      return std::nullopt;
    }
  }
  const auto quoted = [shell](std::string_view name) {
    const char quote = shell == Shell::kCmd ? '"' : '\'';
    std::string word(1, quote);
    for (char c : name) {
      // POSIX single quotes allow no escapes, so each ' closes the quote, adds a backslash-escaped
      // quote, and reopens it: it's becomes 'it'\''s'. For cmd no escaping is needed because " was
      // already refused.
      if (c == '\'' && shell == Shell::kPosix) {
        word.append("'\\''");  // end the quote, a quoted ', quote again
      } else {
        word.push_back(c);
      }
    }
    word.push_back(quote);
    return word;
  };
  // `--` ends cp's options, so a name beginning with - is taken as a file; /Y makes copy overwrite
  // `to` without asking.
  std::string command(shell == Shell::kCmd ? "copy /Y " : "cp -- ");
  command.append(quoted(from)).append(" ").append(quoted(to));
  return command;
}

std::vector<std::string> leftover_messages(const Console& console,
                                           const std::string& file_path,
                                           const std::vector<Leftover>& found) {
#ifdef _WIN32
  // The shell is fixed at compile time by the platform the program is built for.
  constexpr Shell shell = Shell::kCmd;
#else
  constexpr Shell shell = Shell::kPosix;
#endif
  std::vector<std::string> messages;
  std::string interrupted;
  // A file still being written gets a message of its own and is left out of the interrupted-run
  // notice, which `interrupted` builds up one line per file.
  for (const Leftover& leftover : found) {
    const std::string path = console.shown_name(leftover.path);
    if (leftover.being_written) {
      messages.push_back(path + std::string(texts::LEFTOVER_BEING_WRITTEN));
      continue;
    }
    interrupted.append(texts::LEFTOVER_LINE_START)
        .append(path)
        .append(texts::LEFTOVER_HOLDS_BEFORE);
    if (leftover.kind == SideFileKind::kRecovery) {
      interrupted += std::string(texts::LEFTOVER_RECOVERY_BEFORE) +
                     local_time(leftover.modified_time) +
                     std::string(texts::LEFTOVER_RECOVERY_AFTER);
    } else {
      interrupted += leftover_holds(leftover.kind);
    }
    if (leftover.unreadable) {
      interrupted += texts::LEFTOVER_UNREADABLE;
    }
    interrupted += texts::LEFTOVER_LINE_END;
    // Only a readable recovery file gets a restore step: the exact command when both names can be
    // quoted, otherwise the text telling the user to copy it by hand.
    if (leftover.kind == SideFileKind::kRecovery && !leftover.unreadable) {
      const std::optional<std::string> command =
          copy_into_command(leftover.path, file_path, shell);
      if (command) {
        interrupted.append(texts::LEFTOVER_PUT_BACK)
            .append(*command)
            .append("\n");
      } else {
        interrupted += texts::LEFTOVER_PUT_BACK_BY_HAND;
      }
    }
  }
  // The heading and the closing line are added only when some interrupted leftover was found, so
  // the single notice always comes after the being-written lines.
  if (!interrupted.empty()) {
    messages.push_back(std::string(texts::LEFTOVERS_FOUND) + "\n" +
                       interrupted + std::string(texts::LEFTOVERS_LEFT_ALONE));
  }
  return messages;
}

std::string spreadsheet_lock_message(const Console& console,
                                     const std::string& file_path,
                                     const SpreadsheetLock& lock,
                                     LockSeen seen) {
  std::string message = console.shown_name(file_path);
  message.append(texts::MAY_BE_OPEN)
      .append(console.shown_name(lock.path))
      .append(texts::LOCK_DETAILS_BEFORE);
  // An unreadable lock shows a fixed text in place of the user; a user that shows as empty leaves
  // the user part out, though the time is still given.
  const std::string who = lock.unreadable ? std::string(texts::LOCK_UNREADABLE)
                                          : console.shown_name(lock.user);
  if (!who.empty()) {
    message.append(who).append(texts::LOCK_USER_AFTER);
  }
  return message.append(local_time(lock.modified_time))
      .append(texts::LOCK_DETAILS_AFTER)
      .append(texts::LOCK_FILE_AFTER)
      .append(seen == LockSeen::kAtStart ? texts::LOCK_NEXT_AT_START
                                         : texts::LOCK_NEXT_AT_SAVE);
}

std::string save_failure_message(const Console& console, FileSystem& fs,
                                 const std::string& file_path,
                                 const SaveOutcome& saved) {
  std::string message = console.shown_name(file_path);
  message.append(texts::SAVE_FAILED)
      .append(failure_reason(console, saved))
      .append(texts::SAVE_FAILED_END);
  // backup_path is read only for the two states where the old content sits in the backup.
  switch (saved.file) {
    case FileAfterFailure::kAsBefore:
      message.append(texts::FILE_AS_BEFORE);
      break;
    case FileAfterFailure::kNewNotFlushed:
      message.append(texts::NEW_CONTENT_NOT_FLUSHED);
      break;
    case FileAfterFailure::kMaybeDamaged:
      message.append(texts::FILE_MAY_BE_DAMAGED)
          .append(console.shown_name(saved.backup_path))
          .append(texts::OLD_CONTENT_KEPT_AFTER);
      break;
    case FileAfterFailure::kOnlyInBackup:
      message.append(texts::FILE_GONE_OLD_CONTENT_AT)
          .append(console.shown_name(saved.backup_path))
          .append(texts::OLD_CONTENT_MOVED_AFTER);
      break;
  }
  // The note on who holds the file comes after the file's state, so the user learns what the file
  // holds before what to do.
  if (held_by_another(saved.failure.cause)) {
    message += holder_hint(console, fs, file_path, texts::CLOSE_AND_SAVE_AGAIN);
  }
  return message;
}

std::string changed_by_other_message(const Console& console,
                                     const std::string& file_path,
                                     OverChange over) {
  // Only kWhenWarned takes the plain text; every other value says the rows were not saved.
  return console.shown_name(file_path) +
         std::string(over == OverChange::kWhenWarned
                         ? texts::CHANGED_BY_OTHER
                         : texts::CHANGED_BY_OTHER_ROWS_NOT_SAVED);
}

std::string left_file_message(const Console& console, const LeftFile& left) {
  // A backup that was never completed is no copy of the old content.
  const bool unfinished_backup =
      left.is_backup && left.kind != SideFileKind::kBackup;
  // NEW_VERSION_LEFT is the default for any non-backup file. A kBackup-kind file is called a
  // backup even when is_backup is false.
  std::string_view what = texts::NEW_VERSION_LEFT;
  if (unfinished_backup) {
    what = texts::UNFINISHED_BACKUP_LEFT;
  } else if (left.kind == SideFileKind::kBackup) {
    what = texts::BACKUP_LEFT;
  }
  std::string message(what);
  message += console.shown_name(left.path);
  // A file that stays only until closed is expected, so no failure reason or removal advice is
  // given.
  if (left.until_closed) {
    return message.append(texts::GOES_WHEN_CLOSED);
  }
  return message.append(texts::NOT_REMOVED)
      .append(describe_failure(left.failure))
      .append(unfinished_backup ? texts::UNFINISHED_BACKUP_END
                                : texts::REMOVE_IF_UNNEEDED);
}

std::string load_failure_message(const Console& console, FileSystem& fs,
                                 const std::string& file_path,
                                 const LoadFailure& failure) {
  std::string message = console.shown_name(file_path);
  // kCannotRead and kNoTitle return inside the switch; only kUndecodable reaches the encoding
  // report below.
  switch (failure.kind) {
    case LoadFailure::Kind::kCannotRead:
      message.append(texts::CANNOT_LOAD)
          .append(describe_failure(failure.reason));
      // SAVE_FAILED_END is reused as the separator here, and only when a holder hint follows.
      if (held_by_another(failure.reason.cause)) {
        message.append(texts::SAVE_FAILED_END)
            .append(holder_hint(console, fs, file_path,
                                texts::CLOSE_AND_START_AGAIN));
      }
      return message;
    case LoadFailure::Kind::kNoTitle:
      return message + std::string(texts::NO_TITLE);
    case LoadFailure::Kind::kUndecodable:
      break;
  }
  // The encoding is the one whose reading got furthest, and line and byte_number mark where it
  // stopped; the texts place them in the sentence.
  message.append(texts::IN_NO_ENCODING)
      .append(encoding_name(failure.encoding))
      .append(texts::READ_AS)
      .append(std::to_string(failure.line))
      .append(texts::AT_LINE)
      .append(std::to_string(failure.byte_number))
      .append(texts::AT_BYTE);
  // The hint goes on its own line and only when the first bytes matched a known format.
  const std::string hint = signature_hint(failure.signature);
  if (!hint.empty()) {
    message.append("\n").append(hint);
  }
  return message;
}

std::string recovery_written_message(const Console& console,
                                     const std::string& recovery_path,
                                     bool folder_may_have_moved) {
  // The may-have-moved note is appended only when the flag is set; otherwise an empty string is
  // added.
  return std::string(texts::RECOVERY_WRITTEN_BEFORE) +
         console.shown_name(recovery_path) +
         std::string(texts::RECOVERY_WRITTEN_AFTER) +
         std::string(folder_may_have_moved
                         ? texts::RECOVERY_FOLDER_MAY_HAVE_MOVED
                         : "");
}

std::string recovery_failed_message(
    const Console& console, const Failure& failure,
    const std::vector<FolderAttempt>& attempts) {
  // When any folder was tried, the folder list replaces `failure` entirely, since each attempt
  // already carries its own reason.
  return std::string(texts::RECOVERY_FAILED) +
         (attempts.empty() ? describe_failure(failure)
                           : folders_tried(console, attempts)) +
         std::string(texts::RECOVERY_FAILED_END);
}

}  // namespace tabrin
