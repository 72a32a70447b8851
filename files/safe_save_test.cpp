#include "files/safe_save.h"

#include <functional>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "files/content_hash.h"
#include "files/recovery_file.h"
#include "files/side_files.h"
#include "files/table_file.h"
#include "files/whole_file.h"
#include "tests/support/failure_printing.h"
#include "tests/support/fake_file_system.h"
#include "tests/support/fault_seam.h"
#include "tests/support/memory_seam.h"
#include "tests/support/save_faults.h"
#include "tests/support/scratch_files.h"

namespace tabrin {
namespace {

const Failure OUT_OF_MEMORY = {FailureCause::kOutOfMemory, "std::bad_alloc"};

// What tabrin knows of the fake's file `path` right after loading it.
FileKnowledge loaded_as_it_is(FakeFileSystem& fs, const std::string& path) {
  FileKnowledge known;
  known.own = FileRecord{fs.stamp_of(path), content_hash(fs.files[path])};
  return known;
}

SaveOutcome save(FakeFileSystem& fs, FileKnowledge* known, OverChange over,
                 const std::string& text = "new") {
  return fs.save_directly(
      "t.csv", [&text](ByteSink& sink) { return sink.write(text); }, over,
      known);
}

// Writes half the content, then runs out of memory on the `failing_pass`th
// time it is run (from 1), and writes the whole content on the others.
struct RunsOutOfMemory {
  int failing_pass;
  int passes = 0;
  Status operator()(ByteSink& sink) {
    if (Status written = sink.write("new,"); !written.ok()) {
      return written;
    }
    if (++passes == failing_pass) {
      throw std::bad_alloc();
    }
    return sink.write("content\r\n");
  }
};

// Memory running out while the content is made is a failed save like any
// other: the file as it was, nothing left beside it.
TEST(SaveSafely, MemoryRunningOutLeavesTheFileAsItWas) {
  const struct {
    const char* name;
    bool folder_refuses;
    int failing_pass;
  } cases[] = {
      {"the ordinary way", false, 1},
      {"overwriting: measuring the content", true, 1},
      {"overwriting: writing it over the old", true, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeFileSystem fs;
    fs.files["t.csv"] = "old";
    fs.folder_refuses_new_files = c.folder_refuses;
    FileKnowledge known = loaded_as_it_is(fs, "t.csv");
    RunsOutOfMemory writer{c.failing_pass};
    const SaveOutcome saved =
        fs.save_directly("t.csv", std::ref(writer), OverChange::kNever, &known);
    EXPECT_EQ(SaveEnd::kFailed, saved.end);
    EXPECT_EQ(OUT_OF_MEMORY, saved.failure);
    EXPECT_EQ(FileAfterFailure::kAsBefore, saved.file);
    EXPECT_EQ((std::map<std::string, std::string>{{"t.csv", "old"}}), fs.files);
  }
}

// Without a way to overwrite (Windows), a folder that takes no new file
// ends the save with its reason.
TEST(SaveSafely, WithoutOverwritingTheOrdinaryWaysReasonStands) {
  FakeFileSystem fs;
  fs.files["t.csv"] = "old";
  fs.folder_refuses_new_files = true;
  FileKnowledge known = loaded_as_it_is(fs, "t.csv");
  const SaveOutcome saved = fs.save_directly(
      "t.csv", [](ByteSink& sink) { return sink.write("new"); },
      OverChange::kWhenWarned, &known, false);
  EXPECT_EQ(PERMISSION_DENIED_FAILURE, saved.failure);
  EXPECT_EQ("old", fs.files["t.csv"]);
}

// Another program's doings between the load and a save, by either way of
// saving: whether the first save writes, and whether a second one, asked
// for after the warning, writes over what the first found.
TEST(SaveSafely, AnotherProgramsChangeIsWrittenOverOnlyWhenAskedAfterAWarning) {
  const struct {
    const char* name;
    std::function<void(FakeFileSystem&)> act;
    bool changed;
  } cases[] = {
      {"nothing", [](FakeFileSystem&) {}, false},
      {"a row added in place",
       [](FakeFileSystem& fs) { fs.change_in_place("t.csv", "old\nrow"); },
       true},
      {"replaced by a rename",
       [](FakeFileSystem& fs) { fs.replace_by_rename("t.csv", "other"); },
       true},
      {"replaced by a rename with the same bytes",
       [](FakeFileSystem& fs) { fs.replace_by_rename("t.csv", "old"); }, false},
      {"only touched", [](FakeFileSystem& fs) { fs.touch("t.csv"); }, false},
      {"rewritten in place, its time put back",
       [](FakeFileSystem& fs) { fs.rewrite_keeping_time("t.csv", "odd"); },
       true},
      {"the same, where the file system keeps no change time",
       [](FakeFileSystem& fs) {
         fs.keeps_change_time = false;
         fs.rewrite_keeping_time("t.csv", "odd");
       },
       true},
      {"deleted", [](FakeFileSystem& fs) { fs.files.erase("t.csv"); }, false},
  };
  for (const bool overwriting : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) +
                   (overwriting ? ", overwritten" : ", replaced"));
      FakeFileSystem fs;
      fs.files["t.csv"] = "old";
      fs.folder_refuses_new_files = overwriting;
      FileKnowledge known = loaded_as_it_is(fs, "t.csv");
      c.act(fs);
      const std::map<std::string, std::string> before = fs.files;
      // A deleted file cannot be overwritten: only made again.
      const bool saves = !c.changed && !(overwriting && before.empty());
      SaveOutcome saved = save(fs, &known, OverChange::kWhenWarned);
      if (saves) {
        EXPECT_TRUE(saved.saved()) << saved.failure;
        EXPECT_EQ("new", fs.files["t.csv"]);
        continue;
      }
      if (!c.changed) {
        continue;
      }
      EXPECT_EQ(SaveEnd::kChangedByOther, saved.end);
      EXPECT_EQ(before, fs.files);
      // The add screen's save never writes over it; the menu's 3 does.
      EXPECT_EQ(SaveEnd::kChangedByOther,
                save(fs, &known, OverChange::kNever).end);
      EXPECT_EQ(before, fs.files);
      saved = save(fs, &known, OverChange::kWhenWarned);
      EXPECT_TRUE(saved.saved()) << saved.failure;
      EXPECT_EQ((std::map<std::string, std::string>{{"t.csv", "new"}}),
                fs.files);
    }
  }
}

