#include "files/safe_save.h"

#include <algorithm>
#include <iterator>
#include <memory>
#include <new>
#include <optional>
#include <utility>
#include <vector>

#include "files/content_hash.h"
#include "files/new_files.h"
#include "files/side_files.h"
#include "files/whole_file.h"

namespace tabrin {

namespace {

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

bool has_cause(const Status& status, std::initializer_list<FailureCause> any) {
  return !status.ok() &&
         std::find(any.begin(), any.end(), status.failure().cause) != any.end();
}

// Why a new file cannot have everything the old one has, as opposed to a
// failure of the disk or of memory: the save may overwrite instead.
bool refuses_attributes(const Status& taken) {
  return has_cause(taken,
                   {FailureCause::kPermission, FailureCause::kNotSupported,
                    FailureCause::kDiskFull});
}

// Why a rename over the old file is refused where the old file may still
// be written: a bind mount (EBUSY), a sticky folder, a name on another
// device.
bool refuses_rename(const Status& renamed) {
  return has_cause(renamed, {FailureCause::kInUse, FailureCause::kPermission,
                             FailureCause::kCrossDevice});
}

// The file as it is now; zeros where the system cannot say, which only
// makes the next save read the file.
FileStamp stamp_of(SeamFile& file) {
  FileState state;
  return file.state(&state).ok() ? state.stamp : FileStamp();
}

// What the ordinary way came to.
enum class Replaced {
  kDone,          // saved, or failed for good: the outcome says which
  kMayOverwrite,  // failed with the file untouched, only because this way
                  // cannot keep everything the old file has here
};

// What the look at the file before its content is replaced found.
enum class Check { kMayWrite, kChanged, kFailed };

// The regular file at the table's name as a save begins.
struct OldFile {
  bool exists = false;
  FileState state;
  std::unique_ptr<SeamFile> read;  // null when it may not be read
};

// The new file of the ordinary way.
struct NewFile {
  std::unique_ptr<SeamFile> file;
  std::string name;  // while it has one that is not the table's own
  SideFileKind kind = SideFileKind::kUnfinished;
};

// The backup of the overwrite: where it is and how long the old file was.
struct Backup {
  std::unique_ptr<SeamFolder> private_folder;  // when not beside the file
  SeamFolder* folder = nullptr;
  std::unique_ptr<SeamFile> file;
  std::string name;
  uint64_t old_size = 0;
};

// One save, in the order of files/safe_save.h.
class Save {
 public:
  Save(const SavedFile& file, const ContentWriter& write_content,
       OverChange over, FileKnowledge* known)
      : seam_(file.seam),
        folder_(file.folder),
        name_(file.name),
        loaded_(file.loaded),
        write_content_(write_content),
        over_(over),
        known_(*known) {}

  SaveOutcome run() {
    if (replace_whole() == Replaced::kMayOverwrite && seam_.can_overwrite()) {
      // Only what the ordinary way left behind stays of its outcome.
      std::vector<LeftFile> left = std::move(outcome_.left);
      outcome_ = SaveOutcome();
      outcome_.left = std::move(left);
      overwrite_with_backup();
    }
    return std::move(outcome_);
  }

 private:
  Replaced replace_whole() {
    OldFile old;
    if (fails(look_at_old_file(&old))) {
      return Replaced::kDone;
    }
    NewFile made;
    Status step = create_file_to_name(seam_, folder_, side_file_stem(name_),
                                      &made.file, &made.name);
    if (!step.ok()) {
      // A folder that takes no new file, where the file may be written.
      const bool folder_refuses =
          old.exists && has_cause(step, {FailureCause::kPermission});
      return fails_over(step, folder_refuses);
    }
    bool may_overwrite = false;
    if (!old.exists) {
      // Nothing at the name (deleted, or a link put there): the new file
      // gets what the loaded file had, where it can.
      made.file->take_owner_and_bits(loaded_);
    } else {
      step = made.file->take_attributes(old.read.get(), old.state);
      if (has_cause(step, {FailureCause::kNotKept})) {
        step = Status();  // what the file system keeps, the new file has
      }
      may_overwrite = refuses_attributes(step);
    }
    const FileStamp unwritten = stamp_of(*made.file);
    FileSink sink(*made.file);
    if (step.ok()) {
      step = run_writer(write_content_, sink);
    }
    if (step.ok()) {
      step = made.file->flush();
    }
    if (!step.ok()) {
      discard(made);
      return fails_over(step, may_overwrite);
    }
    const FileStamp written = stamp_of(*made.file);
    old.read.reset();
    if (check_current() != Check::kMayWrite) {
      discard(made);
      return Replaced::kDone;
    }
    step = put_in_place(made, old.exists);
    if (!step.ok()) {
      discard(made);
      return fails_over(step, refuses_rename(step));
    }
    record_own({stamp_of(*made.file), sink.hash.value()}, unwritten, written);
    made.file.reset();
    if (fails(folder_.flush())) {
      outcome_.file = FileAfterFailure::kNewNotFlushed;
      return Replaced::kDone;
    }
    outcome_.end = SaveEnd::kSaved;
    return Replaced::kDone;
  }

