// How a save replaces a file's whole content so that the file holds either
// its old content or the whole new one, is the file that was loaded, and
// keeps its owner, group, access rights and attributes. There are two ways,
// chosen at each save:
//
// - Replace (the ordinary way): a new file in the same folder is given
//   everything the old one has, written, flushed, and then put in the old
//   one's place in one step. Other names of the old file (hard links) keep
//   the old content.
// - Overwrite with a backup: used when the folder takes no new file, when
//   the old file cannot be replaced in one step (a bind mount, a sticky
//   folder), or when a new file could not carry the old one's owner, group
//   or access rights. The old bytes are first copied to a backup and
//   flushed; room for the new content is reserved, so that a full disk
//   fails before anything is touched; then the file is overwritten from its
//   start, cut to its new length and flushed, and the backup removed. If
//   any of that fails, the backup's bytes are written back; if even that
//   fails, the backup is kept and the failure names it.
//
// Both ways look at the file just before its content is replaced (the
// replace after the new file is written and flushed, the overwrite before
// the backup is taken) and write nothing when another program changed it
// (table/file_change.h). A file deleted meanwhile is no change: it is made
// again.
//
// Each platform provides the steps; save_safely() is the order they go in,
// the same everywhere, and tests run it with steps that fail on demand.
#ifndef TABRIN_TABLE_SAFE_SAVE_H_
#define TABRIN_TABLE_SAFE_SAVE_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "table/file_change.h"
#include "table/file_system.h"

namespace tabrin {

// The steps of the ordinary way. Each returns false with the reason in
// *err when it fails.
class ReplaceSteps {
 public:
  virtual ~ReplaceSteps() = default;

  // Creates the new file in the old one's folder. A file the user may not
  // write is refused here. Sets *folder_refuses when the folder takes no
  // new file but the old one may be overwritten instead.
  virtual bool create_new_file(bool* folder_refuses, std::string* err) = 0;
  // Gives the new file the old one's owner, group, permission bits, ACLs
  // and extended attributes. Sets *cannot_give when it failed only because
  // the system lets no new file have them all: the old file may then be
  // overwritten instead.
  virtual bool carry_attributes(bool* cannot_give, std::string* err) = 0;
  // Writes the next bytes of the new file.
  virtual bool write_new(std::string_view bytes, std::string* err) = 0;
  // Makes the new file's content last through a power failure.
  virtual bool flush_new(std::string* err) = 0;
  // Opens what is at the old file's name now and describes it; *gone when
  // no regular file is there (deleted, or a link put in its place).
  virtual bool open_current(FileStamp* now, bool* gone, std::string* err) = 0;
  // The hash of the whole file open_current opened.
  virtual bool hash_current(uint64_t* hash, std::string* err) = 0;
  // Puts the new file in the old one's place in one step. Sets *refused
  // when this cannot be done here (a bind mount, a sticky folder) but the
  // old file may be overwritten instead. Sets *backup_path when a failure
  // part-way left the old content only under that name.
  virtual bool put_new_in_place(bool* refused, std::string* backup_path,
                                std::string* err) = 0;
  // The file now in place, for the record of what the save left; a stamp
  // of zeros when it cannot be had, which only makes the next save read
  // the file.
  virtual FileStamp stamp_new() = 0;
  // Makes the new name last through a power failure.
  virtual bool flush_folder(std::string* err) = 0;
  // Removes the new file when it was not put in place. Returns false, with
  // what was left, when it had a name and could not be removed.
  virtual bool discard_new(LeftFile* left) = 0;
};

// The steps of the overwrite with a backup.
class OverwriteSteps {
 public:
  virtual ~OverwriteSteps() = default;

  // Opens the old file for overwriting, never through a symbolic link, and
  // describes it.
  virtual bool open_old_file(FileStamp* now, std::string* err) = 0;
  // The hash of the whole old file.
  virtual bool hash_old(uint64_t* hash, std::string* err) = 0;
  // Copies the old content to a new backup file and flushes it and its
  // folder: beside the file where its folder allows, else in a folder of
  // the user's own. When neither takes one, *attempts says where it tried
  // and why each failed, and *left names a failed backup it could not
  // remove.
  virtual bool back_up_old_file(std::vector<BackupAttempt>* attempts,
                                std::vector<LeftFile>* left,
                                std::string* err) = 0;
  // Where the backup is, for the user.
  virtual const std::string& backup_path() const = 0;
  // Reserves room for `size` bytes of content. Succeeds without doing
  // anything where the file system cannot reserve.
  virtual bool reserve(uint64_t size, std::string* err) = 0;
  // Writes the next bytes over the old content, from its first byte on.
  virtual bool overwrite(std::string_view bytes, std::string* err) = 0;
  // Cuts the file to `size` bytes and flushes it.
  virtual bool finish_overwrite(uint64_t size, std::string* err) = 0;
  // Writes the backup's bytes back over the file, cuts it to the old
  // length and flushes it.
  virtual bool restore_old_file(std::string* err) = 0;
  // The old file as it is now; zeros when it cannot be had.
  virtual FileStamp stamp_old() = 0;
  // Removes the backup; false, with the reason in *err, when it stays.
  virtual bool remove_backup(std::string* err) = 0;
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
// overwriting (when `overwrite` is not null and the ordinary way cannot
// keep everything), unless the file changed in a way `over` does not
// allow. Memory running out while the content is written, or anywhere in
// the save, is a failed save like any other. `known` is what was known of the
// file before the save, and is updated with what the save found or left: the
// new record after a save that changed the file, the change found when it
// writes nothing.
SaveOutcome save_safely(ReplaceSteps& replace, OverwriteSteps* overwrite,
                        const ContentWriter& write_content, OverChange over,
                        FileKnowledge* known);

}  // namespace tabrin

#endif  // TABRIN_TABLE_SAFE_SAVE_H_