// A change after the warning is warned about again; the file tabrin then
// wrote is its own, saved over without asking.
TEST(SaveSafely, AChangeAfterTheWarningIsWarnedAboutAgain) {
  FakeFileSystem fs;
  fs.files["t.csv"] = "old";
  FileKnowledge known = loaded_as_it_is(fs, "t.csv");
  fs.change_in_place("t.csv", "first");
  EXPECT_EQ(SaveEnd::kChangedByOther,
            save(fs, &known, OverChange::kWhenWarned).end);
  fs.change_in_place("t.csv", "second");
  EXPECT_EQ(SaveEnd::kChangedByOther,
            save(fs, &known, OverChange::kWhenWarned).end);
  EXPECT_EQ("second", fs.files["t.csv"]);
  EXPECT_TRUE(save(fs, &known, OverChange::kWhenWarned).saved());
  EXPECT_TRUE(save(fs, &known, OverChange::kNever, "newer").saved());
  EXPECT_EQ("newer", fs.files["t.csv"]);
}

// On a file system whose times do not move when a file is written (FAT
// through FUSE keeps them), tabrin's own save shows it, and from then on
// another program's change of the same size is found by the hash.
TEST(SaveSafely, WhereTimesStandStillTheHashFindsTheNextChange) {
  for (const bool overwriting : {false, true}) {
    SCOPED_TRACE(overwriting ? "overwritten" : "replaced");
    FakeFileSystem fs;
    fs.files["t.csv"] = "old";
    fs.times_stand_still = true;
    fs.folder_refuses_new_files = overwriting;
    FileKnowledge known = loaded_as_it_is(fs, "t.csv");
    fs.tick();
    ASSERT_TRUE(save(fs, &known, OverChange::kNever, "new").saved());
    EXPECT_FALSE(known.times_move);
    fs.change_in_place("t.csv", "odd");  // its times where they were
    EXPECT_EQ(SaveEnd::kChangedByOther,
              save(fs, &known, OverChange::kNever, "newer").end);
    EXPECT_EQ("odd", fs.files["t.csv"]);
  }
}

// The file is read for its hash only when its stamp cannot tell: a time
// that was less than 2 s old when recorded could hide a change made within
// the same tick of a coarse clock.
TEST(SaveSafely, TheFileIsReadOnlyWhenItsStampCannotTell) {
  for (const bool recorded_fresh : {false, true}) {
    SCOPED_TRACE(recorded_fresh ? "modified just before the load"
                                : "modified long before the load");
    FakeFileSystem fs;
    fs.files["t.csv"] = "old";
    if (recorded_fresh) {
      fs.written("t.csv", false);
    }
    FileKnowledge known = loaded_as_it_is(fs, "t.csv");
    // Another program writes as many bytes within the same tick.
    fs.files["t.csv"] = "odd";
    const SaveOutcome saved = save(fs, &known, OverChange::kWhenWarned);
    EXPECT_EQ(recorded_fresh ? 1 : 0, fs.hash_reads);
    EXPECT_EQ(recorded_fresh ? SaveEnd::kChangedByOther : SaveEnd::kSaved,
              saved.end);
  }
}

