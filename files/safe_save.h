// How a save replaces a file's whole content so that the file holds either
// its old content or the whole new one, is the file that was loaded, and
// keeps its owner, group, access rights and attributes. There are two ways:
//
// - Replace (the ordinary way, and the only one on Windows): a new file in
//   the same folder is given everything the old one has, written, flushed,
//   and then put in the old one's place in one step (rename on POSIX,
//   ReplaceFileW on Windows, which carries the attributes and access rights
//   over itself). Other names of the old file (hard links) keep the old
//   content.
// - Overwrite with a backup (POSIX only): used when the folder takes no new
//   file, when the old file cannot be replaced in one step (a bind mount, a
//   sticky folder), or when a new file could not carry the old one's owner,
//   group or access rights. The old bytes are first copied to a backup and
//   flushed; room for the new content is reserved, so that a full disk
//   fails before anything is touched; then the file is overwritten from its
//   start, cut to its new length and flushed, and the backup removed. If
//   any of that fails, the backup's bytes are written back; if even that
//   fails, the backup is kept and the failure names it. On Windows a save
//   that cannot replace the file fails, with the file as it was.
//
// Both ways look at the file just before its content is replaced (the
// replace after the new file is written and flushed, the overwrite before
// the backup is taken) and write nothing when another program changed it
// (files/file_change.h). A file deleted meanwhile is no change: it is made
// again.
//
// Each platform provides the steps; save_safely() is the order they go in,
// the same everywhere, and tests run it with steps that fail on demand.
// Every step says how it went as a value: a Status, or for the steps after
// which the save may go on another way, a StepStatus.
#ifndef TABRIN_FILES_SAFE_SAVE_H_
#define TABRIN_FILES_SAFE_SAVE_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "files/file_change.h"
#include "files/file_system.h"
#include "files/status.h"

namespace tabrin {

// How a step of the ordinary way went: done, or failed with why, and what
// the failure leaves the save to do or the file to hold.
class StepStatus {
 public:
  StepStatus() = default;  // done
  // Failed, the file as it was: the save fails.
  StepStatus(Status status) : status_(std::move(status)) {}
  StepStatus(Failure failure) : status_(std::move(failure)) {}

  // Failed only because the ordinary way cannot keep everything the old
  // file has here; the file is untouched, and may be overwritten instead.
  static StepStatus overwrite_instead(Failure failure) {
    StepStatus step(std::move(failure));
    step.may_overwrite_instead_ = true;
    return step;
  }
  // Failed part-way, the old content left only in the file at
  // `backup_path`.
  static StepStatus old_content_in(std::string backup_path, Failure failure) {
    StepStatus step(std::move(failure));
    step.backup_path_ = std::move(backup_path);
    return step;
  }

  bool ok() const { return status_.ok(); }
  const Status& status() const { return status_; }
  const Failure& failure() const { return status_.failure(); }
  bool may_overwrite_instead() const { return may_overwrite_instead_; }
  // Where the old content is, when it is no longer in the file.
  const std::string& backup_path() const { return backup_path_; }

 private:
  Status status_;
  bool may_overwrite_instead_ = false;
  std::string backup_path_;
};

// The steps of the ordinary way.
class ReplaceSteps {
 public:
  virtual ~ReplaceSteps() = default;

