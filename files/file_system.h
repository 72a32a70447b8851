// The file system as tabrin needs it: is there a file, open the file a
// table is loaded from, read it, and replace its content safely. Paths are
// UTF-8 strings used as given; a relative path is taken from the working
// directory.
//
// The program uses native_file_system(): the policies of files/ on the
// platform's seam (files/table_file.h). Tests use the same policies on a
// seam in memory, or on the native seam, wrapped to fail any of its calls.
#ifndef TABRIN_FILES_FILE_SYSTEM_H_
#define TABRIN_FILES_FILE_SYSTEM_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "files/byte_sink.h"
#include "files/file_change.h"
#include "files/side_files.h"
#include "files/status.h"

namespace tabrin {

class BlockSums;  // files/content_hash.h

// Takes the pieces of a file in order, with the size the file had when it
// was opened (a hint for reserving room); returns false to stop reading.
using PieceTaker =
    std::function<bool(std::string_view piece, uint64_t file_size)>;

// Writes a file's new content into the sink it is given; fails with the
// sink's status when the sink refused bytes.
using ContentWriter = std::function<Status(ByteSink& sink)>;

// A file that a save made beside the table, or in tabrin's private cache
// folder, and could not remove afterwards.
struct LeftFile {
  // The kind its name says: a backup, whole; a new version that was not
  // put in place; or an unfinished save, possibly incomplete.
  SideFileKind kind;
  std::string path;  // where it is
  Failure failure;   // why it could not be removed
  // Made as the backup of the old content: with kUnfinished, a backup that
  // was never completed, which holds nothing the user needs.
  bool is_backup = false;
  // Removed, but another program holds it open: it stays in sight until
  // that program closes it. `failure` says nothing then.
  bool until_closed = false;
};

// A folder where a file was to be made (a save's backup, a recovery file),
// and why it could not be made there.
struct FolderAttempt {
  std::string folder;
  Failure failure;
};
using BackupAttempt = FolderAttempt;

// What became of a recovery file besides where it is.
struct RecoveryReport {
  // Each folder tried where the file could not be made, with why.
  std::vector<FolderAttempt> attempts;
  // Written in the table's folder, where the system cannot tell that
  // folder's present place: the path given is where it was found at the
  // load, and the folder may have moved since.
  bool folder_may_have_moved = false;
};

enum class SaveEnd {
  kSaved,           // the new content is in place and flushed
  kChangedByOther,  // another program changed the file: nothing was written
  kFailed,          // see SaveOutcome::file
};

// What the file holds after a failed save.
enum class FileAfterFailure {
  kAsBefore,       // its content before the save
  kNewNotFlushed,  // the whole new content, but the folder could not be
                   // flushed: a power failure may bring the old one back
  kMaybeDamaged,   // anything: SaveOutcome::backup_path holds the old content
  kOnlyInBackup,   // nothing at its name: the old content is at
                   // SaveOutcome::backup_path
};

// How a save ended, with the facts the message to the user needs.
struct SaveOutcome {
  SaveEnd end = SaveEnd::kFailed;
  // kFailed: why. When the save needed a backup and none could be made,
  // the cause is kNoBackup and backup_attempts says where it tried and why
  // each failed.
  Failure failure;
  std::vector<BackupAttempt> backup_attempts;
  FileAfterFailure file = FileAfterFailure::kAsBefore;
  std::string backup_path;  // kMaybeDamaged: the backup of the old content
  // Whatever the end, the files of this save left behind.
  std::vector<LeftFile> left;

  bool saved() const { return end == SaveEnd::kSaved; }
};

// The file a table was loaded from. Where it is was settled when it was
// opened: a symbolic link was resolved then, once, and every save goes to
// the file found then (its folder and its name there), whatever appears at
// the path later. A link whose target was deleted after the load gets its
// target created again; a link put in place of the file after the load is
// replaced, never followed.
//
// A read that reaches the file's end records the file as it was read, and
// each save what it left (files/file_change.h): a save never writes over a
// change another program made since, unless `over` allows it.
class TableFile {
 public:
  virtual ~TableFile() = default;

  // Reads the opened file from its first byte to its end, a piece at a
  // time, and may be called again to read it again from the start. Fails
  // only when the file cannot be read.
  virtual Status read_in_pieces(const PieceTaker& take_piece) = 0;

  // The same read in parts, for a caller that reads the whole file into
  // one buffer of its own from several threads at once. begin_whole_read
  // says the file's size as the read begins; read_part reads up to `bytes`
  // bytes at `offset` (*got is 0 at the end) and may be called from
  // several threads at once; hash_read takes the bytes read, in order from
  // the first, from one thread, given with the sums of their blocks where
  // another thread made them; once every byte from the first to where
  // read_part gives nothing more has been hashed, end_whole_read records
  // the file as read, as a whole read_in_pieces does. A file that cannot
  // be read so fails begin_whole_read with kNotSupported: read_in_pieces
  // reads it.
  virtual Status begin_whole_read(uint64_t* size) {
    *size = 0;
    return FailureCause::kNotSupported;
  }
  virtual Status read_part(uint64_t offset, char* buffer, size_t bytes,
                           size_t* got) {
    (void)offset;
    (void)buffer;
    (void)bytes;
    *got = 0;
    return FailureCause::kNotSupported;
  }
  virtual void hash_read(std::string_view bytes) { (void)bytes; }
  virtual void hash_read(std::string_view bytes, const BlockSums& sums) {
    (void)sums;
    hash_read(bytes);
  }
  virtual void end_whole_read() {}