// A save that failed after changing the file leaves it known as it is
// now: the next save writes over it without a warning.
TEST(SaveSafely, AfterAFailedSaveThatChangedTheFileTheNextSaveGoesAhead) {
  const struct {
    const char* name;
    bool folder_refuses;
    std::set<SaveStep> fail_at;
    std::string after;
  } cases[] = {
      {"overwritten, then restored", true, {SaveStep::kOverwrite}, "old"},
      {"overwritten, restoring failed",
       true,
       {SaveStep::kOverwrite, SaveStep::kRestore},
       "ned"},
      {"put in place, the folder not flushed",
       false,
       {SaveStep::kFlushFolder},
       "new"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeFileSystem fs;
    fs.files["t.csv"] = "old";
    fs.folder_refuses_new_files = c.folder_refuses;
    FileKnowledge known = loaded_as_it_is(fs, "t.csv");
    fs.tick();
    fs.fail_at = c.fail_at;
    fs.fail_after_bytes = 2;
    EXPECT_EQ(SaveEnd::kFailed, save(fs, &known, OverChange::kNever).end);
    EXPECT_EQ(c.after, fs.files["t.csv"]);
    fs.fail_at.clear();
    EXPECT_TRUE(save(fs, &known, OverChange::kNever, "newer").saved());
    EXPECT_EQ("newer", fs.files["t.csv"]);
  }
}

// A write that says it wrote nothing is an I/O error, never a loop.
TEST(SaveSafely, AWriteThatWritesNothingFailsTheSave) {
  for (const bool overwriting : {false, true}) {
    SCOPED_TRACE(overwriting ? "overwritten" : "replaced");
    FakeFileSystem fs;
    fs.files["t.csv"] = "old";
    fs.folder_refuses_new_files = overwriting;
    fs.writes_stall = true;
    FileKnowledge known = loaded_as_it_is(fs, "t.csv");
    const SaveOutcome saved = save(fs, &known, OverChange::kNever);
    EXPECT_EQ(SaveEnd::kFailed, saved.end);
    if (overwriting) {
      // The backup is what that way writes first, in the cache folder.
      EXPECT_EQ(FailureCause::kNoBackup, saved.failure.cause);
      ASSERT_EQ(2u, saved.backup_attempts.size());
      EXPECT_EQ(IO_ERROR_FAILURE, saved.backup_attempts[1].failure);
    } else {
      EXPECT_EQ(IO_ERROR_FAILURE, saved.failure);
    }
    EXPECT_EQ(FileAfterFailure::kAsBefore, saved.file);
    EXPECT_EQ("old", fs.files["t.csv"]);
  }
}

// The table t.csv on a seam, loaded, with every call of the seam going
// through a FaultSeam that fails the steps asked for: the seam in memory,
// or the platform's own in a scratch folder (with tabrin's private cache
// folder in it too). Names of files beside the table are known in
// advance: their random part is always "fake01".
class TableOnSeam {
 public:
  TableOnSeam(bool native, const std::string& bytes)
      : native_(native), faults_(native ? native_seam() : memory_) {
    if (native_) {
      cache_home_.emplace(dir_.file("cache"));
      path_ = dir_.file("t.csv");
      write_file(path_, bytes);
    } else {
      path_ = "t.csv";
      memory_.files[path_] = bytes;
    }
    faults_.fixed_entropy = FAKE_ENTROPY;
    faults_.decide = [this](const SeamCall& call) { return steps(call); };
    EXPECT_TRUE(faults_.find_place(path_, &place_).ok());
    EXPECT_TRUE(place_.folder->state_of(place_.name, &loaded_).ok());
    known_.own = FileRecord{loaded_.stamp, content_hash(bytes)};
    steps.table_folder = place_.folder->path();
    steps.table_name = place_.name;
  }

  FaultSeam& seam() { return faults_; }
  Seam& unwrapped() { return native_ ? native_seam() : memory_; }
  MemorySeam& memory() { return memory_; }
  const std::string& path() const { return path_; }
  bool native() const { return native_; }

  SaveOutcome save(const std::string& text) {
    steps.begin_save();
    SaveOutcome saved = save_safely(
        {faults_, *place_.folder, place_.name, loaded_},
        [&text](ByteSink& sink) { return sink.write(text); },
        OverChange::kWhenWarned, &known_);
    steps.end();
    return saved;
  }

  std::string bytes() {
    return native_ ? read_file(path_) : memory_.files[path_];
  }

  // Writes a recovery file of the table with `text`.
  Status recover(const std::string& text, std::string* recovery_path) {
    steps.begin_recovery();
    RecoveryReport report;
    Status written = write_recovery_file(
        faults_, *place_.folder, place_.name,
        [&text](ByteSink& sink) { return sink.write(text); }, recovery_path,
        &report);
    steps.end();
    return written;
  }
  // The files beside the table and in the private cache folder, by name.
  std::map<std::string, std::string> beside() { return in_folder(false); }
  std::map<std::string, std::string> cached() { return in_folder(true); }

  // The names a save gives the table's backup, beside it or in the cache;
  // with kUnfinished, the name it has while it is written, where files
  // cannot be made without one.
  std::string backup_name(bool in_cache,
                          SideFileKind kind = SideFileKind::kBackup) const {
    const std::string stem =
        in_cache ? side_file_stem_in_cache(place_.folder->path(), place_.name)
                 : side_file_stem(place_.name);
    return side_file_name(kind, stem, side_file_random_part(FAKE_ENTROPY));
  }
  // Where the seam says that backup is.
  std::string backup_path(bool in_cache,
                          SideFileKind kind = SideFileKind::kBackup) {
    if (!in_cache) {
      return place_.folder->path_of(backup_name(false, kind));
    }
    std::unique_ptr<SeamFolder> cache;
    std::string cache_path;
    if (!unwrapped().open_private_folder(false, &cache, &cache_path).ok()) {
      return "";
    }
    return cache->path_of(backup_name(true, kind));
  }
  // The bytes of a file the seam named.
  std::string read(const std::string& path) {
    return native_ ? read_file(path) : memory_.files[path];
  }

  SaveFaults steps;

 private:
  std::string cache_folder() const {
    return native_ ? ScopedCacheHome::private_folder(dir_.file("cache"))
                   : memory_.cache_folder;
  }

  std::map<std::string, std::string> in_folder(bool in_cache) {
    std::map<std::string, std::string> found;
    if (!native_) {
      const std::string folder = in_cache ? memory_.cache_folder : ".";
      for (const auto& [file, bytes] : memory_.files) {
        if (fake_folder_of(file) == folder && file != path_) {
          found[fake_name_of(file)] = bytes;
        }
      }
      return found;
    }
    const std::string folder =
        in_cache ? cache_folder() : utf8_path(native_path(path_).parent_path());
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(native_path(folder), ec)) {
      const std::string name = utf8_path(entry.path().filename());
      if (name != "t.csv" && name != "cache") {
        found[name] = read_file(utf8_path(entry.path()));
      }
    }
    return found;
  }

  const bool native_;
  ScratchDir dir_;
  std::optional<ScopedCacheHome> cache_home_;
  MemorySeam memory_;
  FaultSeam faults_;
  std::string path_;
  SeamPlace place_;
  FileState loaded_;
  FileKnowledge known_;
};

