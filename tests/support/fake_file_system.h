// A file system in memory for tests. Saves go through the same steps, in
// the same order, as on a real file system (table/safe_save.h), and any of
// them can be made to fail; so can reads, part-way.
#ifndef TABRIN_TESTS_SUPPORT_FAKE_FILE_SYSTEM_H_
#define TABRIN_TESTS_SUPPORT_FAKE_FILE_SYSTEM_H_

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "table/file_system.h"
#include "table/safe_save.h"

namespace tabrin {

// Reasons the fake gives, as the real file system words them.
inline const std::string DISK_FULL =
    "ディスクの空き容量が足りません（No space left on device）";
inline const std::string IO_ERROR =
    "入出力エラーが発生しました（Input/output error）";
inline const std::string PERMISSION_DENIED =
    "アクセスが許可されていません（Permission denied）";
inline const std::string DEVICE_BUSY =
    "ファイルが他のプログラムで使用中です（Device or resource busy）";

// The steps of a save (see table/safe_save.h), to choose one that fails.
enum class SaveStep {
  // The ordinary way.
  kCreate,
  kWrite,  // after fail_after_bytes bytes
  kFlush,
  kRename,
  // The overwrite with a backup.
  kOpenOld,
  kBackup,
  kReserve,
  kOverwrite,  // after fail_after_bytes bytes
  kFinish,
  kRestore,
};

class FakeFileSystem : public FileSystem {
 public:
  bool is_regular_file(const std::string& path) override {
    return files.count(path) > 0;
  }

  bool open_table_file(const std::string& path,
                       std::unique_ptr<TableFile>* file,
                       std::string* err) override;

  // The backup a save of `path` makes when it overwrites the file.
  static std::string backup_of(const std::string& path) {
    return path + ".tabrin-backup";
  }
  // The recovery file of `path`.
  static std::string recovery_of(const std::string& path) {
    return path + ".tabrin-recovery";
  }

  // What earlier runs left, and spreadsheet programs' lock files: as given,
  // for the table at any path.
  std::vector<Leftover> find_leftovers(const std::string& /*path*/) override {
    return leftovers;
  }
  std::vector<SpreadsheetLock> find_spreadsheet_locks(
      const std::string& /*path*/) override {
    return locks;
  }
  std::vector<Leftover> leftovers;
  std::vector<SpreadsheetLock> locks;
  // Recovery files cannot be written, with fail_reason.
  bool fail_recovery = false;

  std::map<std::string, std::string> files;

  // Reads hand the file over in pieces of piece_bytes (0: whole), so that
  // tests can cut a character between two pieces. They fail at once with
  // fail_reads, or once fail_read_after bytes have been handed over.
  size_t piece_bytes = 0;
  bool fail_reads = false;
  size_t fail_read_after = SIZE_MAX;

  // What the folder and the system allow: a folder that takes no new file
  // (but the file may be written), a new file that cannot get the old
  // one's owner or access rights, a name that cannot be replaced in one
  // step (a bind mount, a sticky folder).
  bool folder_refuses_new_files = false;
  bool cannot_carry = false;
  bool rename_refused = false;
  // The steps every save fails at, with this reason.
  std::set<SaveStep> fail_at;
  size_t fail_after_bytes = 0;
  std::string fail_reason = DISK_FULL;

  int reads = 0;
  int saves = 0;
  int open_files = 0;
};

// One save of a file of the fake, step by step. The new file lives outside
// `files` until it is put in place, like a file made without a name; the
// backup is a file of its own beside the file.
class FakeSaveSteps : public ReplaceSteps, public OverwriteSteps {
 public:
  FakeSaveSteps(FakeFileSystem& fs, const std::string& path)
      : fs_(fs), path_(path), backup_path_(FakeFileSystem::backup_of(path)) {}

  bool create_new_file(bool* folder_refuses, std::string* err) override {
    if (fs_.folder_refuses_new_files) {
      *folder_refuses = fs_.files.count(path_) > 0;
      *err = PERMISSION_DENIED;
      return false;
    }
    new_.clear();
    return !fails(SaveStep::kCreate, err);
  }
  bool carry_attributes(std::string* err) override {
    if (fs_.cannot_carry) {
      *err = PERMISSION_DENIED;
      return false;
    }
    return true;
  }
  bool write_new(std::string_view bytes, std::string* err) override {
    return write_at(SaveStep::kWrite, &new_, new_.size(), bytes, err);
  }
  bool flush_new(std::string* err) override {
    return !fails(SaveStep::kFlush, err);
  }
  bool put_new_in_place(bool* refused, std::string* /*backup_path*/,
                        std::string* err) override {
    if (fs_.rename_refused) {
      *refused = true;
      *err = DEVICE_BUSY;
      return false;
    }
    if (fails(SaveStep::kRename, err)) {
      return false;
    }
    fs_.files[path_] = std::move(new_);
    return true;
  }
  void discard_new() override { new_.clear(); }

