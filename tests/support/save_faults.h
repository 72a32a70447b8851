// The steps of a save (files/safe_save.h), and the faults that make a
// chosen step fail, as rules for a FaultSeam (tests/support/fault_seam.h):
// the same rules fail the same step on the in-memory seam and on the real
// one of the platform.
#ifndef TABRIN_TESTS_SUPPORT_SAVE_FAULTS_H_
#define TABRIN_TESTS_SUPPORT_SAVE_FAULTS_H_

#include <algorithm>
#include <cstdint>
#include <optional>
#include <set>
#include <string>

#include "files/side_files.h"
#include "tests/support/fault_seam.h"
#include "tests/support/memory_seam.h"

namespace tabrin {

// The steps of a save, to choose one that fails.
enum class SaveStep {
  // The ordinary way.
  kCreate,
  kWrite,  // after fail_after_bytes bytes
  kFlush,
  kCheck,  // looking at the file before it is replaced, either way
  kRename,
  kFlushFolder,
  kRemoveNew,  // removing a new version that was not put in place
  // The overwrite with a backup.
  kOpenOld,
  kBackup,
  kReserve,
  kOverwrite,  // after fail_after_bytes bytes
  kFinish,
  kRestore,
  kRemoveBackup,
};

// What the system allows besides the steps that fail: a folder that takes
// no new file (but the file may be written), a new file that cannot get
// the old one's owner or access rights, a name that cannot be replaced in
// one step (a bind mount, a sticky folder).
struct SaveFaults {
  std::set<SaveStep> fail_at;
  size_t fail_after_bytes = 0;
  Failure fail_with = DISK_FULL_FAILURE;
  bool folder_refuses_new_files = false;
  bool cannot_carry = false;
  bool rename_refused = false;
  bool fail_recovery = false;
  // A file system that keeps no owner or access rights (FAT through FUSE:
  // fchown and fchmod answer ENOSYS).
  bool keeps_no_attributes = false;

  // The table's folder and name. Set by whoever runs the save.
  std::string table_folder;
  std::string table_name;

  // Called as a save begins and a recovery file is written.
  void begin_save() {
    in_save_ = true;
    in_recovery_ = false;
    new_flushed_ = false;
    placed_ = false;
    restoring_ = false;
  }
  void begin_recovery() {
    in_save_ = false;
    in_recovery_ = true;
  }
  void end() {
    in_save_ = false;
    in_recovery_ = false;
  }

  Fault operator()(const SeamCall& call) {
    const Fault fault = decide(call);
    note(call, fault);
    return fault;
  }

 private:
  std::optional<SideFileKind> kind_of(const std::string& name) const {
    return side_file_kind(name, side_file_stem(table_name));
  }
  bool in_table_folder(const SeamCall& call) const {
    return call.folder == table_folder;
  }
  bool is_table(const SeamCall& call) const {
    return in_table_folder(call) && call.name == table_name && !call.loaded;
  }
  // The new file of the ordinary way: made without a name, or under an
  // unfinished save's or a new version's.
  bool is_new_file(const SeamCall& call) const {
    if (!in_table_folder(call) || call.loaded) {
      return false;
    }
    const std::optional<SideFileKind> kind = kind_of(call.name);
    return call.name.empty() || kind == SideFileKind::kUnfinished ||
           kind == SideFileKind::kNewVersion;
  }
  bool is_backup(const SeamCall& call) const {
    const std::optional<SideFileKind> kind =
        side_file_kind(call.name, side_file_stem(table_name));
    // In the cache folder, a backup's name carries the folder's hash too.
    return kind == SideFileKind::kBackup ||
           (!in_table_folder(call) &&
            call.name.find(".tabrin-backup-") != std::string::npos);
  }
  bool at(SaveStep step) const { return in_save_ && fail_at.count(step) > 0; }
  bool makes_file(const SeamCall& call) const {
    return call.op == SeamOp::kCreateUnnamed || call.op == SeamOp::kCreate;
  }

  // A write that fails once fail_after_bytes of the content are written.
  Fault write_fault(const SeamCall& call) const {
    if (call.offset + call.bytes <= fail_after_bytes) {
      return Fault::none();
    }
    return Fault::fail_after(
        fail_after_bytes - std::min<uint64_t>(call.offset, fail_after_bytes),
        fail_with);
  }