const char* seam_name(bool native) {
  return native ? "the platform's seam" : "the seam in memory";
}

// A save that fails at any step of either way, on the seam in memory and
// on the platform's own: what the file holds afterwards, what the outcome
// says of it, and what is left beside it and in the cache folder. A seam
// that cannot overwrite (Windows) fails wherever only overwriting could
// have saved, with the file as it was and nothing left.
TEST(SaveSafely, EachStepThatFailsLeavesWhatTheOutcomeSays) {
  const std::string old_bytes = "a\nx\n";
  const std::string new_bytes = "a\r\nx\r\n";
  enum class Way { kReplace, kFolderRefuses, kCannotCarry, kRenameRefused };
  enum class Left {
    kNothing,
    kNewFile,
    kBackupBeside,
    kBackupCached,
    kUnfinishedBackups,  // beside and in the cache, with what was written
  };
  const struct {
    const char* name;
    Way way;
    std::set<SaveStep> fail_at;
    std::string file;  // the file afterwards
    SaveEnd end;
    FileAfterFailure after = FileAfterFailure::kAsBefore;
    Left left = Left::kNothing;
    bool no_unnamed_files = false;
  } cases[] = {
      {"replaced", Way::kReplace, {}, new_bytes, SaveEnd::kSaved},
      {"creating the new file",
       Way::kReplace,
       {SaveStep::kCreate},
       old_bytes,
       SaveEnd::kFailed},
      {"writing it",
       Way::kReplace,
       {SaveStep::kWrite},
       old_bytes,
       SaveEnd::kFailed},
      {"flushing it",
       Way::kReplace,
       {SaveStep::kFlush},
       old_bytes,
       SaveEnd::kFailed},
      {"looking at the file before it is replaced",
       Way::kReplace,
       {SaveStep::kCheck},
       old_bytes,
       SaveEnd::kFailed},
      {"renaming it",
       Way::kReplace,
       {SaveStep::kRename},
       old_bytes,
       SaveEnd::kFailed},
      {"renaming it, and removing it too",
       Way::kReplace,
       {SaveStep::kRename, SaveStep::kRemoveNew},
       old_bytes,
       SaveEnd::kFailed,
       FileAfterFailure::kAsBefore,
       Left::kNewFile},
      {"flushing the folder",
       Way::kReplace,
       {SaveStep::kFlushFolder},
       new_bytes,
       SaveEnd::kFailed,
       FileAfterFailure::kNewNotFlushed},
      {"overwritten: the folder takes no new file",
       Way::kFolderRefuses,
       {},
       new_bytes,
       SaveEnd::kSaved},
      {"overwritten: owner or access rights cannot be carried",
       Way::kCannotCarry,
       {},
       new_bytes,
       SaveEnd::kSaved},
      {"overwritten: the rename is refused",
       Way::kRenameRefused,
       {},
       new_bytes,
       SaveEnd::kSaved},
      {"opening the old file",
       Way::kRenameRefused,
       {SaveStep::kOpenOld},
       old_bytes,
       SaveEnd::kFailed},
      {"backing it up, anywhere",
       Way::kCannotCarry,
       {SaveStep::kBackup},
       old_bytes,
       SaveEnd::kFailed},
      {"backing it up, anywhere, under an unfinished save's name",
       Way::kCannotCarry,
       {SaveStep::kBackup},
       old_bytes,
       SaveEnd::kFailed,
       FileAfterFailure::kAsBefore,
       Left::kNothing,
       true},
      // Made without a name, a backup whose write failed goes as it is
      // closed: there is nothing to remove.
      {"backing it up, and removing it too",
       Way::kCannotCarry,
       {SaveStep::kBackup, SaveStep::kRemoveBackup},
       old_bytes,
       SaveEnd::kFailed},
      {"backing it up under an unfinished save's name, and removing it too",
       Way::kCannotCarry,
       {SaveStep::kBackup, SaveStep::kRemoveBackup},
       old_bytes,
       SaveEnd::kFailed,
       FileAfterFailure::kAsBefore,
       Left::kUnfinishedBackups,
       true},
      {"reserving room",
       Way::kFolderRefuses,
       {SaveStep::kReserve},
       old_bytes,
       SaveEnd::kFailed},
      {"overwriting, then restored",
       Way::kFolderRefuses,
       {SaveStep::kOverwrite},
       old_bytes,
       SaveEnd::kFailed},
      {"cutting and flushing, then restored",
       Way::kCannotCarry,
       {SaveStep::kFinish},
       old_bytes,
       SaveEnd::kFailed},
      {"overwritten, the backup not removed",
       Way::kCannotCarry,
       {SaveStep::kRemoveBackup},
       new_bytes,
       SaveEnd::kSaved,
       FileAfterFailure::kAsBefore,
       Left::kBackupBeside},
      {"overwritten in the cache's keeping, the backup not removed",
       Way::kFolderRefuses,
       {SaveStep::kRemoveBackup},
       new_bytes,
       SaveEnd::kSaved,
       FileAfterFailure::kAsBefore,
       Left::kBackupCached},
      {"overwriting, restored, the backup not removed",
       Way::kFolderRefuses,
       {SaveStep::kOverwrite, SaveStep::kRemoveBackup},
       old_bytes,
       SaveEnd::kFailed,
       FileAfterFailure::kAsBefore,
       Left::kBackupCached},
      {"overwriting, and restoring too",
       Way::kFolderRefuses,
       {SaveStep::kOverwrite, SaveStep::kRestore},
       "a\rx\n",
       SaveEnd::kFailed,
       FileAfterFailure::kMaybeDamaged,
       Left::kBackupCached},
      {"cutting and flushing, and restoring too",
       Way::kCannotCarry,
       {SaveStep::kFinish, SaveStep::kRestore},
       new_bytes,
       SaveEnd::kFailed,
       FileAfterFailure::kMaybeDamaged,
       Left::kBackupBeside},
  };
  for (const bool native : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", " + seam_name(native));
      TableOnSeam table(native, old_bytes);
      table.steps.folder_refuses_new_files = c.way == Way::kFolderRefuses;
      table.steps.cannot_carry = c.way == Way::kCannotCarry;
      table.steps.rename_refused = c.way == Way::kRenameRefused;
      table.steps.no_unnamed_files = c.no_unnamed_files;
      table.steps.fail_at = c.fail_at;
      table.steps.fail_after_bytes = 2;
      const SaveOutcome saved = table.save(new_bytes);
      const bool only_overwriting_saves =
          c.way != Way::kReplace && !table.seam().can_overwrite();
      if (only_overwriting_saves) {
        EXPECT_EQ(SaveEnd::kFailed, saved.end);
        EXPECT_EQ(FileAfterFailure::kAsBefore, saved.file);
        EXPECT_EQ(old_bytes, table.bytes());
        EXPECT_TRUE(table.beside().empty());
        continue;
      }
      EXPECT_EQ(c.end, saved.end) << saved.failure;
      EXPECT_EQ(c.file, table.bytes());
      if (c.end == SaveEnd::kFailed) {
        EXPECT_EQ(c.after, saved.file);
        // Why: the step's own failure, or where no backup could be made.
        EXPECT_EQ(c.fail_at.count(SaveStep::kBackup) > 0
                      ? FailureCause::kNoBackup
                      : FailureCause::kDiskFull,
                  saved.failure.cause);
      }
      const bool backup_cached = c.left == Left::kBackupCached;
      EXPECT_EQ(c.after == FileAfterFailure::kMaybeDamaged
                    ? table.backup_path(backup_cached)
                    : "",
                saved.backup_path);
      std::map<std::string, std::string> beside = table.beside();
      std::map<std::string, std::string> cached = table.cached();
      switch (c.left) {
        case Left::kNothing:
          EXPECT_TRUE(saved.left.empty());
          break;
        case Left::kNewFile:
          // Named as a whole new version where it was made without a
          // name, else still under the unfinished save's name.
          ASSERT_EQ(1u, saved.left.size());
          EXPECT_TRUE(saved.left[0].kind == SideFileKind::kNewVersion ||
                      saved.left[0].kind == SideFileKind::kUnfinished);
          ASSERT_EQ(1u, beside.size());
          EXPECT_EQ(new_bytes, beside.begin()->second);
          EXPECT_TRUE(saved.left[0].path.ends_with(beside.begin()->first));
          beside.clear();
          break;
        case Left::kBackupBeside:
        case Left::kBackupCached:
          if (c.after != FileAfterFailure::kMaybeDamaged) {
            ASSERT_EQ(1u, saved.left.size());
            EXPECT_EQ(SideFileKind::kBackup, saved.left[0].kind);
            EXPECT_EQ(table.backup_path(backup_cached), saved.left[0].path);
          }
          EXPECT_EQ(old_bytes,
                    (backup_cached ? cached
                                   : beside)[table.backup_name(backup_cached)]);
          (backup_cached ? cached : beside)
              .erase(table.backup_name(backup_cached));
          break;
        case Left::kUnfinishedBackups:
          // Each named as unfinished, in the outcome and by its name, and
          // holding what was written of the old content before the fault.
          ASSERT_EQ(2u, saved.left.size());
          for (const bool in_cache : {false, true}) {
            const LeftFile& left = saved.left[in_cache ? 1 : 0];
            EXPECT_EQ(SideFileKind::kUnfinished, left.kind);
            EXPECT_TRUE(left.is_backup);
            EXPECT_EQ(table.backup_path(in_cache, SideFileKind::kUnfinished),
                      left.path);
            auto& folder = in_cache ? cached : beside;
            const std::string name =
                table.backup_name(in_cache, SideFileKind::kUnfinished);
            EXPECT_EQ(old_bytes.substr(0, 2), folder[name]);
            folder.erase(name);
          }
          break;
      }
      // The next start never takes anything left for a backup of the old
      // content unless it holds it whole.
      SeamFileSystem next_start(table.unwrapped());
      for (const Leftover& left : next_start.find_leftovers(table.path())) {
        if (left.kind == SideFileKind::kBackup) {
          EXPECT_EQ(old_bytes, table.read(left.path)) << left.path;
        }
      }
      EXPECT_TRUE(beside.empty()) << beside.begin()->first;
      EXPECT_TRUE(cached.empty()) << cached.begin()->first;
    }
  }
}

