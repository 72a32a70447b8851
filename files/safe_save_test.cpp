#include "files/safe_save.h"

#include <functional>
#include <new>
#include <string>

#include <gtest/gtest.h>

#include "files/content_hash.h"
#include "tests/support/failure_printing.h"
#include "tests/support/fake_file_system.h"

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
    const SaveOutcome saved = fs.save_directly("t.csv", std::ref(writer),
                                               OverChange::kNever, &known);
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

}  // namespace
}  // namespace tabrin
