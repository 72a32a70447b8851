// The platform beneath the file layer: the few things tabrin asks of a file
// system, each one call or a short fixed sequence of calls, in the manner of
// leveldb's Env. Everything a save, a recovery file or a look for leftovers
// decides is written once above this seam (files/safe_save.h,
// files/recovery_file.h, files/leftovers.h) and runs unchanged on Linux
// (files/posix/), on Windows (files/win32/) and in tests (an in-memory seam,
// and a wrapper that fails any call of any seam).
//
// Names are relative to a folder that was opened once (SeamFolder): the
// table is saved into the folder found at the load, not into whatever a
// path names later. A name is one part of a path, never a path.
//
// Each call returns a Status whose cause the platform chose from its own
// error code at the call (errno, GetLastError()); the system's text comes
// with it for messages. A platform that cannot do something says so with
// kNotSupported, and the policy above decides the same way everywhere.
#ifndef TABRIN_FILES_SEAM_H_
#define TABRIN_FILES_SEAM_H_

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "files/file_change.h"
#include "files/status.h"

namespace tabrin {

// What the system says of a file without reading it.
struct FileState {
  FileStamp stamp;
  bool regular = false;  // a regular file, not a folder, link or device
  // The owner, group and permission bits, where the system has them
  // (POSIX); zeros elsewhere.
  uint32_t owner = 0;
  uint32_t group = 0;
  uint32_t mode = 0;
};

// A file opened through the seam; closed when it goes.
class SeamFile {
 public:
  virtual ~SeamFile() = default;

  // Reads up to `bytes` bytes at `offset` into `buffer`; *got is 0 at the
  // end of the file.
  virtual Status read_at(uint64_t offset, char* buffer, size_t bytes,
                         size_t* got) = 0;
  // Writes all of `bytes` at `offset`. A system that reports writing
  // nothing fails it (kIoError) instead of looping for ever.
  virtual Status write_at(uint64_t offset, std::string_view bytes) = 0;
  // Makes the written content last through a power failure.
  virtual Status flush() = 0;
  // Cuts or extends the file to `size` bytes.
  virtual Status truncate(uint64_t size) = 0;
  // Reserves room for `size` bytes without writing them, so that a full
  // disk fails now; kNotSupported where the file system cannot reserve.
  virtual Status reserve(uint64_t size) = 0;
  // The room left on the file's file system for tabrin to use, in bytes,
  // and the unit it is given in (a block, a cluster); kNotSupported where
  // the system cannot say.
  virtual Status free_space(uint64_t* bytes, uint64_t* unit) = 0;
  // The file as it is now.
  virtual Status state(FileState* state) = 0;
  // Gives this file, newly made, everything the old file `from` has that
  // the platform does not carry over itself when one replaces the other:
  // on POSIX the owner, group, extended attributes (ACLs, security labels)
  // and permission bits. `from` is null when the old file may not be read:
  // what only its content tells cannot be given then. kPermission or
  // kNotSupported when the system lets no new file have it all; kNotKept
  // when all was given that the file system keeps, and it keeps no such
  // thing as some of it (no owner on FAT, no ACLs): no failure.
  virtual Status take_attributes(SeamFile* from,
                                 const FileState& from_state) = 0;
  // Gives this file what it can of the owner, group and permission bits of
  // `want`, as for a file made again after it was deleted; never fails.
  virtual void take_owner_and_bits(const FileState& want) = 0;
  // Makes the file readable and writable by its owner alone; kNotKept on a
  // file system that keeps no access rights.
  virtual Status make_private() = 0;
  // True when another program (another tabrin) is writing the file now:
  // it holds the lock that files made with SeamFolder::create carry.
  virtual bool locked_by_another() = 0;
  // Closes the file; why, when closing failed (a write the system could
  // only report now). Every call after it fails.
  virtual Status close() = 0;
};

// How a file is opened: never through a symbolic link at its name
// (kLinkInPlace), never waiting (a pipe put in its place), shared with
// every other program.
enum class Access {
  kRead,
  kReadWrite,
  // For reading, to look at a file only: where another program holds it
  // for a moment, the answer (kInUse) comes at once instead of after
  // waiting for it.
  kLook,
};

// A folder opened through the seam, for as long as it lives.
class SeamFolder {
 public:
  virtual ~SeamFolder() = default;

  // The folder's absolute path, for messages and for the names of files
  // kept elsewhere for it.
  virtual const std::string& path() const = 0;
  // The path of `name` in the folder, for messages: where the folder was
  // when it was opened.
  virtual std::string path_of(std::string_view name) const = 0;
  // The path of `name` where the folder is now, which may have been
  // renamed or moved since it was opened; kNotSupported where the system
  // cannot tell, kNotFound when the folder is gone.
  virtual Status path_now(std::string_view name, std::string* path) = 0;