// A file system that keeps no owner or access rights answers so when they
// are given (ENOSYS on FAT through FUSE): that is no failure, and the save
// replaces the file as anywhere else, with nothing to say of it; a
// recovery file is written all the same.
TEST(SaveSafely, AnAttributeTheFileSystemDoesNotKeepIsNoFailure) {
  for (const bool native : {false, true}) {
    SCOPED_TRACE(seam_name(native));
    TableOnSeam table(native, "old\r\n");
    table.steps.keeps_no_attributes = true;
    const SaveOutcome saved = table.save("new\r\n");
    EXPECT_TRUE(saved.saved()) << saved.failure;
    EXPECT_EQ("new\r\n", table.bytes());
    EXPECT_TRUE(saved.left.empty());
    EXPECT_TRUE(table.beside().empty());
    EXPECT_TRUE(
        table.cached().empty());  // no backup: replaced, not overwritten
    std::string recovery_path;
    EXPECT_TRUE(table.recover("kept\r\n", &recovery_path).ok());
    EXPECT_EQ("kept\r\n", table.read(recovery_path));
  }
}

// Where room cannot be reserved, the overwrite compares the room the file
// system reports with what the new content needs beyond the file's own
// blocks, and refuses before the file is touched when it does not fit.
TEST(SaveSafely, WithoutReservingTheFreeSpaceReportedDecides) {
  const std::string old_bytes = "old";
  const std::string new_bytes = "newer content";  // 10 bytes more
  const struct {
    const char* name;
    uint64_t free_bytes;
    bool saves;
  } cases[] = {
      {"room for it", 100, true},
      {"exactly the room", 10, true},
      {"a byte short", 9, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeFileSystem fs;
    fs.files["t.csv"] = old_bytes;
    fs.folder_refuses_new_files = true;  // overwritten
    fs.reserves = false;
    fs.free_bytes = c.free_bytes;
    FileKnowledge known = loaded_as_it_is(fs, "t.csv");
    const SaveOutcome saved = save(fs, &known, OverChange::kNever, new_bytes);
    EXPECT_EQ(c.saves, saved.saved());
    if (!c.saves) {
      EXPECT_EQ(Failure({FailureCause::kDiskFull, ""}), saved.failure);
      EXPECT_EQ(FileAfterFailure::kAsBefore, saved.file);
    }
    // Never touched when it did not fit; no backup left either way.
    EXPECT_EQ((std::map<std::string, std::string>{
                  {"t.csv", c.saves ? new_bytes : old_bytes}}),
              fs.files);
  }
}

// A replace that fails part-way leaves the files as the platform says,
// and the save leaves the table's name holding the old content or the new
// whenever it can: each way Windows' replace may end, played on the seam
// in memory, with the renames that may follow failing or not. A replace
// that succeeded with the old file still under the backup name removes
// it, or names it as left.
TEST(SaveSafely, AReplaceStoppedPartWayLeavesTheNameFull) {
  const std::string old_bytes = "old\r\n";
  const std::string new_bytes = "new\r\n";
  // What is at the backup name once the replace returns, and what removing
  // it does.
  enum class Backup { kNone, kGoes, kNotRemoved, kStaysUntilClosed };
  const struct {
    const char* name;
    std::optional<FailureCause> replace_fails;
    bool old_under_backup;   // the replace moved the old file there
    bool new_rename_fails;   // the new file cannot take the name after it
    bool back_rename_fails;  // nor the old one go back
    Backup backup;
    std::string file;  // at the table's name afterwards; "" none
    SaveEnd end;
    FileAfterFailure after;
  } cases[] = {
      {"the old file cannot be moved away", FailureCause::kReplacedNotRemoved,
       false, false, false, Backup::kNone, old_bytes, SaveEnd::kFailed,
       FileAfterFailure::kAsBefore},
      {"the new file cannot take the name", FailureCause::kReplacementNotMoved,
       false, false, false, Backup::kNone, old_bytes, SaveEnd::kFailed,
       FileAfterFailure::kAsBefore},
      {"the name left empty: the new file put there",
       FailureCause::kOldUnderBackupName, true, false, false, Backup::kGoes,
       new_bytes, SaveEnd::kSaved, FileAfterFailure::kAsBefore},
      {"the name left empty: the old file put back",
       FailureCause::kOldUnderBackupName, true, true, false, Backup::kNone,
       old_bytes, SaveEnd::kFailed, FileAfterFailure::kAsBefore},
      {"the name left empty, and neither file can take it",
       FailureCause::kOldUnderBackupName, true, true, true, Backup::kNone, "",
       SaveEnd::kFailed, FileAfterFailure::kOnlyInBackup},
      {"replaced, the backup removed", std::nullopt, true, false, false,
       Backup::kGoes, new_bytes, SaveEnd::kSaved, FileAfterFailure::kAsBefore},
      {"replaced, the backup not removed", std::nullopt, true, false, false,
       Backup::kNotRemoved, new_bytes, SaveEnd::kSaved,
       FileAfterFailure::kAsBefore},
      {"replaced, the backup held open by another program", std::nullopt, true,
       false, false, Backup::kStaysUntilClosed, new_bytes, SaveEnd::kSaved,
       FileAfterFailure::kAsBefore},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TableOnSeam table(false, old_bytes);
    MemorySeam& memory = table.memory();
    const std::string backup = table.backup_name(false);
    const std::string backup_path = table.backup_path(false);
    bool removed = false;
    table.seam().decide = [&](const SeamCall& call) {
      const bool of_backup = call.name == backup;
      switch (call.op) {
        case SeamOp::kReplace:
          if (c.old_under_backup) {
            memory.files[backup_path] = memory.files[table.path()];
            if (c.replace_fails) {
              memory.files.erase(table.path());
            }
          }
          return c.replace_fails
                     ? Fault::fail({*c.replace_fails, "stopped part-way"})
                     : Fault::none();
        case SeamOp::kRename:
          return (of_backup ? c.back_rename_fails : c.new_rename_fails)
                     ? Fault::fail(DEVICE_BUSY_FAILURE)
                     : Fault::none();
        case SeamOp::kRemove:
          removed = removed || of_backup;
          return of_backup && c.backup == Backup::kNotRemoved
                     ? Fault::fail(DEVICE_BUSY_FAILURE)
                     : Fault::none();
        case SeamOp::kStateOf:
          // Deleted, but in sight while the other program holds it.
          if (of_backup && removed && c.backup == Backup::kStaysUntilClosed) {
            memory.files[backup_path] = old_bytes;
          }
          return Fault::none();
        default:
          return Fault::none();
      }
    };
    const SaveOutcome saved = table.save(new_bytes);
    EXPECT_EQ(c.end, saved.end) << saved.failure;
    if (c.file.empty()) {
      EXPECT_EQ(0u, memory.files.count(table.path()));
    } else {
      EXPECT_EQ(c.file, table.bytes());
    }
    if (c.end == SaveEnd::kFailed) {
      EXPECT_EQ(*c.replace_fails, saved.failure.cause);
      EXPECT_EQ(c.after, saved.file);
    }
    EXPECT_EQ(c.after == FileAfterFailure::kOnlyInBackup ? backup_path : "",
              saved.backup_path);
    std::map<std::string, std::string> beside = table.beside();
    const bool backup_stays = c.after == FileAfterFailure::kOnlyInBackup ||
                              c.backup == Backup::kNotRemoved ||
                              c.backup == Backup::kStaysUntilClosed;
    if (backup_stays) {
      EXPECT_EQ(old_bytes, beside[backup]);
      beside.erase(backup);
    }
    // The new file never stays beside: it took the name, or went.
    EXPECT_TRUE(beside.empty()) << beside.begin()->first;
    const bool named_as_left = c.backup == Backup::kNotRemoved ||
                               c.backup == Backup::kStaysUntilClosed;
    ASSERT_EQ(named_as_left ? 1u : 0u, saved.left.size());
    if (named_as_left) {
      EXPECT_EQ(SideFileKind::kBackup, saved.left[0].kind);
      EXPECT_EQ(backup_path, saved.left[0].path);
      EXPECT_EQ(c.backup == Backup::kStaysUntilClosed,
                saved.left[0].until_closed);
      if (c.backup == Backup::kNotRemoved) {
        EXPECT_EQ(DEVICE_BUSY_FAILURE, saved.left[0].failure);
      }
    }
  }
}

// A save killed at any call of the seam, by either way, with files made
// without a name or not: the file holds its old content or the whole new
// one, or else a backup holds the old; and the next start finds what the
// save left, a backup or a new version only whole.
TEST(SaveSafely, KilledAtAnyCallTheOldContentIsKept) {
  const std::string old_bytes = "old,content\r\n";
  const std::string new_bytes = "new,content,longer\r\n";
  enum class Way { kReplace, kFolderRefuses, kCannotCarry };
  for (const bool native : {false, true}) {
    for (const Way way :
         {Way::kReplace, Way::kFolderRefuses, Way::kCannotCarry}) {
      for (const bool unnamed : {true, false}) {
        for (int call = 0;; ++call) {
          SCOPED_TRACE(std::string(seam_name(native)) + ", way " +
                       std::to_string(static_cast<int>(way)) +
                       (unnamed ? "" : ", no file without a name") +
                       ", killed at call " + std::to_string(call));
          TableOnSeam table(native, old_bytes);
          table.steps.folder_refuses_new_files = way == Way::kFolderRefuses;
          table.steps.cannot_carry = way == Way::kCannotCarry;
          table.steps.no_unnamed_files = !unnamed;
          const int before = static_cast<int>(table.seam().calls.size());
          table.seam().stop_at = before + call;
          table.save(new_bytes);
          const bool killed = table.seam().stopped();
          const std::string after = table.bytes();
          SeamFileSystem next_start(table.unwrapped());
          bool old_kept = after == old_bytes;
          for (const Leftover& left : next_start.find_leftovers(table.path())) {
            SCOPED_TRACE(left.path);
            EXPECT_FALSE(left.being_written);
            const std::string bytes = table.read(left.path);
            switch (left.kind) {
              case SideFileKind::kBackup:
                // Called a backup only when it holds the old content whole.
                EXPECT_EQ(old_bytes, bytes);
                old_kept = old_kept || bytes == old_bytes;
                break;
              case SideFileKind::kNewVersion:
                EXPECT_EQ(new_bytes, bytes);
                break;
              case SideFileKind::kUnfinished:
                break;  // anything: it says so
              case SideFileKind::kRecovery:
                ADD_FAILURE() << "a save made a recovery file";
                break;
            }
          }
          EXPECT_TRUE(after == new_bytes || old_kept)
              << "the old content is lost; the file holds: " << after;
          if (!killed) {
            // A seam that cannot overwrite saves by replacing alone.
            const bool saves =
                way == Way::kReplace || table.seam().can_overwrite();
            EXPECT_EQ(saves ? new_bytes : old_bytes, after);
            break;
          }
          ASSERT_LT(call, 200) << "the save never ends";
        }
      }
    }
  }
}

// A save's content is hashed as it is written: a stretch long enough to be
// hashed by a second thread while it is written, between short pieces,
// gives the hash of the bytes the file holds, whichever writes come first.
TEST(FileSink, HashesWhatItWrites) {
  std::string stretch;
  for (int i = 0; stretch.size() < (size_t{9} << 20) + 77; ++i) {
    stretch += std::to_string(i) + ",山田\r\n";
  }
  for (const std::string& before :
       {std::string(), std::string("id,名前\r\n"), std::string(1024, 'x')}) {
    MemorySeam fs;
    SeamPlace place;
    ASSERT_TRUE(fs.find_place("/d/t.csv", &place).ok());
    std::unique_ptr<SeamFile> file;
    ASSERT_TRUE(place.folder->create("t.csv", &file).ok());
    FileSink sink(*file);
    ASSERT_TRUE(sink.write(before).ok());
    ASSERT_TRUE(sink.write(stretch).ok());
    ASSERT_TRUE(sink.write("end\r\n").ok());
    const std::string all = before + stretch + "end\r\n";
    EXPECT_EQ(sink.written, all.size());
    EXPECT_EQ(fs.files["/d/t.csv"], all);
    EXPECT_EQ(sink.hash.value(), content_hash(all)) << before.size();
  }
}

}  // namespace
}  // namespace tabrin
