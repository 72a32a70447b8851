#include "files/safe_save.h"

#include <algorithm>
#include <iterator>
#include <new>
#include <optional>
#include <utility>

#include "files/content_hash.h"

namespace tabrin {

namespace {

// Hands the bytes on to one step of a save, counting and hashing them. A
// large piece goes on in parts, each hashed just before it is handed on,
// while it is still in the processor's cache.
template <typename Step>
class StepSink : public ByteSink {
 public:
  explicit StepSink(Step step) : step_(step) {}

  Status write(std::string_view bytes) override {
    while (!bytes.empty()) {
      const std::string_view part = bytes.substr(0, PART_BYTES);
      hash.add(part);
      Status written_part = step_(part);
      if (!written_part.ok()) {
        return written_part;
      }
      written += part.size();
      bytes.remove_prefix(part.size());
    }
    return Status();
  }

  uint64_t written = 0;
  ContentHash hash;

 private:
  static constexpr size_t PART_BYTES = size_t{1} << 20;
  Step step_;
};

// Counts the bytes of the content without keeping them.
class CountingSink : public ByteSink {
 public:
  Status write(std::string_view bytes) override {
    written += bytes.size();
    return Status();
  }
  uint64_t written = 0;
};

// Runs write_content into `sink`. A failure is the sink's, or memory that
// ran out while the content was being made.
Status run_writer(const ContentWriter& write_content, ByteSink& sink) {
  try {
    return write_content(sink);
  } catch (const std::bad_alloc& e) {
    return out_of_memory(e.what());
  }
}

// What the look at the file before its content is replaced found.
enum class Check { kMayWrite, kChanged, kFailed };

// One save, in the order of files/safe_save.h.
class Save {
 public:
  Save(ReplaceSteps& replace, OverwriteSteps* overwrite,
       const ContentWriter& write_content, OverChange over,
       FileKnowledge* known)
      : replace_(replace),
        overwrite_(overwrite),
        write_content_(write_content),
        over_(over),
        known_(*known) {}

  SaveOutcome run() {
    if (replace_whole() && overwrite_ != nullptr) {
      // Only what the ordinary way left behind stays of its outcome.
      std::vector<LeftFile> left = std::move(outcome_.left);
      outcome_ = SaveOutcome();
      outcome_.left = std::move(left);
      overwrite_with_backup(*overwrite_);
    }
    return std::move(outcome_);
  }

 private:
  // The ordinary way. Returns whether the save may go on by overwriting:
  // the ordinary way failed, the file still untouched, only because it
  // cannot keep everything the old file has here.
  bool replace_whole() {
    const StepStatus created = replace_.create_new_file();
    if (!created.ok()) {
      return fails_over_to_overwrite(created);
    }
    StepSink sink(
        [this](std::string_view bytes) { return replace_.write_new(bytes); });
    StepStatus written = replace_.carry_attributes();
    if (written.ok()) {
      written = run_writer(write_content_, sink);
    }
    if (written.ok()) {
      written = replace_.flush_new();
    }
    if (!written.ok()) {
      discard_new();
      return fails_over_to_overwrite(written);
    }
    if (check_current() != Check::kMayWrite) {
      discard_new();
      return false;
    }
    const StepStatus placed = replace_.put_new_in_place();
    if (!placed.ok()) {
      if (!placed.backup_path().empty()) {
        outcome_.file = FileAfterFailure::kMaybeDamaged;
        outcome_.backup_path = placed.backup_path();
      }
      discard_new();
      return fails_over_to_overwrite(placed);
    }
    record_own({replace_.stamp_new(), sink.hash.value()});
    if (fails(replace_.flush_folder())) {
      outcome_.file = FileAfterFailure::kNewNotFlushed;
      return false;
    }
    outcome_.end = SaveEnd::kSaved;
    return false;
  }

  // Notes why a step of the ordinary way failed; whether the save may go
  // on by overwriting.
  bool fails_over_to_overwrite(const StepStatus& step) {
    outcome_.failure = step.failure();
    return step.may_overwrite_instead();
  }

  // Notes why a step failed, when it did; true when it did.
  bool fails(const Status& status) {
    if (status.ok()) {
      return false;
    }
    outcome_.failure = status.failure();
    return true;
  }

  // Looks at what is at the file's name now, before the new file takes it.
  Check check_current() {
    std::optional<FileStamp> now;
    if (fails(replace_.open_current(&now))) {
      return Check::kFailed;
    }
    if (!now.has_value()) {
      return Check::kMayWrite;  // made again, as it was deleted
    }
    return judge(
        *now, [this](uint64_t* hash) { return replace_.hash_current(hash); });
  }

