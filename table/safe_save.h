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
// Each platform provides the steps; save_safely() is the order they go in,
// the same everywhere, and tests run it with steps that fail on demand.
#ifndef TABRIN_TABLE_SAFE_SAVE_H_
#define TABRIN_TABLE_SAFE_SAVE_H_

#include <cstdint>
#include <string>
#include <string_view>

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
  // and extended attributes. False, with what it could not give in *err,
  // when it cannot give all of them: the file is then overwritten instead.
  virtual bool carry_attributes(std::string* err) = 0;
  // Writes the next bytes of the new file.
  virtual bool write_new(std::string_view bytes, std::string* err) = 0;
  // Makes the new file's content last through a power failure.
  virtual bool flush_new(std::string* err) = 0;
  // Puts the new file in the old one's place in one step. Sets *refused
  // when this cannot be done here (a bind mount, a sticky folder) but the
  // old file may be overwritten instead. Sets *backup_path when a failure
  // part-way left the old content only under that name.
  virtual bool put_new_in_place(bool* refused, std::string* backup_path,
                                std::string* err) = 0;
  // Removes the new file when it was not put in place.
  virtual void discard_new() = 0;
};

// The steps of the overwrite with a backup.
class OverwriteSteps {
 public:
  virtual ~OverwriteSteps() = default;

  // Opens the old file for overwriting; never through a symbolic link.
  virtual bool open_old_file(std::string* err) = 0;
  // Copies the old content to a new backup file and flushes it: beside the
  // file where its folder allows, else in a folder of the user's own.
  virtual bool back_up_old_file(std::string* err) = 0;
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
  virtual void remove_backup() = 0;
};

// Saves the content that write_content writes by the ordinary way, or by
// overwriting (when `overwrite` is not null and the ordinary way cannot
// keep everything). Memory running out while the content is written is a
// failed save like any other. Returns as TableFile::replace_content does.
bool save_safely(ReplaceSteps& replace, OverwriteSteps* overwrite,
                 const ContentWriter& write_content, std::string* backup_path,
                 std::string* err);

}  // namespace tabrin

#endif  // TABRIN_TABLE_SAFE_SAVE_H_