  // Opens the file at `name`. kNotFound when nothing is there,
  // kLinkInPlace when a symbolic link is.
  virtual Status open(std::string_view name, Access access,
                      std::unique_ptr<SeamFile>* file) = 0;
  // What is at `name`, links not followed (a link is no regular file).
  virtual Status state_of(std::string_view name, FileState* state) = 0;
  // Whether the user may write the file at `name` now: kPermission when
  // the rights forbid it, kInUse when another program keeps it open
  // without sharing it.
  virtual Status check_writable(std::string_view name) = 0;

  // Makes a new file for writing that has no name until link() gives it
  // one, so that a process killed before then leaves nothing; readable by
  // the user alone. kNotSupported where the file system cannot.
  virtual Status create_unnamed(std::unique_ptr<SeamFile>* file) = 0;
  // Makes a new file at `name` for reading and writing, readable by the
  // user alone and locked while it is open (SeamFile::locked_by_another).
  // kExists when the name is taken: nothing is ever replaced.
  virtual Status create(std::string_view name,
                        std::unique_ptr<SeamFile>* file) = 0;
  // Gives the unnamed file `file` the name `name`. kExists when it is
  // taken.
  virtual Status link(SeamFile& file, std::string_view name) = 0;

  // Renames `from` to `to`: when `replace`, in place of whatever is there
  // (a link too) in one step; otherwise kExists when `to` is taken. `file`
  // is the file open as `from`, or null: a platform that cannot move an
  // open file closes it first and opens it again under its new name.
  virtual Status rename(SeamFile* file, std::string_view from,
                        std::string_view to, bool replace) = 0;
  // Puts the new file `from` (open as `file`) in place of the existing
  // file `to` in one step, the platform carrying over what it carries
  // itself (Windows: access rights and attributes). `backup` is a name the
  // platform may use for the old file on the way: where it did, the old
  // file is there when the call succeeds, for the caller to remove. A
  // failure part-way is kReplacedNotRemoved or kReplacementNotMoved when
  // both files are still under their own names, kOldUnderBackupName when
  // the old file is under `backup` and nothing under `to`.
  virtual Status replace(SeamFile& file, std::string_view from,
                         std::string_view to, std::string_view backup) = 0;
  // Removes the file at `name`.
  virtual Status remove(std::string_view name) = 0;
  // Makes the names made, changed and removed in the folder last through
  // a power failure; nothing to do where the system writes them through.
  virtual Status flush() = 0;
  // The names in the folder, folders among them.
  virtual Status list(std::vector<std::string>* names) = 0;
};

// Where a table's file is: its folder, opened, and its name there.
struct SeamPlace {
  std::unique_ptr<SeamFolder> folder;
  std::string name;
};

// The platform itself.
class Seam {
 public:
  virtual ~Seam() = default;

  // True when `path` names an existing regular file (after following
  // symbolic links). Folders, devices and missing paths are not.
  virtual bool is_regular_file(const std::string& path) = 0;
  // Opens the file at `path` for reading a table from it, once: the file,
  // the check that it is a regular file (kNotRegularFile) and its place
  // (its folder, symbolic links resolved, and its name there) all come
  // from this one opening. Never waits, even on a pipe put in its place.
  virtual Status open_table(const std::string& path,
                            std::unique_ptr<SeamFile>* file,
                            SeamPlace* place) = 0;
  // The place of the file `path` leads to, links resolved, without
  // opening the file.
  virtual Status find_place(const std::string& path, SeamPlace* place) = 0;
  // The folder of `path` as given, links not resolved, and the name there.
  virtual Status find_given_place(const std::string& path,
                                  SeamPlace* place) = 0;
  // tabrin's private cache folder, where backups and recovery files go
  // when the table's folder takes none. With `make`, to put files in it:
  // made first (with its parent) when it is missing; the user's own
  // folder that others may enter is made theirs alone, another user's is
  // refused. Without, only to look into it. *path is where it is or would be,
  // also when it cannot be opened (for messages).
  virtual Status open_private_folder(bool make,
                                     std::unique_ptr<SeamFolder>* folder,
                                     std::string* path) = 0;
  // The local time now, for the names of recovery files.
  virtual std::tm local_time() = 0;
  // Bits that differ from call to call, for the random part of names.
  virtual uint64_t entropy() = 0;
  // Whether a file that cannot be replaced may be overwritten in place
  // with a backup: POSIX yes, Windows no (a save there only replaces).
  virtual bool can_overwrite() const = 0;
};

// The seam of the system tabrin runs on.
Seam& native_seam();

}  // namespace tabrin

#endif  // TABRIN_FILES_SEAM_H_
