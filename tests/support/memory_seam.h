// A file system in memory under the seam (files/seam.h), for tests: the
// save, the recovery file and the look for leftovers run on it exactly as
// on a real one. Files are bytes under a path ("t.csv" in the folder ".",
// "/cache/tabrin/..." in the private cache folder); each has an inode
// number and a modification time on a clock of the seam's own, so that
// tests can play another program that changes the file while tabrin has it
// loaded. Files opened stay bound to their path, and follow it when it is
// renamed; a file made without a name holds its bytes until it is linked.
#ifndef TABRIN_TESTS_SUPPORT_MEMORY_SEAM_H_
#define TABRIN_TESTS_SUPPORT_MEMORY_SEAM_H_

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "files/seam.h"
#include "files/side_files.h"
#include "files/status.h"
#include "files/write_fully.h"

namespace tabrin {

// Failures as the real file system has them.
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
inline const Failure EXISTS_FAILURE = {FailureCause::kExists, "File exists"};
inline const Failure NOT_SUPPORTED_FAILURE = {FailureCause::kNotSupported,
                                              "Operation not supported"};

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

// The folder part of a path of the memory seam ("." for none) and its
// name.
inline std::string fake_folder_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

inline std::string fake_name_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

inline std::string fake_path_of(const std::string& folder,
                                std::string_view name) {
  return folder == "." ? std::string(name) : folder + "/" + std::string(name);
}

// The seam's clock's time of day, in UTC wherever the tests run.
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

// The seam's randomness: the random part of every name it makes is
// "fake01".
inline constexpr uint64_t FAKE_ENTROPY =
    5 + 62 * (0 + 62 * (10 + 62 * (4 + 62 * (52 + uint64_t{62} * 53))));

class MemoryFile;
class MemoryFolder;

class MemorySeam : public Seam {
 public:
  std::map<std::string, std::string> files;

