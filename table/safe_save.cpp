#include "table/safe_save.h"

#include <algorithm>
#include <new>
#include <optional>
#include <utility>

#include "table/content_hash.h"
#include "table/failure_reason.h"

namespace tabrin {

namespace {

// Hands the bytes on to one step of a save, counting and hashing them. A
// large piece goes on in parts, each hashed just before it is handed on,
// while it is still in the processor's cache.
template <typename Step>
class StepSink : public ByteSink {
 public:
  explicit StepSink(Step step) : step_(step) {}

  bool write(std::string_view bytes, std::string* err) override {
    while (!bytes.empty()) {
      const std::string_view part = bytes.substr(0, PART_BYTES);
      hash.add(part);
      if (!step_(part, err)) {
        return false;
      }
      written += part.size();
      bytes.remove_prefix(part.size());
    }
    return true;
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
  bool write(std::string_view bytes, std::string* /*err*/) override {
    written += bytes.size();
    return true;
  }
  uint64_t written = 0;
};

// Runs write_content into `sink`. On failure *err says why: the sink's
// reason, or that memory ran out while the content was being made.
bool run_writer(const ContentWriter& write_content, ByteSink& sink,
                std::string* err) {
  try {
    std::string reason;
    if (write_content(sink, &reason)) {
      return true;
    }
    *err = reason.empty() ? describe_failure(FailureCause::kIoError, "")
                          : std::move(reason);
  } catch (const std::bad_alloc& e) {
    *err = out_of_memory_reason(e.what());
  }
  return false;
}

// What the look at the file before its content is replaced found.
enum class Check { kMayWrite, kChanged, kFailed };

// One save, in the order of table/safe_save.h.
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
    bool may_overwrite = false;
    if (!replace_whole(&may_overwrite) && may_overwrite &&
        overwrite_ != nullptr) {
      // Only what the ordinary way left behind stays of its outcome.
      std::vector<LeftFile> left = std::move(outcome_.left);
      outcome_ = SaveOutcome();
      outcome_.left = std::move(left);
      overwrite_with_backup(*overwrite_);
    }
    return std::move(outcome_);
  }

 private:
  // The ordinary way. Sets *may_overwrite when it failed, the file still
  // untouched, only because it cannot keep everything the old file has here.
  bool replace_whole(bool* may_overwrite) {
    *may_overwrite = false;
    std::string& err = outcome_.reason;
    if (!replace_.create_new_file(may_overwrite, &err)) {
      return false;
    }
    StepSink sink([this](std::string_view bytes, std::string* step_err) {
      return replace_.write_new(bytes, step_err);
    });
    if (!replace_.carry_attributes(may_overwrite, &err) ||
        !run_writer(write_content_, sink, &err) || !replace_.flush_new(&err)) {
      discard_new();
      return false;
    }
    const Check check = check_current();
    if (check != Check::kMayWrite ||
        !replace_.put_new_in_place(may_overwrite, &outcome_.backup_path,
                                   &err)) {
      if (check == Check::kMayWrite && !outcome_.backup_path.empty()) {
        outcome_.file = FileAfterFailure::kMaybeDamaged;
      }
      discard_new();
      return false;
    }
    record_own({replace_.stamp_new(), sink.hash.value()});
    if (!replace_.flush_folder(&err)) {
      outcome_.file = FileAfterFailure::kNewNotFlushed;
      return false;
    }
    outcome_.end = SaveEnd::kSaved;
    return true;
  }

  // Looks at what is at the file's name now, before the new file takes it.
  Check check_current() {
    FileStamp now;
    bool gone = false;
    if (!replace_.open_current(&now, &gone, &outcome_.reason)) {
      return Check::kFailed;
    }
    if (gone) {
      return Check::kMayWrite;  // made again, as it was deleted
    }
    return judge(now, [this](uint64_t* hash, std::string* err) {
      return replace_.hash_current(hash, err);
    });
  }

  // Whether the file found as `now` may be written over, reading it with
  // `hash_file` when only its bytes can tell.
  template <typename HashFile>
  Check judge(const FileStamp& now, HashFile hash_file) {
    ChangeVerdict verdict = judge_change(known_, over_, now, std::nullopt);
    uint64_t hash = 0;
    if (verdict == ChangeVerdict::kReadNeeded) {
      if (!hash_file(&hash, &outcome_.reason)) {
        return Check::kFailed;
      }
      verdict = judge_change(known_, over_, now, hash);
    }
    if (verdict == ChangeVerdict::kMayWrite) {
      return Check::kMayWrite;
    }
    known_.warned = FileRecord{now, hash};
    outcome_.end = SaveEnd::kChangedByOther;
    outcome_.reason.clear();
    return Check::kChanged;
  }

  void discard_new() {
    LeftFile left;
    if (!replace_.discard_new(&left)) {
      outcome_.left.push_back(std::move(left));
    }
  }

  void overwrite_with_backup(OverwriteSteps& steps) {
    std::string& err = outcome_.reason;
    FileStamp now;
    if (!steps.open_old_file(&now, &err) ||
        judge(now, [&steps](uint64_t* hash, std::string* hash_err) {
          return steps.hash_old(hash, hash_err);
        }) != Check::kMayWrite) {
      return;
    }
    if (!steps.back_up_old_file(&outcome_.backup_attempts, &outcome_.left,
                                &err)) {
      return;
    }
    // The new length first, so that its room is reserved before the old
    // content is touched: a full disk then fails with the file as it was.
    CountingSink counter;
    if (!run_writer(write_content_, counter, &err) ||
        !steps.reserve(counter.written, &err)) {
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
    std::string restore_err;
    const bool restored = steps.restore_old_file(&restore_err);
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
    std::string& err = outcome_.reason;
    try {
      StepSink sink([&steps](std::string_view bytes, std::string* step_err) {
        return steps.overwrite(bytes, step_err);
      });
      if (run_writer(write_content_, sink, &err) &&
          steps.finish_overwrite(sink.written, &err)) {
        return sink.hash.value();
      }
    } catch (const std::bad_alloc& e) {
      // Memory ran out while a reason was being made: what counts now is
      // that the old content goes back.
      try {
        err = out_of_memory_reason(e.what());
      } catch (const std::bad_alloc&) {
      }
    }
    return std::nullopt;
  }

  // After a failed overwrite, what the file holds now is what tabrin left.
  void record_what_is_there(OverwriteSteps& steps) {
    uint64_t hash = 0;
    std::string hash_err;
    if (steps.hash_old(&hash, &hash_err)) {
      record_own({steps.stamp_old(), hash});
    } else {
      known_.own.reset();  // nothing known: the next save asks first
      known_.warned.reset();
    }
  }

  void remove_backup(OverwriteSteps& steps) {
    std::string reason;
    if (!steps.remove_backup(&reason)) {
      outcome_.left.push_back(
          {SideFileKind::kBackup, steps.backup_path(), std::move(reason)});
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
    failed.reason = out_of_memory_reason(e.what());
    return failed;
  }
}

}  // namespace tabrin