  // Closes the file opened for reading. Saves still go where it was found.
  virtual void close() = 0;

  // Replaces the file's whole content with what write_content writes, so
  // that the file holds either its old content or the whole new one and
  // keeps its owner, group and access rights (see files/safe_save.h).
  // Signals that would end the program wait until the save is over.
  // Writes nothing when another program changed the file and `over` does
  // not allow writing over that change; the change is then the one a
  // warning tells of.
  virtual SaveOutcome replace_content(const ContentWriter& write_content,
                                      OverChange over) = 0;

  // Writes what write_content writes to a new recovery file of this table
  // (files/side_files.h): beside the table where its folder allows, else in
  // tabrin's private cache folder; readable by the user alone; either whole
  // under its name or not there at all. Never touches the table itself.
  // On success *recovery_path is where it is. On failure it is empty,
  // unless the file is whole under its name there but its folder could not
  // be flushed. The path names the folder where it is now, as the folder
  // opened at the load tells, even after it was renamed. *report (unless
  // null) gets each folder tried where the file could not be made, with
  // why (on failure, every place tried), and says when the folder's
  // present place could not be told. Safe
  // to call with the signals that end the program held
  // (files/held_interrupts.h); allocates little beyond what write_content
  // does. A file without a place for recovery files does not support it.
  virtual Status write_recovery(const ContentWriter& write_content,
                                std::string* recovery_path,
                                RecoveryReport* report) {
    (void)write_content;
    (void)report;
    recovery_path->clear();
    return FailureCause::kNotSupported;
  }
};

// A file that an earlier run of tabrin left for a table: a backup, a new
// version or an unfinished save, or a recovery file (files/side_files.h).
struct Leftover {
  SideFileKind kind;
  std::string path;            // where it is, for the user
  int64_t modified_time = 0;   // seconds since 1970, UTC
  bool being_written = false;  // a tabrin running now holds it
  bool unreadable = false;     // it is there, but could not be opened to read
};

// The lock file a spreadsheet program keeps beside a file it has open.
struct SpreadsheetLock {
  std::string path;           // the lock file
  std::string user;           // who has the file open, as the lock file says
  int64_t modified_time = 0;  // seconds since 1970, UTC
  bool unreadable = false;    // its content could not be read: user is empty
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // True when `path` names an existing regular file (after following
  // symbolic links). Directories, devices and missing paths are not.
  virtual bool is_regular_file(const std::string& path) = 0;

  // Opens the file at `path` for loading a table from it, once: the
  // reading, the check that it is a regular file and where saves go all
  // come from this one opening. Opening never waits, even on a pipe put in
  // place of the file. Fails when it cannot be opened or is no regular
  // file (kNotRegularFile).
  virtual Status open_table_file(const std::string& path,
                                 std::unique_ptr<TableFile>* file) = 0;

  // What earlier runs left for the table at `path`, beside it and in
  // tabrin's private cache folder; none where nothing can be listed.
  virtual std::vector<Leftover> find_leftovers(const std::string& path) {
    (void)path;
    return {};
  }

  // The lock files of spreadsheet programs for the table at `path`.
  virtual std::vector<SpreadsheetLock> find_spreadsheet_locks(
      const std::string& path) {
    (void)path;
    return {};
  }
};

FileSystem& native_file_system();

// Says that a large buffer that has just been allocated is about to be
// filled from start to end, such as a whole file's text: where the system
// can, it then backs it with large pages, which are far fewer to fault in.
// Only a hint; nothing changes where the system does not take it.
void prepare_large_buffer(char* buffer, size_t bytes);

// Frees a LargeBuffer with the alignment it was allocated with.
struct LargeBufferFree {
  size_t alignment = alignof(std::max_align_t);
  void operator()(char* buffer) const {
    ::operator delete[](buffer, std::align_val_t{alignment});
  }
};
using LargeBuffer = std::unique_ptr<char[], LargeBufferFree>;

// Memory for a whole file's text, `bytes` long, its content not set, so
// that the file's bytes are the first thing written there. Where the
// system can, a buffer of a few hundred KB or more lies in whole large
// pages, which are far fewer to fault in and to clear than small ones: a
// file of 1.6 MB fills one page of 2 MiB instead of 400 of 4 KiB. Throws
// std::bad_alloc when there is no memory.
LargeBuffer allocate_large_buffer(size_t bytes);

}  // namespace tabrin

#endif  // TABRIN_FILES_FILE_SYSTEM_H_