  // What is at the file's name as the save begins: a regular file the new
  // one takes its owner, rights and attributes from, or nothing. A file the
  // user may not write is refused, as a direct write would be; a failure
  // to look is a failure, never taken for no file.
  Status look_at_old_file(OldFile* old) {
    Status looked = folder_.state_of(name_, &old->state);
    if (!looked.ok()) {
      return has_cause(looked, {FailureCause::kNotFound}) ? Status() : looked;
    }
    if (!old->state.regular) {
      return Status();
    }
    if (Status writable = folder_.check_writable(name_); !writable.ok()) {
      return writable;
    }
    old->exists = true;
    Status opened = folder_.open(name_, Access::kRead, &old->read);
    if (has_cause(opened, {FailureCause::kPermission})) {
      return Status();  // unreadable: its attributes cannot be given
    }
    return opened.ok() ? old->read->state(&old->state) : opened;
  }

  // Gives the new file the table's name, in place of the old file.
  Status put_in_place(NewFile& made, bool old_exists) {
    if (made.name.empty()) {
      // Made without a name: nothing was there to see until now. Where
      // nothing is at the file's name, the name is given at once.
      Status linked = folder_.link(*made.file, name_);
      if (!has_cause(linked, {FailureCause::kExists})) {
        return linked;
      }
      // The whole new file gets a name of its own first, which says that
      // it is complete: a kill before the rename leaves it to be found.
      for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name =
            side_file_name(SideFileKind::kNewVersion, side_file_stem(name_),
                           random_part(seam_));
        linked = folder_.link(*made.file, name);
        if (linked.ok()) {
          made.name = name;
          made.kind = SideFileKind::kNewVersion;
          break;
        }
        if (!has_cause(linked, {FailureCause::kExists})) {
          break;
        }
      }
      if (!linked.ok()) {
        return linked;
      }
    }
    Status placed;
    if (old_exists) {
      const std::string backup = side_file_name(
          SideFileKind::kBackup, side_file_stem(name_), random_part(seam_));
      placed = folder_.replace(*made.file, made.name, name_, backup);
      if (has_cause(placed, {FailureCause::kOldUnderBackupName})) {
        placed = bring_back(made, backup, placed);
      }
    } else {
      placed = folder_.rename(made.file.get(), made.name, name_, true);
    }
    if (placed.ok()) {
      made.name.clear();
    }
    return placed;
  }

  // After a replace that left the old file under `backup` and nothing at
  // the table's name: the new file is put there after all, or else the old
  // one back; if neither can be, the old content is only in the backup.
  Status bring_back(NewFile& made, const std::string& backup,
                    const Status& stopped) {
    if (folder_.rename(made.file.get(), made.name, name_, true).ok()) {
      folder_.remove(backup);
      return Status();
    }
    if (!folder_.rename(nullptr, backup, name_, false).ok()) {
      outcome_.file = FileAfterFailure::kMaybeDamaged;
      outcome_.backup_path = folder_.path_of(backup);
    }
    return stopped;
  }

