#include "files/file_change.h"

namespace tabrin {

namespace {

// A time this old when recorded cannot be the tick of a later write.
constexpr int64_t SETTLED_NS = int64_t{2'000'000'000};

bool same_file_state(const FileStamp& a, const FileStamp& b) {
  return a.device == b.device && a.inode == b.inode && a.size == b.size &&
         a.modified_ns == b.modified_ns;
}

}  // namespace

bool stamp_shows_unchanged(const FileRecord& record, const FileStamp& now) {
  const FileStamp& then = record.stamp;
  return same_file_state(then, now) &&
         then.taken_ns - then.modified_ns > SETTLED_NS;
}

ChangeVerdict judge_change(const FileKnowledge& known, OverChange over,
                           const FileStamp& now, std::optional<uint64_t> hash) {
  const std::optional<FileRecord>* allowed[] = {
      &known.own, over == OverChange::kWhenWarned ? &known.warned : nullptr};
  for (const std::optional<FileRecord>* record : allowed) {
    if (record != nullptr && record->has_value() &&
        (stamp_shows_unchanged(**record, now) ||
         (hash.has_value() && (*record)->hash == *hash))) {
      return ChangeVerdict::kMayWrite;
    }
  }
  return hash.has_value() ? ChangeVerdict::kChanged
                          : ChangeVerdict::kReadNeeded;
}

}  // namespace tabrin
