#include "files/file_change.h"

namespace tabrin {

namespace {

// A time this old when recorded cannot be the tick of a later write.
constexpr int64_t SETTLED_NS = int64_t{2'000'000'000};

bool same_file_state(const FileStamp& a, const FileStamp& b) {
  return a.device == b.device && a.inode == b.inode && a.size == b.size &&
         a.modified_ns == b.modified_ns && a.changed_ns == b.changed_ns;
}

}  // namespace

bool stamp_shows_unchanged(const FileRecord& record, const FileStamp& now) {
  const FileStamp& then = record.stamp;
  return same_file_state(then, now) &&
         then.taken_ns - then.modified_ns > SETTLED_NS &&
         then.taken_ns - then.changed_ns > SETTLED_NS;
}

bool times_moved(const FileStamp& before, const FileStamp& after) {
  return after.modified_ns != before.modified_ns ||
         after.changed_ns != before.changed_ns;
}

void record_own_save(FileKnowledge* known, const FileRecord& left,
                     const FileStamp& before_writing,
                     const FileStamp& after_writing) {
  // A write that left both times as they were: on this file system (or
  // within its clock's tick) another program's write could too.
  if (!times_moved(before_writing, after_writing)) {
    known->times_move = false;
  }
  known->own = left;
  known->warned.reset();
}

ChangeVerdict judge_change(const FileKnowledge& known, OverChange over,
                           const FileStamp& now, std::optional<uint64_t> hash) {
  const std::optional<FileRecord>* allowed[] = {
      &known.own, over == OverChange::kWhenWarned ? &known.warned : nullptr};
  for (const std::optional<FileRecord>* record : allowed) {
    if (record != nullptr && record->has_value() &&
        ((known.times_move && stamp_shows_unchanged(**record, now)) ||
         (hash.has_value() && (*record)->hash == *hash))) {
      return ChangeVerdict::kMayWrite;
    }
  }
  return hash.has_value() ? ChangeVerdict::kChanged
                          : ChangeVerdict::kReadNeeded;
}

}  // namespace tabrin
