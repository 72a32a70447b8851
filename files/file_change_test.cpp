#include "files/file_change.h"

#include <optional>

#include <gtest/gtest.h>

namespace tabrin {
namespace {

constexpr int64_t SECOND = 1'000'000'000;

FileRecord record(uint64_t inode, int64_t modified_ns, int64_t taken_ns,
                  uint64_t hash) {
  return {{1, inode, 100, modified_ns, taken_ns}, hash};
}

// The decision a save takes on the file it finds: from its stamp where
// that can tell, else from its hash; over a change the user was warned of
// only when the save may write over it.
TEST(JudgeChange, StampFirstThenHashAndAWarnedChangeOnlyWhenAllowed) {
  FileKnowledge settled;
  settled.own = record(7, 10 * SECOND, 13 * SECOND, 0xAA);
  FileKnowledge fresh;
  fresh.own = record(7, 10 * SECOND, 12 * SECOND, 0xAA);  // exactly 2 s
  FileKnowledge warned = settled;
  warned.warned = record(8, 20 * SECOND, 30 * SECOND, 0xBB);
  const FileStamp same = {1, 7, 100, 10 * SECOND, 40 * SECOND};
  FileStamp other_inode = same;
  other_inode.inode = 8;
  FileStamp longer = same;
  longer.size = 101;
  FileStamp touched = same;
  touched.modified_ns += 1;
  FileStamp as_warned = {1, 8, 100, 20 * SECOND, 40 * SECOND};
  // Rewritten in place, its modification time put back: only the change
  // time tells.
  FileStamp time_put_back = same;
  time_put_back.changed_ns = 30 * SECOND;
  FileKnowledge changed_fresh = settled;  // a change 1 s before the load
  changed_fresh.own->stamp.changed_ns = 12 * SECOND;
  FileStamp same_change = same;
  same_change.changed_ns = 12 * SECOND;
  FileKnowledge standing_still = settled;  // times that writes do not move
  standing_still.times_move = false;
  const struct {
    const char* name;
    const FileKnowledge& known;
    OverChange over;
    FileStamp now;
    std::optional<uint64_t> hash;
    ChangeVerdict verdict;
  } cases[] = {
      {"same stamp, settled",
       settled,
       OverChange::kNever,
       same,
       {},
       ChangeVerdict::kMayWrite},
      {"same stamp, not settled",
       fresh,
       OverChange::kNever,
       same,
       {},
       ChangeVerdict::kReadNeeded},
      {"not settled, same hash", fresh, OverChange::kNever, same, 0xAA,
       ChangeVerdict::kMayWrite},
      {"not settled, other hash", fresh, OverChange::kNever, same, 0xAC,
       ChangeVerdict::kChanged},
      {"other inode",
       settled,
       OverChange::kNever,
       other_inode,
       {},
       ChangeVerdict::kReadNeeded},
      {"other size",
       settled,
       OverChange::kNever,
       longer,
       {},
       ChangeVerdict::kReadNeeded},
      {"other time, same hash", settled, OverChange::kNever, touched, 0xAA,
       ChangeVerdict::kMayWrite},
      {"as warned, allowed",
       warned,
       OverChange::kWhenWarned,
       as_warned,
       {},
       ChangeVerdict::kMayWrite},
      {"as warned, not allowed", warned, OverChange::kNever, as_warned, 0xBB,
       ChangeVerdict::kChanged},
      {"warned hash, allowed", warned, OverChange::kWhenWarned, touched, 0xBB,
       ChangeVerdict::kMayWrite},
      {"changed again after the warning", warned, OverChange::kWhenWarned,
       touched, 0xBC, ChangeVerdict::kChanged},
      {"nothing known", FileKnowledge(), OverChange::kWhenWarned, same, 0xAA,
       ChangeVerdict::kChanged},
      {"time put back, the change time moved",
       settled,
       OverChange::kNever,
       time_put_back,
       {},
       ChangeVerdict::kReadNeeded},
      {"change time not settled",
       changed_fresh,
       OverChange::kNever,
       same_change,
       {},
       ChangeVerdict::kReadNeeded},
      {"a file system whose times stand still",
       standing_still,
       OverChange::kNever,
       same,
       {},
       ChangeVerdict::kReadNeeded},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.verdict, judge_change(c.known, c.over, c.now, c.hash));
  }
}

// A save of tabrin's own whose writing left the file's times as they were
// shows a file system (or a clock's tick) in which another program's write
// could too: from then on only the hash tells.
TEST(RecordOwnSave, TimesThatDidNotMoveAreNotTrustedAgain) {
  const FileStamp before = {1, 7, 100, 10 * SECOND, 11 * SECOND, 10 * SECOND};
  FileStamp moved = before;
  moved.modified_ns += 1;
  FileStamp only_change_moved = before;
  only_change_moved.changed_ns += 1;
  const struct {
    const char* name;
    FileStamp after;
    bool trusted;
  } cases[] = {
      {"both moved", {1, 7, 100, 12 * SECOND, 13 * SECOND, 12 * SECOND}, true},
      {"the modification time moved", moved, true},
      {"the change time moved", only_change_moved, true},
      {"neither moved", before, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FileKnowledge known;
    known.warned = record(8, 0, 0, 0xBB);
    record_own_save(&known, {c.after, 0xAA}, before, c.after);
    EXPECT_EQ(c.trusted, known.times_move);
    EXPECT_EQ(0xAAu, known.own->hash);
    EXPECT_FALSE(known.warned.has_value());
  }
}

}  // namespace
}  // namespace tabrin
