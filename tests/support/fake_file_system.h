// A file system in memory for tests. Saves go through the same steps, in
// the same order, as on a real file system (files/safe_save.h), and any of
// them can be made to fail; so can reads, part-way. Each file has an inode
// number and a modification time besides its bytes, on a clock of the
// fake's own, so that tests can play another program that changes the
// file while tabrin has it loaded. Side files (backups, new versions,
// recovery files) and spreadsheet programs' lock files are files like any
// other, named as on a real file system.
#ifndef TABRIN_TESTS_SUPPORT_FAKE_FILE_SYSTEM_H_
#define TABRIN_TESTS_SUPPORT_FAKE_FILE_SYSTEM_H_

#include <algorithm>
#include <chrono>
#include <ctime>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "files/content_hash.h"
#include "files/file_system.h"
#include "files/safe_save.h"
#include "files/side_files.h"
#include "files/spreadsheet_locks.h"
#include "files/status.h"

namespace tabrin {

// Failures the fake gives, as the real file system has them.
inline const Failure DISK_FULL_FAILURE = {FailureCause::kDiskFull,
                                          "No space left on device"};
inline const Failure IO_ERROR_FAILURE = {FailureCause::kIoError,
                                         "Input/output error"};
inline const Failure PERMISSION_DENIED_FAILURE = {FailureCause::kPermission,
                                                  "Permission denied"};
inline const Failure DEVICE_BUSY_FAILURE = {FailureCause::kInUse,
                                            "Device or resource busy"};
inline const Failure NOT_FOUND_FAILURE = {FailureCause::kNotFound,
                                          "No such file or directory"};

// The same as the program's messages word them.
inline const std::string DISK_FULL =
    "ディスクの空き容量が足りません（No space left on device）";
inline const std::string IO_ERROR =
    "入出力エラーが発生しました（Input/output error）";
inline const std::string PERMISSION_DENIED =
    "アクセスが許可されていません（Permission denied）";
inline const std::string DEVICE_BUSY =
    "ファイルが他のプログラムで使用中です（Device or resource busy）";
inline const std::string NOT_FOUND =
    "ファイルまたはフォルダが見つかりません（No such file or directory）";

// The steps of a save (see files/safe_save.h), to choose one that fails.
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

// The folder part of a path of the fake ("." for none) and its name.
inline std::string fake_folder_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

inline std::string fake_name_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

class FakeFileSystem : public FileSystem {
 public:
  bool is_regular_file(const std::string& path) override {
    return files.count(path) > 0;
  }

  Status open_table_file(const std::string& path,
                         std::unique_ptr<TableFile>* file) override;

  std::vector<Leftover> find_leftovers(const std::string& path) override;
  std::vector<SpreadsheetLock> find_spreadsheet_locks(
      const std::string& path) override;

  // A side file of the table at `path`, beside it, with the random part
  // the fake always gives; and in the cache folder.
  static std::string side_file_of(const std::string& path, SideFileKind kind) {
    return side_path(fake_folder_of(path), side_file_stem(fake_name_of(path)),
                     kind);
  }
  std::string cached_side_file_of(const std::string& path,
                                  SideFileKind kind) const {
    return side_path(
        cache_folder,
        side_file_stem_in_cache(fake_folder_of(path), fake_name_of(path)),
        kind);
  }
  // The backup a save of `path` makes when it overwrites the file.
  static std::string backup_of(const std::string& path) {
    return side_file_of(path, SideFileKind::kBackup);
  }

  std::map<std::string, std::string> files;