  Fault decide(const SeamCall& call) const {
    const Fault failed = Fault::fail(fail_with);
    if (keeps_no_attributes && (call.op == SeamOp::kTakeAttributes ||
                                call.op == SeamOp::kMakePrivate)) {
      return Fault::fail({FailureCause::kNotKept, "Function not implemented"});
    }
    if (folder_refuses_new_files && makes_file(call) && in_table_folder(call)) {
      return Fault::fail(PERMISSION_DENIED_FAILURE);
    }
    if (in_recovery_ && fail_recovery && makes_file(call)) {
      return failed;
    }
    if (!in_save_) {
      return Fault::none();
    }
    const bool new_file = is_new_file(call);
    const bool table = is_table(call);
    switch (call.op) {
      case SeamOp::kCreateUnnamed:
      case SeamOp::kCreate:
        if (is_backup(call)) {
          return at(SaveStep::kBackup) ? failed : Fault::none();
        }
        return at(SaveStep::kCreate) && in_table_folder(call) ? failed
                                                              : Fault::none();
      case SeamOp::kTakeAttributes:
        return cannot_carry ? Fault::fail(PERMISSION_DENIED_FAILURE)
                            : Fault::none();
      case SeamOp::kWrite:
        if (new_file && at(SaveStep::kWrite)) {
          return write_fault(call);
        }
        if (table && restoring_ && at(SaveStep::kRestore)) {
          return failed;
        }
        if (table && !restoring_ && at(SaveStep::kOverwrite)) {
          return write_fault(call);
        }
        return Fault::none();
      case SeamOp::kFlush:
        if (new_file && at(SaveStep::kFlush)) {
          return failed;
        }
        return table && restoring_ && at(SaveStep::kRestore) ? failed
                                                             : Fault::none();
      case SeamOp::kTruncate:
        if (table && restoring_ && at(SaveStep::kRestore)) {
          return failed;
        }
        return table && !restoring_ && at(SaveStep::kFinish) ? failed
                                                             : Fault::none();
      case SeamOp::kOpen:
        if (table && call.access == Access::kReadWrite &&
            (at(SaveStep::kOpenOld) || at(SaveStep::kCheck))) {
          return failed;
        }
        return table && new_flushed_ && at(SaveStep::kCheck) ? failed
                                                             : Fault::none();
      case SeamOp::kRename:
      case SeamOp::kReplace:
        if (call.to != table_name || !in_table_folder(call)) {
          return Fault::none();
        }
        if (rename_refused) {
          return Fault::fail(DEVICE_BUSY_FAILURE);
        }
        return at(SaveStep::kRename) ? failed : Fault::none();
      case SeamOp::kFlushFolder:
        return placed_ && in_table_folder(call) && at(SaveStep::kFlushFolder)
                   ? failed
                   : Fault::none();
      case SeamOp::kReserve:
        return at(SaveStep::kReserve) ? failed : Fault::none();
      case SeamOp::kRemove:
        if (is_backup(call)) {
          return at(SaveStep::kRemoveBackup) ? failed : Fault::none();
        }
        return new_file && at(SaveStep::kRemoveNew) ? failed : Fault::none();
      default:
        return Fault::none();
    }
  }

  // What the call, and what happened to it, says of where the save is.
  void note(const SeamCall& call, const Fault& fault) {
    if (!in_save_) {
      return;
    }
    if (call.op == SeamOp::kFlush && is_new_file(call) && !fault.fails) {
      new_flushed_ = true;
    }
    if ((call.op == SeamOp::kRename || call.op == SeamOp::kReplace) &&
        call.to == table_name && !fault.fails) {
      placed_ = true;
    }
    // Once the overwrite fails, what is written next is the restore.
    if (is_table(call) && fault.fails &&
        (call.op == SeamOp::kWrite || call.op == SeamOp::kTruncate)) {
      restoring_ = true;
    }
  }

  bool in_save_ = false;
  bool in_recovery_ = false;
  bool new_flushed_ = false;
  bool placed_ = false;
  bool restoring_ = false;
};

}  // namespace tabrin

#endif  // TABRIN_TESTS_SUPPORT_SAVE_FAULTS_H_