  // What the system says of a file besides its bytes. A file without an
  // entry is inode 1, last modified long ago (time 0).
  struct Meta {
    uint64_t inode = 1;
    int64_t modified_ns = 0;
    int64_t changed_ns = 0;  // moves with every change, and no one puts it back
  };
  std::map<std::string, Meta> meta;
  // The seam's clock, in ns since 1970: what a write takes as its time.
  int64_t clock_ns = int64_t{1'800'000'000} * 1'000'000'000;
  uint64_t next_inode = 100;

  // tabrin's private cache folder.
  std::string cache_folder = "/cache/tabrin";
  // Files that another tabrin holds locked.
  std::set<std::string> locked;

  // Reads hand over at most piece_bytes at a time (0: what is asked), so
  // that tests can cut a character between two pieces. Reads of a table
  // opened for loading fail at once with fail_reads, or once they reach
  // past fail_read_after bytes.
  size_t piece_bytes = 0;
  bool fail_reads = false;
  size_t fail_read_after = SIZE_MAX;
  // Opening a table for loading fails with this (another program holds it).
  std::optional<Failure> open_table_fails;
  // Writes that report success but write nothing, as a broken system may.
  bool writes_stall = false;
  // A file system that cannot reserve room (exFAT), and the room it
  // reports left.
  bool reserves = true;
  uint64_t free_bytes = UINT64_MAX;

  // Reads of a table opened for loading, from its first byte; reads of the
  // table from its first byte to check it before a save; table files open.
  int reads = 0;
  int hash_reads = 0;
  int open_files = 0;

  FileStamp stamp_of(const std::string& path) {
    const Meta& m = meta[path];
    FileStamp stamp = {1,        m.inode,     files[path].size(), m.modified_ns,
                       clock_ns, m.changed_ns};
    stamp.change_time_kept = keeps_change_time;
    return stamp;
  }
  // The file at `path` was written now; made anew when `new_inode`.
  void written(const std::string& path, bool new_inode) {
    Meta& m = meta[path];
    if (new_inode) {
      m.inode = next_inode++;
    }
    if (times_stand_still && !new_inode) {
      return;
    }
    m.modified_ns = clock_ns;
    m.changed_ns = clock_ns;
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
  // Rewritten in place with its modification time put back, as `touch -r`
  // and `rsync --inplace -t` do: only the change time tells.
  void rewrite_keeping_time(const std::string& path, std::string bytes) {
    const Meta before = meta[path];
    change_in_place(path, std::move(bytes));
    meta[path].modified_ns = before.modified_ns;
    if (!keeps_change_time) {
      meta[path].changed_ns = before.changed_ns;
    }
  }
  // Folders renamed since they were opened, from where they were to where
  // they are now (the files stay under the old paths here); or a system
  // that cannot tell where an open folder is now.
  std::map<std::string, std::string> folders_moved;
  bool folders_untold = false;
  // A file system whose times do not move when a file is written.
  bool times_stand_still = false;
  // A file system with no change time of its own (exFAT): putting the
  // modification time back puts it back too.
  bool keeps_change_time = true;
  void tick() { clock_ns += int64_t{10'000'000'000}; }

  // The seam.
  bool is_regular_file(const std::string& path) override {
    return files.count(path) > 0;
  }
  Status open_table(const std::string& path, std::unique_ptr<SeamFile>* file,
                    SeamPlace* place) override;
  Status find_place(const std::string& path, SeamPlace* place) override;
  Status find_given_place(const std::string& path, SeamPlace* place) override {
    return find_place(path, place);
  }
  Status open_private_folder(bool make, std::unique_ptr<SeamFolder>* folder,
                             std::string* path) override;
  std::tm local_time() override { return utc_time(clock_ns); }
  // "fake01", unless that name was just taken: then another, as real
  // random names would be.
  uint64_t entropy() override { return FAKE_ENTROPY + clashes_; }
  bool can_overwrite() const override { return true; }

 private:
  friend class MemoryFile;
  friend class MemoryFolder;

  // Notes whether a name the seam was asked to make was taken: one with
  // the random part it gave last makes it give another.
  Status clash(std::string_view name, bool taken) {
    if (!taken) {
      clashes_ = 0;
      return Status();
    }
    if (name.find(side_file_random_part(entropy())) != std::string::npos) {
      ++clashes_;
    }
    return EXISTS_FAILURE;
  }

  // Open files, to follow a rename and to tell whose lock a file holds.
  std::set<MemoryFile*> open_;
  uint64_t clashes_ = 0;  // names taken in a row
};

class MemoryFile : public SeamFile {
 public:
  enum class Kind { kLoaded, kOpened, kMade };

  MemoryFile(MemorySeam& fs, std::string path, Kind kind)
      : fs_(fs), path_(std::move(path)), kind_(kind) {
    fs_.open_.insert(this);
    if (kind_ == Kind::kLoaded) {
      ++fs_.open_files;
    }
  }
  ~MemoryFile() override { close(); }

  const std::string& path() const { return path_; }
  void moved_to(std::string path) { path_ = std::move(path); }
  void named(std::string path) {
    path_ = std::move(path);
    fs_.files[path_] = std::move(own_);
    fs_.written(path_, true);
  }
  bool locks() const { return kind_ == Kind::kMade && open_; }

  Status read_at(uint64_t offset, char* buffer, size_t bytes,
                 size_t* got) override {
    *got = 0;
    if (!open_) {
      return PERMISSION_DENIED_FAILURE;
    }
    if (offset == 0 && kind_ == Kind::kLoaded) {
      ++fs_.reads;
    } else if (offset == 0 && kind_ == Kind::kOpened) {
      ++fs_.hash_reads;
    }
    const std::string& content = bytes_();
    if (offset >= content.size()) {
      return Status();
    }
    size_t take = std::min<size_t>(bytes, content.size() - offset);
    if (fs_.piece_bytes > 0) {
      take = std::min(take, fs_.piece_bytes);
    }
    if (kind_ == Kind::kLoaded &&
        (fs_.fail_reads || offset + take > fs_.fail_read_after)) {
      return fs_.fail_reads ? PERMISSION_DENIED_FAILURE : IO_ERROR_FAILURE;
    }
    content.copy(buffer, take, offset);
    *got = take;
    return Status();
  }

  // Writes three bytes at a time, as a system may, to show that what
  // writes call this writes all it is given.
  Status write_at(uint64_t offset, std::string_view bytes) override {
    if (!open_) {
      return PERMISSION_DENIED_FAILURE;
    }
    std::string& file = bytes_();
    size_t at = static_cast<size_t>(offset);
    bool stalled = false;
    const bool wrote = write_fully(
        bytes,
        [&](std::string_view part) -> int64_t {
          if (fs_.writes_stall) {
            return 0;
          }
          const size_t part_bytes = std::min<size_t>(part.size(), 3);
          if (file.size() < at + part_bytes) {
            file.resize(at + part_bytes);
          }
          file.replace(at, part_bytes, part.substr(0, part_bytes));
          at += part_bytes;
          return static_cast<int64_t>(part_bytes);
        },
        &stalled);
    touched();
    return wrote ? Status() : Status(IO_ERROR_FAILURE);
  }

  Status flush() override { return open_ ? Status() : IO_ERROR_FAILURE; }
  Status truncate(uint64_t size) override {
    bytes_().resize(static_cast<size_t>(size));
    touched();
    return Status();
  }
  Status reserve(uint64_t /*size*/) override {
    return fs_.reserves ? Status() : Status(FailureCause::kNotSupported);
  }
  Status free_space(uint64_t* bytes, uint64_t* unit) override {
    *bytes = fs_.free_bytes;
    *unit = 1;
    return Status();
  }
  Status state(FileState* state) override {
    state->regular = true;
    state->stamp =
        path_.empty() ? FileStamp{1, 0, own_.size(), fs_.clock_ns, fs_.clock_ns}
                      : fs_.stamp_of(path_);
    return Status();
  }
  Status take_attributes(SeamFile* /*from*/,
                         const FileState& /*from_state*/) override {
    return Status();
  }
  void take_owner_and_bits(const FileState& /*want*/) override {}
  Status make_private() override { return Status(); }
  bool locked_by_another() override {
    if (fs_.locked.count(path_) > 0) {
      return true;
    }
    for (const MemoryFile* other : fs_.open_) {
      if (other != this && other->locks() && other->path_ == path_) {
        return true;
      }
    }
    return false;
  }
  Status close() override {
    if (open_) {
      open_ = false;
      fs_.open_.erase(this);
      if (kind_ == Kind::kLoaded) {
        --fs_.open_files;
      }
    }
    return Status();
  }

 private:
  std::string& bytes_() { return path_.empty() ? own_ : fs_.files[path_]; }
  void touched() {
    if (!path_.empty()) {
      fs_.written(path_, false);
    }
  }

  MemorySeam& fs_;
  std::string path_;  // empty while it has no name
  std::string own_;   // its bytes while it has no name
  const Kind kind_;
  bool open_ = true;
};

class MemoryFolder : public SeamFolder {
 public:
  MemoryFolder(MemorySeam& fs, std::string path)
      : fs_(fs), path_(std::move(path)) {}

  const std::string& path() const override { return path_; }
  std::string path_of(std::string_view name) const override {
    return fake_path_of(path_, name);
  }
  Status path_now(std::string_view name, std::string* path) override {
    if (fs_.folders_untold) {
      return FailureCause::kNotSupported;
    }
    const auto moved = fs_.folders_moved.find(path_);
    *path = fake_path_of(
        moved != fs_.folders_moved.end() ? moved->second : path_, name);
    return Status();
  }

  Status open(std::string_view name, Access /*access*/,
              std::unique_ptr<SeamFile>* file) override {
    const std::string at = path_of(name);
    if (fs_.files.count(at) == 0) {
      return NOT_FOUND_FAILURE;
    }
    *file = std::make_unique<MemoryFile>(fs_, at, MemoryFile::Kind::kOpened);
    return Status();
  }
  Status state_of(std::string_view name, FileState* state) override {
    const std::string at = path_of(name);
    if (fs_.files.count(at) == 0) {
      return NOT_FOUND_FAILURE;
    }
    state->regular = true;
    state->stamp = fs_.stamp_of(at);
    return Status();
  }
  Status check_writable(std::string_view /*name*/) override { return Status(); }
  Status create_unnamed(std::unique_ptr<SeamFile>* file) override {
    *file = std::make_unique<MemoryFile>(fs_, "", MemoryFile::Kind::kMade);
    return Status();
  }
  Status create(std::string_view name,
                std::unique_ptr<SeamFile>* file) override {
    const std::string at = path_of(name);
    if (Status free = fs_.clash(name, fs_.files.count(at) > 0); !free.ok()) {
      return free;
    }
    fs_.files[at];
    fs_.written(at, true);
    *file = std::make_unique<MemoryFile>(fs_, at, MemoryFile::Kind::kMade);
    return Status();
  }
  Status link(SeamFile& file, std::string_view name) override {
    const std::string at = path_of(name);
    if (Status free = fs_.clash(name, fs_.files.count(at) > 0); !free.ok()) {
      return free;
    }
    static_cast<MemoryFile&>(file).named(at);
    return Status();
  }
  Status rename(SeamFile* /*file*/, std::string_view from, std::string_view to,
                bool replace) override {
    const std::string source = path_of(from);
    const std::string target = path_of(to);
    if (fs_.files.count(source) == 0) {
      return NOT_FOUND_FAILURE;
    }
    if (!replace) {
      if (Status free = fs_.clash(to, fs_.files.count(target) > 0);
          !free.ok()) {
        return free;
      }
    }
    fs_.files[target] = std::move(fs_.files[source]);
    fs_.meta[target] = fs_.meta[source];
    if (!fs_.times_stand_still) {
      fs_.meta[target].changed_ns = fs_.clock_ns;  // a rename moves it
    }
    fs_.files.erase(source);
    fs_.meta.erase(source);
    for (MemoryFile* open : fs_.open_) {
      if (open->path() == source) {
        open->moved_to(target);
      }
    }
    return Status();
  }
  Status replace(SeamFile& file, std::string_view from, std::string_view to,
                 std::string_view /*backup*/) override {
    return rename(&file, from, to, true);
  }
  Status remove(std::string_view name) override {
    const std::string at = path_of(name);
    if (fs_.files.erase(at) == 0) {
      return NOT_FOUND_FAILURE;
    }
    fs_.meta.erase(at);
    return Status();
  }
  Status flush() override { return Status(); }
  Status list(std::vector<std::string>* names) override {
    names->clear();
    for (const auto& [file, bytes] : fs_.files) {
      if (fake_folder_of(file) == path_) {
        names->push_back(fake_name_of(file));
      }
    }
    return Status();
  }

 private:
  MemorySeam& fs_;
  const std::string path_;
};

inline Status MemorySeam::open_table(const std::string& path,
                                     std::unique_ptr<SeamFile>* file,
                                     SeamPlace* place) {
  if (files.count(path) == 0) {
    return NOT_FOUND_FAILURE;
  }
  if (open_table_fails.has_value()) {
    return *open_table_fails;
  }
  *file = std::make_unique<MemoryFile>(*this, path, MemoryFile::Kind::kLoaded);
  return find_place(path, place);
}

inline Status MemorySeam::find_place(const std::string& path,
                                     SeamPlace* place) {
  place->folder = std::make_unique<MemoryFolder>(*this, fake_folder_of(path));
  place->name = fake_name_of(path);
  return Status();
}

inline Status MemorySeam::open_private_folder(
    bool /*make*/, std::unique_ptr<SeamFolder>* folder, std::string* path) {
  *path = cache_folder;
  *folder = std::make_unique<MemoryFolder>(*this, cache_folder);
  return Status();
}

}  // namespace tabrin

#endif  // TABRIN_TESTS_SUPPORT_MEMORY_SEAM_H_