  // Whether the file found as `now` may be written over, reading it with
  // `hash_file` when only its bytes can tell.
  template <typename HashFile>
  Check judge(const FileStamp& now, HashFile hash_file) {
    ChangeVerdict verdict = judge_change(known_, over_, now, std::nullopt);
    uint64_t hash = 0;
    if (verdict == ChangeVerdict::kReadNeeded) {
      if (fails(hash_file(&hash))) {
        return Check::kFailed;
      }
      verdict = judge_change(known_, over_, now, hash);
    }
    if (verdict == ChangeVerdict::kMayWrite) {
      return Check::kMayWrite;
    }
    known_.warned = FileRecord{now, hash};
    outcome_.end = SaveEnd::kChangedByOther;
    outcome_.failure = Failure();
    return Check::kChanged;
  }

  void discard_new() {
    std::optional<LeftFile> left = replace_.discard_new();
    if (left.has_value()) {
      outcome_.left.push_back(std::move(*left));
    }
  }

  void overwrite_with_backup(OverwriteSteps& steps) {
    FileStamp now;
    if (fails(steps.open_old_file(&now)) ||
        judge(now, [&steps](uint64_t* hash) { return steps.hash_old(hash); }) !=
            Check::kMayWrite) {
      return;
    }
    BackupOutcome backup = steps.back_up_old_file();
    std::move(backup.left.begin(), backup.left.end(),
              std::back_inserter(outcome_.left));
    if (!backup.made) {
      outcome_.failure = Failure{FailureCause::kNoBackup, ""};
      outcome_.backup_attempts = std::move(backup.attempts);
      return;
    }
    // The new length first, so that its room is reserved before the old
    // content is touched: a full disk then fails with the file as it was.
    CountingSink counter;
    if (fails(run_writer(write_content_, counter)) ||
        fails(steps.reserve(counter.written))) {
      remove_backup(steps);
      return;
    }
    // Copied now, while nothing is at stake: memory may run short later.
    std::string kept = steps.backup_path();
    std::optional<uint64_t> hash = overwrite_content(steps);
    if (hash.has_value()) {
      record_own({steps.stamp_old(), *hash});
      outcome_.end = SaveEnd::kSaved;
      remove_backup(steps);
      return;
    }
    // The failure told is the overwrite's, whatever the restore says.
    const bool restored = steps.restore_old_file().ok();
    record_what_is_there(steps);
    if (restored) {
      remove_backup(steps);
      return;
    }
    outcome_.file = FileAfterFailure::kMaybeDamaged;
    outcome_.backup_path.swap(kept);
  }

  // Writes the new content over the old and cuts the file to its length;
  // the hash of what it wrote, or nullopt when it failed.
  std::optional<uint64_t> overwrite_content(OverwriteSteps& steps) {
    try {
      StepSink sink(
          [&steps](std::string_view bytes) { return steps.overwrite(bytes); });
      if (!fails(run_writer(write_content_, sink)) &&
          !fails(steps.finish_overwrite(sink.written))) {
        return sink.hash.value();
      }
    } catch (const std::bad_alloc& e) {
      // Memory ran out while a reason was being kept: what counts now is
      // that the old content goes back.
      try {
        outcome_.failure = out_of_memory(e.what());
      } catch (const std::bad_alloc&) {
      }
    }
    return std::nullopt;
  }

  // After a failed overwrite, what the file holds now is what tabrin left.
  void record_what_is_there(OverwriteSteps& steps) {
    uint64_t hash = 0;
    if (steps.hash_old(&hash).ok()) {
      record_own({steps.stamp_old(), hash});
    } else {
      known_.own.reset();  // nothing known: the next save asks first
      known_.warned.reset();
    }
  }

  void remove_backup(OverwriteSteps& steps) {
    const Status removed = steps.remove_backup();
    if (!removed.ok()) {
      outcome_.left.push_back(
          {SideFileKind::kBackup, steps.backup_path(), removed.failure()});
    }
  }

  void record_own(const FileRecord& record) {
    known_.own = record;
    known_.warned.reset();
  }

  ReplaceSteps& replace_;
  OverwriteSteps* overwrite_;
  const ContentWriter& write_content_;
  OverChange over_;
  FileKnowledge& known_;
  SaveOutcome outcome_;
};
}  // namespace

SaveOutcome save_safely(ReplaceSteps& replace, OverwriteSteps* overwrite,
                        const ContentWriter& write_content, OverChange over,
                        FileKnowledge* known) {
  try {
    return Save(replace, overwrite, write_content, over, known).run();
  } catch (const std::bad_alloc& e) {
    SaveOutcome failed;
    failed.failure = out_of_memory(e.what());
    return failed;
  }
}

}  // namespace tabrin