  // Notes why a step of the ordinary way failed; what the save may do now.
  Replaced fails_over(const Status& step, bool may_overwrite) {
    outcome_.failure = step.failure();
    return may_overwrite ? Replaced::kMayOverwrite : Replaced::kDone;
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
    std::unique_ptr<SeamFile> current;
    Status opened = folder_.open(name_, Access::kRead, &current);
    if (has_cause(opened,
                  {FailureCause::kNotFound, FailureCause::kLinkInPlace})) {
      return Check::kMayWrite;  // deleted, or a link stands there: replaced
    }
    FileState now;
    if (has_cause(opened, {FailureCause::kPermission})) {
      // A file that may be written but not read: its state all the same.
      if (fails(folder_.state_of(name_, &now))) {
        return Check::kFailed;
      }
    } else if (fails(opened) || fails(current->state(&now))) {
      return Check::kFailed;
    }
    if (!now.regular) {
      return Check::kMayWrite;
    }
    return judge(now.stamp, [&](uint64_t* hash) {
      return current != nullptr ? hash_whole(*current, buffer_, hash) : opened;
    });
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

  // Closes the new file and removes it when it was not put in place; names
  // it when it had a name and could not be removed.
  void discard(NewFile& made) {
    made.file.reset();
    if (made.name.empty()) {
      return;
    }
    Status removed = folder_.remove(made.name);
    if (!removed.ok()) {
      outcome_.left.push_back(
          {made.kind, folder_.path_of(made.name), removed.failure()});
    }
    made.name.clear();
  }

  void overwrite_with_backup() {
    std::unique_ptr<SeamFile> old;
    if (fails(open_old_file(&old))) {
      return;
    }
    FileState now;
    if (fails(old->state(&now)) || judge(now.stamp, [&](uint64_t* hash) {
                                     return hash_whole(*old, buffer_, hash);
                                   }) != Check::kMayWrite) {
      return;
    }
    Backup backup;
    if (!back_up(*old, &backup)) {
      return;
    }
    // The new length first, so that its room is reserved before the old
    // content is touched: a full disk then fails with the file as it was.
    CountingSink counter;
    if (fails(run_writer(write_content_, counter)) ||
        fails(reserve(*old, counter.written))) {
      remove_backup(backup);
      return;
    }
    // Copied now, while nothing is at stake: memory may run short later.
    std::string kept = backup.folder->path_of(backup.name);
    const FileStamp unwritten = stamp_of(*old);
    std::optional<uint64_t> hash = overwrite_content(*old);
    if (hash.has_value()) {
      const FileStamp written = stamp_of(*old);
      record_own({written, *hash}, unwritten, written);
      outcome_.end = SaveEnd::kSaved;
      remove_backup(backup);
      return;
    }
    // The failure told is the overwrite's, whatever the restore says.
    const bool restored = restore(*old, backup).ok();
    record_what_is_there(*old, unwritten);
    if (restored) {
      remove_backup(backup);
      return;
    }
    outcome_.file = FileAfterFailure::kMaybeDamaged;
    outcome_.backup_path.swap(kept);
  }

  // Opens the old file for overwriting, never through a symbolic link.
  Status open_old_file(std::unique_ptr<SeamFile>* old) {
    Status opened = folder_.open(name_, Access::kReadWrite, old);
    FileState state;
    if (opened.ok() && (opened = (*old)->state(&state)).ok() &&
        !state.regular) {
      return FailureCause::kNotRegularFile;
    }
    return opened;
  }

  // Copies the old content to a new backup and flushes it and its folder:
  // beside the file where its folder allows, else in tabrin's private
  // cache folder. False, with the outcome saying where it tried, when no
  // folder took one.
  bool back_up(SeamFile& old, Backup* backup) {
    Status beside = back_up_into(folder_, side_file_stem(name_), old, backup);
    if (beside.ok()) {
      backup->folder = &folder_;
      return true;
    }
    outcome_.backup_attempts.push_back({folder_.path(), beside.failure()});
    std::string cache_path;
    Status in_cache =
        seam_.open_private_folder(true, &backup->private_folder, &cache_path);
    if (in_cache.ok()) {
      in_cache = back_up_into(*backup->private_folder,
                              side_file_stem_in_cache(folder_.path(), name_),
                              old, backup);
    }
    if (in_cache.ok()) {
      backup->folder = backup->private_folder.get();
      outcome_.backup_attempts.clear();
      return true;
    }
    outcome_.backup_attempts.push_back({cache_path, in_cache.failure()});
    outcome_.failure = Failure{FailureCause::kNoBackup, ""};
    return false;
  }

  // Copies the old file into a new backup in `folder` and flushes it and
  // the folder. A failed backup is removed, or else named as left.
  Status back_up_into(SeamFolder& folder, const std::string& stem,
                      SeamFile& old, Backup* backup) {
    std::unique_ptr<SeamFile> file;
    std::string name;
    Status made = create_side_file(seam_, folder, SideFileKind::kBackup, stem,
                                   &file, &name);
    if (!made.ok()) {
      return made;
    }
    uint64_t copied = 0;
    Status copy = copy_whole(old, *file, buffer_, &copied);
    if (copy.ok()) {
      copy = file->flush();
    }
    if (copy.ok()) {
      copy = folder.flush();
    }
    if (copy.ok()) {
      backup->file = std::move(file);
      backup->name = std::move(name);
      backup->old_size = copied;
      return Status();
    }
    file.reset();
    Status removed = folder.remove(name);
    if (!removed.ok()) {
      outcome_.left.push_back(
          {SideFileKind::kBackup, folder.path_of(name), removed.failure()});
    }
    return copy;
  }

  // Reserves room for the new content. Where the file system cannot, the
  // room it reports must hold what the new content needs beyond the blocks
  // the file has already, which the overwrite reuses: a full disk is then
  // found before the file is touched too, unless another program fills it
  // in between (and then the backup puts the old content back). Where it
  // cannot even say, the backup protects the file all the same.
  Status reserve(SeamFile& old, uint64_t size) {
    Status reserved = old.reserve(size);
    if (!has_cause(reserved, {FailureCause::kNotSupported})) {
      return reserved;
    }
    FileState state;
    uint64_t free = 0;
    uint64_t unit = 1;
    if (!old.state(&state).ok() || !old.free_space(&free, &unit).ok()) {
      return Status();
    }
    unit = std::max<uint64_t>(unit, 1);
    const auto in_units = [unit](uint64_t bytes) {
      return (bytes + unit - 1) / unit * unit;
    };
    const uint64_t held = in_units(state.stamp.size);
    const uint64_t needed = in_units(size) > held ? in_units(size) - held : 0;
    return needed > free ? Status(Failure{FailureCause::kDiskFull, ""})
                         : Status();
  }

  // Writes the new content over the old, cuts the file to its length and
  // flushes it; the hash of what it wrote, or nullopt when it failed.
  std::optional<uint64_t> overwrite_content(SeamFile& old) {
    try {
      FileSink sink(old);
      if (!fails(run_writer(write_content_, sink)) &&
          !fails(old.truncate(sink.written)) && !fails(old.flush())) {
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

  // Writes the backup's bytes back over the file, cuts it to the old
  // length and flushes it.
  Status restore(SeamFile& old, Backup& backup) {
    uint64_t copied = 0;
    Status restored = copy_whole(*backup.file, old, buffer_, &copied);
    if (restored.ok()) {
      restored = old.truncate(backup.old_size);
    }
    if (restored.ok()) {
      restored = old.flush();
    }
    return restored;
  }

  // After a failed overwrite, what the file holds now is what tabrin left.
  void record_what_is_there(SeamFile& old, const FileStamp& unwritten) {
    FileState now;
    uint64_t hash = 0;
    if (hash_whole(old, buffer_, &hash).ok() && old.state(&now).ok()) {
      record_own({now.stamp, hash}, unwritten, now.stamp);
    } else {
      known_.own.reset();  // nothing known: the next save asks first
      known_.warned.reset();
    }
  }

  void remove_backup(Backup& backup) {
    backup.file.reset();
    Status removed = backup.folder->remove(backup.name);
    if (!removed.ok()) {
      outcome_.left.push_back({SideFileKind::kBackup,
                               backup.folder->path_of(backup.name),
                               removed.failure()});
    }
  }

  // `before` and `after`: the file just before and just after this save
  // wrote its content, which tell whether writing moves its times.
  void record_own(const FileRecord& record, const FileStamp& before,
                  const FileStamp& after) {
    record_own_save(&known_, record, before, after);
  }

  Seam& seam_;
  SeamFolder& folder_;
  const std::string& name_;
  const FileState& loaded_;
  const ContentWriter& write_content_;
  OverChange over_;
  FileKnowledge& known_;
  SaveOutcome outcome_;
  PieceBuffer buffer_;  // for hashing and copying, both ways
};

}  // namespace

SaveOutcome save_safely(const SavedFile& file,
                        const ContentWriter& write_content, OverChange over,
                        FileKnowledge* known) {
  try {
    return Save(file, write_content, over, known).run();
  } catch (const std::bad_alloc& e) {
    SaveOutcome failed;
    failed.failure = out_of_memory(e.what());
    return failed;
  }
}

}  // namespace tabrin
