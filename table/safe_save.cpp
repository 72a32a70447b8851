#include "table/safe_save.h"

#include <new>
#include <utility>

#include "table/failure_reason.h"

namespace tabrin {

namespace {

// Hands the bytes on to one step of a save and counts them.
template <typename Step>
class StepSink : public ByteSink {
 public:
  explicit StepSink(Step step) : step_(step) {}

  bool write(std::string_view bytes, std::string* err) override {
    if (!step_(bytes, err)) {
      return false;
    }
    written += bytes.size();
    return true;
  }

  uint64_t written = 0;

 private:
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

// The ordinary way. Sets *may_overwrite when it failed, the file still
// untouched, only because it cannot keep everything the old file has here.
bool replace_whole(ReplaceSteps& steps, const ContentWriter& write_content,
                   bool* may_overwrite, std::string* backup_path,
                   std::string* err) {
  *may_overwrite = false;
  if (!steps.create_new_file(may_overwrite, err)) {
    return false;
  }
  if (!steps.carry_attributes(err)) {
    steps.discard_new();
    *may_overwrite = true;
    return false;
  }
  StepSink sink([&steps](std::string_view bytes, std::string* step_err) {
    return steps.write_new(bytes, step_err);
  });
  if (!run_writer(write_content, sink, err) || !steps.flush_new(err)) {
    steps.discard_new();
    return false;
  }
  if (steps.put_new_in_place(may_overwrite, backup_path, err)) {
    return true;
  }
  steps.discard_new();
  return false;
}

// Writes the new content over the old and cuts the file to its length.
bool overwrite_content(OverwriteSteps& steps,
                       const ContentWriter& write_content, std::string* err) {
  try {
    StepSink sink([&steps](std::string_view bytes, std::string* step_err) {
      return steps.overwrite(bytes, step_err);
    });
    return run_writer(write_content, sink, err) &&
           steps.finish_overwrite(sink.written, err);
  } catch (const std::bad_alloc& e) {
    // Memory ran out while a reason was being made: what counts now is
    // that the old content goes back.
    try {
      *err = out_of_memory_reason(e.what());
    } catch (const std::bad_alloc&) {
    }
    return false;
  }
}

bool overwrite_with_backup(OverwriteSteps& steps,
                           const ContentWriter& write_content,
                           std::string* backup_path, std::string* err) {
  if (!steps.open_old_file(err) || !steps.back_up_old_file(err)) {
    return false;
  }
  // The new length first, so that its room is reserved before the old
  // content is touched: a full disk then fails with the file as it was.
  CountingSink counter;
  if (!run_writer(write_content, counter, err) ||
      !steps.reserve(counter.written, err)) {
    steps.remove_backup();
    return false;
  }
  // Copied now, while nothing is at stake: memory may run short later.
  std::string kept = steps.backup_path();
  if (overwrite_content(steps, write_content, err)) {
    steps.remove_backup();
    return true;
  }
  std::string restore_err;
  if (steps.restore_old_file(&restore_err)) {
    steps.remove_backup();
    return false;
  }
  backup_path->swap(kept);
  return false;
}

}  // namespace

bool save_safely(ReplaceSteps& replace, OverwriteSteps* overwrite,
                 const ContentWriter& write_content, std::string* backup_path,
                 std::string* err) {
  backup_path->clear();
  bool may_overwrite = false;
  if (replace_whole(replace, write_content, &may_overwrite, backup_path, err)) {
    return true;
  }
  if (!may_overwrite || overwrite == nullptr) {
    return false;
  }
  return overwrite_with_backup(*overwrite, write_content, backup_path, err);
}

}  // namespace tabrin