  bool open_old_file(std::string* err) override {
    if (fs_.files.count(path_) == 0) {
      *err =
          "ファイルまたはフォルダが見つかりません（No such file or directory）";
      return false;
    }
    return !fails(SaveStep::kOpenOld, err);
  }
  bool back_up_old_file(std::string* err) override {
    if (fails(SaveStep::kBackup, err)) {
      return false;
    }
    fs_.files[backup_path_] = fs_.files[path_];
    return true;
  }
  const std::string& backup_path() const override { return backup_path_; }
  bool reserve(uint64_t /*size*/, std::string* err) override {
    return !fails(SaveStep::kReserve, err);
  }
  bool overwrite(std::string_view bytes, std::string* err) override {
    std::string& file = fs_.files[path_];
    const bool written =
        write_at(SaveStep::kOverwrite, &file, overwritten_, bytes, err);
    overwritten_ += bytes.size();
    return written;
  }
  bool finish_overwrite(uint64_t size, std::string* err) override {
    if (fails(SaveStep::kFinish, err)) {
      return false;
    }
    fs_.files[path_].resize(static_cast<size_t>(size));
    return true;
  }
  bool restore_old_file(std::string* err) override {
    if (fails(SaveStep::kRestore, err)) {
      return false;
    }
    fs_.files[path_] = fs_.files[backup_path_];
    return true;
  }
  void remove_backup() override { fs_.files.erase(backup_path_); }

 private:
  bool fails(SaveStep step, std::string* err) const {
    if (fs_.fail_at.count(step) == 0) {
      return false;
    }
    *err = fs_.fail_reason;
    return true;
  }

  // Writes `bytes` into *file at `at`, over what is there. The failing
  // step writes up to fail_after_bytes of its bytes, then fails.
  bool write_at(SaveStep step, std::string* file, size_t at,
                std::string_view bytes, std::string* err) {
    bool failed = false;
    if (fs_.fail_at.count(step) > 0 &&
        at + bytes.size() > fs_.fail_after_bytes) {
      bytes = bytes.substr(
          0, fs_.fail_after_bytes - std::min(at, fs_.fail_after_bytes));
      failed = true;
    }
    if (file->size() < at + bytes.size()) {
      file->resize(at + bytes.size());
    }
    file->replace(at, bytes.size(), bytes);
    if (failed) {
      *err = fs_.fail_reason;
    }
    return !failed;
  }

  FakeFileSystem& fs_;
  const std::string path_;
  const std::string backup_path_;
  std::string new_;
  size_t overwritten_ = 0;
};

class FakeTableFile : public TableFile {
 public:
  FakeTableFile(FakeFileSystem& fs, std::string path)
      : fs_(fs), path_(std::move(path)) {
    ++fs_.open_files;
  }
  ~FakeTableFile() override { close(); }

  bool read_in_pieces(const PieceTaker& take_piece, std::string* err) override {
    ++fs_.reads;
    auto it = fs_.files.find(path_);
    if (it == fs_.files.end() || fs_.fail_reads || !open_) {
      *err = PERMISSION_DENIED;
      return false;
    }
    const std::string& content = it->second;
    const size_t step = fs_.piece_bytes == 0
                            ? std::max<size_t>(content.size(), 1)
                            : fs_.piece_bytes;
    for (size_t at = 0; at < content.size(); at += step) {
      if (at + step > fs_.fail_read_after) {
        *err = IO_ERROR;
        return false;
      }
      if (!take_piece(std::string_view(content).substr(at, step),
                      content.size())) {
        break;
      }
    }
    return true;
  }

  void close() override {
    if (open_) {
      open_ = false;
      --fs_.open_files;
    }
  }

  bool replace_content(const ContentWriter& write_content,
                       std::string* backup_path, std::string* err) override {
    ++fs_.saves;
    FakeSaveSteps steps(fs_, path_);
    return save_safely(steps, &steps, write_content, backup_path, err);
  }

  // Whole or not at all, as on a real file system.
  bool write_recovery(const ContentWriter& write_content,
                      std::string* recovery_path, std::string* err) override {
    StringSink sink;
    if (fs_.fail_recovery) {
      *err = fs_.fail_reason;
      return false;
    }
    if (!write_content(sink, err)) {
      return false;
    }
    *recovery_path = FakeFileSystem::recovery_of(path_);
    fs_.files[*recovery_path] = std::move(sink.text);
    return true;
  }

 private:
  FakeFileSystem& fs_;
  const std::string path_;
  bool open_ = true;
};

inline bool FakeFileSystem::open_table_file(const std::string& path,
                                            std::unique_ptr<TableFile>* file,
                                            std::string* err) {
  if (files.count(path) == 0) {
    *err =
        "ファイルまたはフォルダが見つかりません（No such file or directory）";
    return false;
  }
  *file = std::make_unique<FakeTableFile>(*this, path);
  return true;
}

}  // namespace tabrin

#endif  // TABRIN_TESTS_SUPPORT_FAKE_FILE_SYSTEM_H_
