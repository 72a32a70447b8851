// Whether another program changed a table's file since tabrin read or
// wrote it. At the load, and after every save that changed the file,
// tabrin records the file as it read or left it: which file it is, its
// size, its modification and change times and a hash of its bytes. Before
// a save puts its content in place it looks at the file again. The same
// file, size, modification time and change time (the inode's, which no
// program can put back) show that nothing changed, as long as both times
// were already more than 2 seconds old when they were recorded (a file
// system with coarse times could hide a change made within the same tick)
// and the file system moved the file's times when tabrin last saved it;
// otherwise the file is read and its hash decides, so that a touch, a change of
// access rights or the same bytes written again are no change.
//
// A change is written over only when the user asked for it: after a
// warning, the next save from the main menu may replace the file as the
// warning found it, and no other.
#ifndef TABRIN_FILES_FILE_CHANGE_H_
#define TABRIN_FILES_FILE_CHANGE_H_

#include <cstdint>
#include <optional>

namespace tabrin {

// A file as the system describes it, without reading it.
struct FileStamp {
  uint64_t device = 0;
  uint64_t inode = 0;  // or what the system has for it (a file index)
  uint64_t size = 0;
  int64_t modified_ns = 0;  // modification time, ns since 1970 UTC
  int64_t taken_ns = 0;     // when this was found, on the same clock
  // When the file's content or state last changed (the inode's change
  // time), which no program can put back as it can the modification time.
  int64_t changed_ns = 0;
};

// A file's content as tabrin read or left it.
struct FileRecord {
  FileStamp stamp;
  uint64_t hash = 0;  // content_hash of its bytes
};

// What a save may write over besides the file as tabrin last read or
// wrote it.
enum class OverChange {
  kNever,       // nothing: the add screen's save
  kWhenWarned,  // another program's change the user was warned of, if the
                // file is still as the warning found it: the main menu's 3
};

// What a table file knows of its file from save to save.
struct FileKnowledge {
  std::optional<FileRecord> own;     // as tabrin last read or wrote it
  std::optional<FileRecord> warned;  // as the last warning found it
  // False once a save of tabrin's own left the file's times where they
  // were: its file system does not move them, and only the hash can tell.
  bool times_move = true;
};

// Notes what a save of tabrin's own left: the file's own record, and
// whether writing it moved its times, from the file as it was just before
// and just after tabrin wrote its content.
void record_own_save(FileKnowledge* known, const FileRecord& left,
                     const FileStamp& before_writing,
                     const FileStamp& after_writing);

// Whether the times of a file moved between two looks at it.
bool times_moved(const FileStamp& before, const FileStamp& after);

// True when `now` shows, without reading the file, that it still holds
// what `record` says.
bool stamp_shows_unchanged(const FileRecord& record, const FileStamp& now);

enum class ChangeVerdict {
  kMayWrite,    // the file holds what the save may replace
  kReadNeeded,  // only its hash can tell: read it, then ask again
  kChanged,     // another program changed it: writing would lose that
};

// Whether a save with `over` may replace the file found as `now`, whose
// bytes hash to `hash` when they were read.
ChangeVerdict judge_change(const FileKnowledge& known, OverChange over,
                           const FileStamp& now, std::optional<uint64_t> hash);

}  // namespace tabrin

#endif  // TABRIN_FILES_FILE_CHANGE_H_