  // What the system says of a file besides its bytes. A file without an
  // entry is inode 1, last modified long ago (time 0).
  struct Meta {
    uint64_t inode = 1;
    int64_t modified_ns = 0;
  };
  std::map<std::string, Meta> meta;
  // The fake's clock, in ns since 1970: what a write takes as its time.
  int64_t clock_ns = int64_t{1'800'000'000} * 1'000'000'000;
  uint64_t next_inode = 100;

  FileStamp stamp_of(const std::string& path) {
    const Meta& m = meta[path];
    return {1, m.inode, files[path].size(), m.modified_ns, clock_ns};
  }
  // The file at `path` was written now; by a rename when `new_inode`.
  void written(const std::string& path, bool new_inode) {
    Meta& m = meta[path];
    if (new_inode) {
      m.inode = next_inode++;
    }
    m.modified_ns = clock_ns;
  }

  // Another program's doings while tabrin has a table loaded. Each comes
  // ten seconds after whatever came before.
  void change_in_place(const std::string& path, std::string bytes) {
    tick();
    files[path] = std::move(bytes);
    written(path, false);
  }
  void replace_by_rename(const std::string& path, std::string bytes) {
    tick();
    files[path] = std::move(bytes);
    written(path, true);
  }
  void touch(const std::string& path) {
    tick();
    written(path, false);
  }
  void tick() { clock_ns += int64_t{10'000'000'000}; }

  // tabrin's private cache folder.
  std::string cache_folder = "/cache/tabrin";
  // Side files that a running tabrin holds locked.
  std::set<std::string> locked;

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
  // The steps every save fails at, with this failure.
  std::set<SaveStep> fail_at;
  size_t fail_after_bytes = 0;
  Failure fail_with = DISK_FULL_FAILURE;
  // Writes that report success but write nothing, as a broken system may.
  bool writes_stall = false;
  bool fail_recovery = false;

  int reads = 0;
  int saves = 0;
  int open_files = 0;
  int hash_reads = 0;  // reads of a whole file to check it before a save

 private:
  static std::string side_path(const std::string& folder,
                               const std::string& stem, SideFileKind kind) {
    const std::string name = side_file_name(kind, stem, "fake01");
    return folder == "." ? name : folder + "/" + name;
  }
};

// One save of a file of the fake, step by step. The new file lives outside
// `files` until it is given a name, like a file made without one: its own
// name once it is in place, a new version's name when the rename fails.
class FakeSaveSteps : public ReplaceSteps, public OverwriteSteps {
 public:
  FakeSaveSteps(FakeFileSystem& fs, const std::string& path)
      : fs_(fs), path_(path), backup_path_(FakeFileSystem::backup_of(path)) {}

  StepStatus create_new_file() override {
    if (fs_.folder_refuses_new_files) {
      return fs_.files.count(path_) > 0
                 ? StepStatus::overwrite_instead(PERMISSION_DENIED_FAILURE)
                 : StepStatus(PERMISSION_DENIED_FAILURE);
    }
    new_.clear();
    return fails(SaveStep::kCreate);
  }
  StepStatus carry_attributes() override {
    if (fs_.cannot_carry) {
      return StepStatus::overwrite_instead(PERMISSION_DENIED_FAILURE);
    }
    return StepStatus();
  }
  Status write_new(std::string_view bytes) override {
    return write_at(SaveStep::kWrite, &new_, new_.size(), bytes);
  }
  Status flush_new() override { return fails(SaveStep::kFlush); }
  Status open_current(std::optional<FileStamp>* now) override {
    now->reset();
    if (Status checked = fails(SaveStep::kCheck); !checked.ok()) {
      return checked;
    }
    if (fs_.files.count(path_) > 0) {
      *now = fs_.stamp_of(path_);
    }
    return Status();
  }
  Status hash_current(uint64_t* hash) override {
    ++fs_.hash_reads;
    *hash = content_hash(fs_.files[path_]);
    return Status();
  }
  StepStatus put_new_in_place() override {
    if (fs_.rename_refused) {
      return StepStatus::overwrite_instead(DEVICE_BUSY_FAILURE);
    }
    if (Status renamed = fails(SaveStep::kRename); !renamed.ok()) {
      // Named as a new version, then not put in place.
      new_name_ =
          FakeFileSystem::side_file_of(path_, SideFileKind::kNewVersion);
      fs_.files[new_name_] = new_;
      return renamed;
    }
    fs_.files[path_] = std::move(new_);
    fs_.written(path_, true);
    return StepStatus();
  }
  FileStamp stamp_new() override { return fs_.stamp_of(path_); }
  Status flush_folder() override { return fails(SaveStep::kFlushFolder); }
  std::optional<LeftFile> discard_new() override {
    new_.clear();
    if (new_name_.empty()) {
      return std::nullopt;
    }
    if (Status removed = fails(SaveStep::kRemoveNew); !removed.ok()) {
      return LeftFile{SideFileKind::kNewVersion, new_name_, removed.failure()};
    }
    fs_.files.erase(new_name_);
    new_name_.clear();
    return std::nullopt;
  }

  Status open_old_file(FileStamp* now) override {
    if (fs_.files.count(path_) == 0) {
      return NOT_FOUND_FAILURE;
    }
    Status opened = fails(SaveStep::kOpenOld);
    if (opened.ok()) {
      opened = fails(SaveStep::kCheck);
    }
    if (opened.ok()) {
      *now = fs_.stamp_of(path_);
    }
    return opened;
  }
  Status hash_old(uint64_t* hash) override { return hash_current(hash); }
  BackupOutcome back_up_old_file() override {
    BackupOutcome backup;
    if (fs_.fail_at.count(SaveStep::kBackup) > 0) {
      backup.attempts = {{fake_folder_of(path_), fs_.fail_with},
                         {fs_.cache_folder, fs_.fail_with}};
      return backup;
    }
    fs_.files[backup_path_] = fs_.files[path_];
    backup.made = true;
    return backup;
  }
  const std::string& backup_path() const override { return backup_path_; }
  Status reserve(uint64_t /*size*/) override {
    return fails(SaveStep::kReserve);
  }
  Status overwrite(std::string_view bytes) override {
    std::string& file = fs_.files[path_];
    Status written = write_at(SaveStep::kOverwrite, &file, overwritten_, bytes);
    overwritten_ += bytes.size();
    fs_.written(path_, false);
    return written;
  }
  Status finish_overwrite(uint64_t size) override {
    Status finished = fails(SaveStep::kFinish);
    if (finished.ok()) {
      fs_.files[path_].resize(static_cast<size_t>(size));
    }
    return finished;
  }
  Status restore_old_file() override {
    Status restored = fails(SaveStep::kRestore);
    if (restored.ok()) {
      fs_.files[path_] = fs_.files[backup_path_];
    }
    return restored;
  }
  FileStamp stamp_old() override { return fs_.stamp_of(path_); }
  Status remove_backup() override {
    Status removed = fails(SaveStep::kRemoveBackup);
    if (removed.ok()) {
      fs_.files.erase(backup_path_);
    }
    return removed;
  }

 private:
  Status fails(SaveStep step) const {
    return fs_.fail_at.count(step) == 0 ? Status() : Status(fs_.fail_with);
  }

  // Writes `bytes` into *file at `at`, over what is there. The failing
  // step writes up to fail_after_bytes of its bytes, then fails; stalled
  // writes write nothing and say so, which the save must take as a
  // failure.
  Status write_at(SaveStep step, std::string* file, size_t at,
                  std::string_view bytes) {
    bool failed = false;
    if (fs_.fail_at.count(step) > 0 &&
        at + bytes.size() > fs_.fail_after_bytes) {
      bytes = bytes.substr(
          0, fs_.fail_after_bytes - std::min(at, fs_.fail_after_bytes));
      failed = true;
    }
    bool stalled = false;
    const bool written = write_fully(
        bytes,
        [&](std::string_view part) -> int64_t {
          if (fs_.writes_stall) {
            return 0;
          }
          const size_t part_bytes = std::min<size_t>(part.size(), 3);
          if (file->size() < at + part_bytes) {
            file->resize(at + part_bytes);
          }
          file->replace(at, part_bytes, part.substr(0, part_bytes));
          at += part_bytes;
          return static_cast<int64_t>(part_bytes);
        },
        &stalled);
    if (!written) {
      return IO_ERROR_FAILURE;
    }
    return failed ? Status(fs_.fail_with) : Status();
  }

  FakeFileSystem& fs_;
  const std::string path_;
  const std::string backup_path_;
  std::string new_;
  std::string new_name_;  // when it was given a new version's name
  size_t overwritten_ = 0;
};

// The fake clock's time of day, in UTC wherever the tests run.
inline std::tm utc_time(int64_t clock_ns) {
  using namespace std::chrono;
  const sys_seconds at{seconds(clock_ns / 1'000'000'000)};
  const sys_days day = floor<days>(at);
  const year_month_day date(day);
  const hh_mm_ss time(at - day);
  std::tm fields = {};
  fields.tm_year = static_cast<int>(date.year()) - 1900;
  fields.tm_mon = static_cast<int>(static_cast<unsigned>(date.month())) - 1;
  fields.tm_mday = static_cast<int>(static_cast<unsigned>(date.day()));
  fields.tm_hour = static_cast<int>(time.hours().count());
  fields.tm_min = static_cast<int>(time.minutes().count());
  fields.tm_sec = static_cast<int>(time.seconds().count());
  return fields;
}

class FakeTableFile : public TableFile {
 public:
  FakeTableFile(FakeFileSystem& fs, std::string path)
      : fs_(fs), path_(std::move(path)) {
    ++fs_.open_files;
  }
  ~FakeTableFile() override { close(); }

  Status read_in_pieces(const PieceTaker& take_piece) override {
    ++fs_.reads;
    auto it = fs_.files.find(path_);
    if (it == fs_.files.end() || fs_.fail_reads || !open_) {
      return PERMISSION_DENIED_FAILURE;
    }
    const FileStamp stamp = fs_.stamp_of(path_);
    ContentHash hash;
    const std::string& content = it->second;
    const size_t step = fs_.piece_bytes == 0
                            ? std::max<size_t>(content.size(), 1)
                            : fs_.piece_bytes;
    for (size_t at = 0; at < content.size(); at += step) {
      if (at + step > fs_.fail_read_after) {
        return IO_ERROR_FAILURE;
      }
      const std::string_view piece = std::string_view(content).substr(at, step);
      hash.add(piece);
      if (!take_piece(piece, content.size())) {
        return Status();
      }
    }
    known_.own = FileRecord{stamp, hash.value()};
    return Status();
  }

  void close() override {
    if (open_) {
      open_ = false;
      --fs_.open_files;
    }
  }

  SaveOutcome replace_content(const ContentWriter& write_content,
                              OverChange over) override {
    ++fs_.saves;
    FakeSaveSteps steps(fs_, path_);
    return save_safely(steps, &steps, write_content, over, &known_);
  }

  Status write_recovery(const ContentWriter& write_content,
                        std::string* recovery_path) override {
    StringSink content;
    if (fs_.fail_recovery) {
      return fs_.fail_with;
    }
    if (Status written = write_content(content); !written.ok()) {
      return written;
    }
    const std::string folder =
        fs_.folder_refuses_new_files ? fs_.cache_folder : fake_folder_of(path_);
    const std::string stem =
        fs_.folder_refuses_new_files
            ? side_file_stem_in_cache(fake_folder_of(path_),
                                      fake_name_of(path_))
            : side_file_stem(fake_name_of(path_));
    const std::tm time = utc_time(fs_.clock_ns);
    for (int attempt = 1;; ++attempt) {
      const std::string name = side_file_name(SideFileKind::kRecovery, stem,
                                              recovery_unique(time, attempt));
      *recovery_path = folder == "." ? name : folder + "/" + name;
      if (fs_.files.count(*recovery_path) == 0) {
        break;
      }
    }
    fs_.files[*recovery_path] = std::move(content.text);
    fs_.written(*recovery_path, true);
    return Status();
  }

 private:
  FakeFileSystem& fs_;
  const std::string path_;
  bool open_ = true;
  FileKnowledge known_;
};

inline Status FakeFileSystem::open_table_file(
    const std::string& path, std::unique_ptr<TableFile>* file) {
  if (files.count(path) == 0) {
    return NOT_FOUND_FAILURE;
  }
  *file = std::make_unique<FakeTableFile>(*this, path);
  return Status();
}

inline std::vector<Leftover> FakeFileSystem::find_leftovers(
    const std::string& path) {
  const std::string folder = fake_folder_of(path);
  const std::string name = fake_name_of(path);
  const struct {
    std::string folder;
    std::string stem;
  } places[] = {{folder, side_file_stem(name)},
                {cache_folder, side_file_stem_in_cache(folder, name)}};
  std::vector<Leftover> found;
  for (const auto& place : places) {
    for (const auto& [file, bytes] : files) {
      const std::optional<SideFileKind> kind =
          side_file_kind(fake_name_of(file), place.stem);
      if (fake_folder_of(file) == place.folder && kind.has_value()) {
        found.push_back({*kind, file, meta[file].modified_ns / 1'000'000'000,
                         locked.count(file) > 0});
      }
    }
  }
  return found;
}

inline std::vector<SpreadsheetLock> FakeFileSystem::find_spreadsheet_locks(
    const std::string& path) {
  const std::string folder = fake_folder_of(path);
  const std::string name = fake_name_of(path);
  std::vector<SpreadsheetLock> found;
  for (const bool libreoffice : {true, false}) {
    const std::string lock_name =
        libreoffice ? libreoffice_lock_name(name) : excel_owner_name(name);
    const std::string lock =
        folder == "." ? lock_name : folder + "/" + lock_name;
    if (files.count(lock) > 0) {
      found.push_back({lock,
                       libreoffice ? libreoffice_lock_user(files[lock])
                                   : excel_owner_user(files[lock]),
                       meta[lock].modified_ns / 1'000'000'000});
    }
  }
  return found;
}

}  // namespace tabrin

#endif  // TABRIN_TESTS_SUPPORT_FAKE_FILE_SYSTEM_H_