  // Creates the new file in the old one's folder. A file the user may not
  // write is refused here. Says overwrite_instead when the folder takes no
  // new file but the old one may be overwritten.
  virtual StepStatus create_new_file() = 0;
  // Gives the new file the old one's owner, group, permission bits, ACLs
  // and extended attributes. Says overwrite_instead when it failed only
  // because the system lets no new file have them all.
  virtual StepStatus carry_attributes() = 0;
  // Writes the next bytes of the new file.
  virtual Status write_new(std::string_view bytes) = 0;
  // Makes the new file's content last through a power failure.
  virtual Status flush_new() = 0;
  // Opens what is at the old file's name now and describes it in *now;
  // nullopt when no regular file is there (deleted, or a link put in its
  // place).
  virtual Status open_current(std::optional<FileStamp>* now) = 0;
  // The hash of the whole file open_current opened.
  virtual Status hash_current(uint64_t* hash) = 0;
  // Puts the new file in the old one's place in one step. Says
  // overwrite_instead when this cannot be done here (a bind mount, a sticky
  // folder) but the old file may be overwritten, and old_content_in when a
  // failure part-way left the old content only under another name.
  virtual StepStatus put_new_in_place() = 0;
  // The file now in place, for the record of what the save left; a stamp
  // of zeros when it cannot be had, which only makes the next save read
  // the file.
  virtual FileStamp stamp_new() = 0;
  // Makes the new name last through a power failure.
  virtual Status flush_folder() = 0;
  // Removes the new file when it was not put in place. What was left when
  // it had a name and could not be removed.
  virtual std::optional<LeftFile> discard_new() = 0;
};

// What a backup of the old file came to.
struct BackupOutcome {
  bool made = false;
  // Not made: each folder tried, and why it took no backup.
  std::vector<BackupAttempt> attempts;
  // Failed backups that could not be removed.
  std::vector<LeftFile> left;
};

// The steps of the overwrite with a backup.
class OverwriteSteps {
 public:
  virtual ~OverwriteSteps() = default;

  // Opens the old file for overwriting, never through a symbolic link, and
  // describes it.
  virtual Status open_old_file(FileStamp* now) = 0;
  // The hash of the whole old file.
  virtual Status hash_old(uint64_t* hash) = 0;
  // Copies the old content to a new backup file and flushes it and its
  // folder: beside the file where its folder allows, else in a folder of
  // the user's own.
  virtual BackupOutcome back_up_old_file() = 0;
  // Where the backup is, for the user.
  virtual const std::string& backup_path() const = 0;
  // Reserves room for `size` bytes of content. Succeeds without doing
  // anything where the file system cannot reserve.
  virtual Status reserve(uint64_t size) = 0;
  // Writes the next bytes over the old content, from its first byte on.
  virtual Status overwrite(std::string_view bytes) = 0;
  // Cuts the file to `size` bytes and flushes it.
  virtual Status finish_overwrite(uint64_t size) = 0;
  // Writes the backup's bytes back over the file, cuts it to the old
  // length and flushes it.
  virtual Status restore_old_file() = 0;
  // The old file as it is now; zeros when it cannot be had.
  virtual FileStamp stamp_old() = 0;
  // Removes the backup; fails when it stays.
  virtual Status remove_backup() = 0;
};

// Hands all of `bytes` to write_some, which writes some of them and says
// how many, or -1 when it failed, as often as it takes. A call that writes
// nothing though bytes remain would never end the loop: it fails the
// write, with *stalled set, for an I/O error.
template <typename WriteSome>
bool write_fully(std::string_view bytes, WriteSome write_some, bool* stalled) {
  *stalled = false;
  while (!bytes.empty()) {
    const int64_t written = write_some(bytes);
    if (written <= 0) {
      *stalled = written == 0;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(written));
  }
  return true;
}

// Saves the content that write_content writes by the ordinary way, or by
// overwriting (when `overwrite` is not null, as on POSIX, and the ordinary
// way cannot keep everything), unless the file changed in a way `over` does not
// allow. Memory running out while the content is written, or anywhere in
// the save, is a failed save like any other. `known` is what was known of the
// file before the save, and is updated with what the save found or left: the
// new record after a save that changed the file, the change found when it
// writes nothing.
SaveOutcome save_safely(ReplaceSteps& replace, OverwriteSteps* overwrite,
                        const ContentWriter& write_content, OverChange over,
                        FileKnowledge* known);

}  // namespace tabrin

#endif  // TABRIN_FILES_SAFE_SAVE_H_
