// Files on Linux and other POSIX systems. A save is made of the steps in
// table/safe_save.h: a new file made with O_TMPFILE where the system has it
// (so that a killed save leaves nothing behind) and named only when it is
// whole, or the old file overwritten after a backup.
//
// Every file tabrin makes for a save, and a recovery file, is named as
// table/side_files.h says and holds a write lock of its open file
// description (F_OFD_SETLK) from when it is made until the save is over,
// so that a later start can tell a file that a running tabrin is writing
// from one an interrupted run left. The table itself is never locked.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/xattr.h>
#endif

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "table/content_hash.h"
#include "table/file_system.h"
#include "table/held_interrupts.h"
#include "table/safe_save.h"
#include "table/side_files.h"
#include "table/spreadsheet_locks.h"
#include "table/status.h"

namespace tabrin {

namespace {

FailureCause cause_of(int error) {
  switch (error) {
    case EACCES:
    case EPERM:
      return FailureCause::kPermission;
    case ENOSPC:
      return FailureCause::kDiskFull;
    case EDQUOT:
      return FailureCause::kQuota;
    case EROFS:
      return FailureCause::kReadOnlyFileSystem;
    case ENAMETOOLONG:
      return FailureCause::kNameTooLong;
    case EBUSY:
    case ETXTBSY:
      return FailureCause::kInUse;
    case EIO:
      return FailureCause::kIoError;
    case ENOMEM:
      return FailureCause::kOutOfMemory;
    case EFBIG:
      return FailureCause::kFileTooLarge;
    case ENOENT:
      return FailureCause::kNotFound;
    case EINTR:
      return FailureCause::kInterrupted;
    case EOPNOTSUPP:
#if ENOTSUP != EOPNOTSUPP
    case ENOTSUP:
#endif
      return FailureCause::kNotSupported;
    default:
      return FailureCause::kOther;
  }
}

// The failure an errno value reports, with the system's text for it.
Failure failure_of(int error) {
  return {cause_of(error), std::strerror(error)};
}

void close_fd(int* fd) {
  if (*fd >= 0) {
    ::close(*fd);
    *fd = -1;
  }
}

// The time now, on the clock of file times.
int64_t now_ns() {
  timespec now = {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
}

FileStamp stamp_of(const struct stat& status) {
  FileStamp stamp;
  stamp.device = static_cast<uint64_t>(status.st_dev);
  stamp.inode = static_cast<uint64_t>(status.st_ino);
  stamp.size = static_cast<uint64_t>(status.st_size);
  stamp.modified_ns =
      int64_t{status.st_mtim.tv_sec} * 1'000'000'000 + status.st_mtim.tv_nsec;
  stamp.taken_ns = now_ns();
  return stamp;
}

// The opened file as it is now; zeros when the system cannot say.
FileStamp stamp_of_fd(int fd) {
  struct stat status;
  return ::fstat(fd, &status) == 0 ? stamp_of(status) : FileStamp();
}

// Writes everything at `offset`, or at the file position when offset is
// negative, going on after interrupted and partial writes.
bool write_all(int fd, std::string_view bytes, off_t offset, int* error) {
  bool stalled = false;
  const bool written = write_fully(
      bytes,
      [&](std::string_view part) -> int64_t {
        while (true) {
          const ssize_t count =
              offset < 0 ? ::write(fd, part.data(), part.size())
                         : ::pwrite(fd, part.data(), part.size(), offset);
          if (count < 0 && errno == EINTR) {
            continue;
          }
          if (count < 0) {
            *error = errno;
          } else if (offset >= 0) {
            offset += count;
          }
          return count;
        }
      },
      &stalled);
  if (stalled) {
    *error = EIO;
  }
  return written;
}

// Makes the flushed content of `fd` last; a file that cannot be flushed
// (EINVAL) has nothing to make last.
bool flush(int fd, int* error) {
  if (::fsync(fd) != 0 && errno != EINVAL) {
    *error = errno;
    return false;
  }
  return true;
}

// Makes names made or changed in the folder last through a power failure.
// A folder opened only as a path (no right to list it, EBADF) cannot be
// flushed, nor one whose file system does not flush folders (EINVAL):
// there is nothing more to do for them.
bool flush_folder(int folder_fd, int* error) {
  if (::fsync(folder_fd) != 0 && errno != EBADF && errno != EINVAL) {
    *error = errno;
    return false;
  }
  return true;
}

// Marks the file open as `fd` (for writing) as being written by this
// tabrin, for as long as it stays open. Where the system has no such
// locks, the file is just not marked.
void hold_lock(int fd) {
#ifdef F_OFD_SETLK
  struct flock lock = {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  ::fcntl(fd, F_OFD_SETLK, &lock);
#else
  (void)fd;
#endif
}

// True when another open file description holds a lock on the file open
// as `fd`: a tabrin running now is writing it.
bool is_locked(int fd) {
#ifdef F_OFD_GETLK
  struct flock lock = {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  return ::fcntl(fd, F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
#else
  (void)fd;
  return false;
#endif
}

// Reads the file open as `fd` from its first byte to its end through
// `buffer`, handing each piece to take(piece), which returns false to
// stop. Returns false when a read failed, with *error set, or when `take`
// stopped.
template <typename Take>
bool read_whole(int fd, char* buffer, size_t buffer_bytes, Take take,
                int* error) {
  for (off_t at = 0;;) {
    const ssize_t got = ::pread(fd, buffer, buffer_bytes, at);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got < 0) {
      *error = errno;
      return false;
    }
    if (got == 0) {
      return true;
    }
    if (!take(std::string_view(buffer, static_cast<size_t>(got)))) {
      return false;
    }
    at += got;
  }
}

// Reads the whole file open as `fd` through `buffer` and hashes it.
bool hash_whole(int fd, char* buffer, size_t buffer_bytes, uint64_t* hash,
                int* error) {
  ContentHash content;
  const bool read = read_whole(
      fd, buffer, buffer_bytes,
      [&content](std::string_view piece) {
        content.add(piece);
        return true;
      },
      error);
  *hash = content.value();
  return read;
}

std::string folder_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    return ".";
  }
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string name_in_folder(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The folder and name of the file that `path` leads to: symbolic links at
// its last part are followed here, and links among its folders when the
// folder is opened. Returns 0 or an errno value.
int final_folder_and_name(const std::string& path, std::string* folder,
                          std::string* name) {
  std::string current = path;
  for (int links = 0; links < 40; ++links) {
    struct stat status;
    if (::lstat(current.c_str(), &status) != 0) {
      return errno;
    }
    if (!S_ISLNK(status.st_mode)) {
      *folder = folder_of(current);
      *name = name_in_folder(current);
      return 0;
    }
    std::string target(static_cast<size_t>(status.st_size) + 1, '\0');
    const ssize_t length =
        ::readlink(current.c_str(), target.data(), target.size());
    if (length < 0) {
      return errno;
    }
    if (static_cast<size_t>(length) >= target.size()) {
      continue;  // the link grew since lstat: read it again
    }
    target.resize(static_cast<size_t>(length));
    current =
        target.starts_with('/') ? target : folder_of(current) + "/" + target;
  }
  return ELOOP;
}

// Six letters and digits that no other file in the folder is likely to
// have in the same place of its name.
std::string random_suffix() {
  static uint64_t counter = 0;
  timespec now = {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return side_file_random_part((static_cast<uint64_t>(now.tv_nsec) << 20) ^
                               static_cast<uint64_t>(now.tv_sec) ^
                               (static_cast<uint64_t>(::getpid()) << 40) ^
                               (++counter * 0x9E3779B97F4A7C15u));
}

// Gives the nameless file open as `fd` the name `name` in the folder;
// false with errno set.
bool link_unnamed(int fd, int folder_fd, const char* name) {
#ifdef AT_EMPTY_PATH
  if (::linkat(fd, "", folder_fd, name, AT_EMPTY_PATH) == 0) {
    return true;
  }
  if (errno == EEXIST) {
    return false;
  }
#endif
  // Without the right to link by descriptor, which only root has on older
  // systems: the same through /proc.
  char proc_path[40];
  std::snprintf(proc_path, sizeof proc_path, "/proc/self/fd/%d", fd);
  return ::linkat(AT_FDCWD, proc_path, folder_fd, name, AT_SYMLINK_FOLLOW) == 0;
}

// Where the file a table was loaded from was found.
struct Location {
  int folder_fd = -1;       // its folder, opened at the load
  std::string folder_path;  // the folder's absolute path, for messages
  std::string name;         // its name in the folder
  struct stat loaded = {};  // the file as it was opened

  // How the names of its side files begin, beside it and in the cache.
  std::string stem() const { return side_file_stem(name); }
  std::string cache_stem() const {
    return side_file_stem_in_cache(folder_path, name);
  }
};

// Makes a new side file of the table, named side_file_name(kind, stem,
// six random characters) in the folder, with a lock held on it. Returns
// the descriptor, or -1 with errno set.
int create_side_file(int folder_fd, SideFileKind kind, const std::string& stem,
                     int flags, std::string* name) {
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    *name = side_file_name(kind, stem, random_suffix());
    fd = ::openat(folder_fd, name->c_str(),
                  flags | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST) {
      break;
    }
  }
  if (fd >= 0) {
    hold_lock(fd);
  }
  return fd;
}

#ifdef __linux__
// The names of the file's extended attributes, each ended by a zero byte.
// A file system without them has none. Returns 0 or an errno value.
int list_attributes(int fd, std::string* names) {
  while (true) {
    const ssize_t size = ::flistxattr(fd, nullptr, 0);
    if (size < 0) {
      names->clear();
      return errno == ENOTSUP ? 0 : errno;
    }
    names->resize(static_cast<size_t>(size));
    const ssize_t got = ::flistxattr(fd, names->data(), names->size());
    if (got >= 0) {
      names->resize(static_cast<size_t>(got));
      return 0;
    }
    if (errno != ERANGE) {
      return errno;
    }
  }
}

// The value of one attribute; *present is false when the file has none of
// that name. Returns 0 or an errno value.
int get_attribute(int fd, const char* name, std::string* value, bool* present) {
  *present = false;
  while (true) {
    const ssize_t size = ::fgetxattr(fd, name, nullptr, 0);
    if (size < 0) {
      return errno == ENODATA ? 0 : errno;
    }
    value->resize(static_cast<size_t>(size));
    const ssize_t got = ::fgetxattr(fd, name, value->data(), value->size());
    if (got >= 0) {
      value->resize(static_cast<size_t>(got));
      *present = true;
      return 0;
    }
    if (errno != ERANGE) {
      return errno;
    }
  }
}

bool has_name(std::string_view names, std::string_view name) {
  for (size_t at = 0; at < names.size();) {
    const size_t end = names.find('\0', at);
    if (names.substr(at, end - at) == name) {
      return true;
    }
    at = end == std::string_view::npos ? names.size() : end + 1;
  }
  return false;
}

// Makes the extended attributes of `to` those of `from`, every one: POSIX
// ACLs (system.posix_acl_access), security labels and user attributes.
// Those `to` got of its own (a folder's default ACL) and `from` lacks go.
// Returns 0 or an errno value.
int copy_attributes(int from, int to) {
  std::string from_names;
  std::string to_names;
  int error = list_attributes(from, &from_names);
  if (error != 0 || (error = list_attributes(to, &to_names)) != 0) {
    return error;
  }
  for (size_t at = 0; at < to_names.size(); at = to_names.find('\0', at) + 1) {
    const char* name = to_names.c_str() + at;
    if (!has_name(from_names, name) && ::fremovexattr(to, name) != 0 &&
        errno != ENODATA) {
      return errno;
    }
  }
  std::string value;
  std::string current;
  for (size_t at = 0; at < from_names.size();
       at = from_names.find('\0', at) + 1) {
    const char* name = from_names.c_str() + at;
    bool present = false;
    bool has_current = false;
    if ((error = get_attribute(from, name, &value, &present)) != 0 ||
        (error = get_attribute(to, name, &current, &has_current)) != 0) {
      return error;
    }
    // Set only what differs: a security label the system gave the new
    // file already may not be set again by an ordinary user.
    if (present && (!has_current || current != value) &&
        ::fsetxattr(to, name, value.data(), value.size(), 0) != 0) {
      return errno;
    }
  }
  return 0;
}
#else
int copy_attributes(int /*from*/, int /*to*/) {
  return 0;
}
#endif

// Errors that say the system lets no new file have what the old one has,
// as opposed to a failure of the disk or of memory.
bool refuses_to_give(int error) {
  return error == EPERM || error == EACCES || error == EOPNOTSUPP ||
         error == ENOTSUP || error == EINVAL || error == E2BIG ||
         error == ENOSPC;
}

// tabrin's private folder: $XDG_CACHE_HOME/tabrin, else ~/.cache/tabrin.
// Fails (kNoHome) when there is no home to put it in.
Status private_folder_path(std::string* path) {
  const char* xdg = std::getenv("XDG_CACHE_HOME");
  if (xdg != nullptr && xdg[0] == '/') {
    *path = std::string(xdg) + "/tabrin";
    return Status();
  }
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] != '/') {
    const passwd* user = ::getpwuid(::geteuid());
    home = user != nullptr ? user->pw_dir : nullptr;
  }
  if (home == nullptr || home[0] != '/') {
    *path = "~/.cache/tabrin";
    return FailureCause::kNoHome;
  }
  *path = std::string(home) + "/.cache/tabrin";
  return Status();
}

// Makes the folder `path` (mode 0700) when it is missing, and flushes the
// folder it is in, so that a backup put in it after a power failure still
// has a folder to be found in. Returns 0 or an errno value.
int make_private_folder(const std::string& path) {
  if (::mkdir(path.c_str(), 0700) != 0) {
    return errno == EEXIST ? 0 : errno;
  }
  const int parent =
      ::open(folder_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (parent < 0) {
    return errno;
  }
  int error = 0;
  flush_folder(parent, &error);
  ::close(parent);
  return error;
}

// The private folder where backups go when the file's folder takes none,
// opened; made first (with its parent) when `make` and it is missing.
// Refused when it is not the user's alone. Puts the opened folder in *fd;
// *path is where it is, or would be.
Status open_private_folder(bool make, std::string* path, int* fd) {
  *fd = -1;
  Status found = private_folder_path(path);
  if (!found.ok()) {
    return found;
  }
  int error = 0;
  if (make && ((error = make_private_folder(folder_of(*path))) != 0 ||
               (error = make_private_folder(*path)) != 0)) {
    return failure_of(error);
  }
  const int opened =
      ::open(path->c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (opened < 0) {
    return failure_of(errno);
  }
  struct stat status;
  if (::fstat(opened, &status) != 0 || status.st_uid != ::geteuid() ||
      (status.st_mode & 077) != 0) {
    ::close(opened);
    return failure_of(EACCES);
  }
  *fd = opened;
  return Status();
}

// Starts writing a file's new bytes to the disk while more are still
// being made, a few megabytes at a time, so that the flush at the end of a
// save has little left to wait for. The flush stays what makes the content
// last; this only starts early what it would do.
class WriteBack {
 public:
  void add(int fd, size_t bytes) {
    written_ += bytes;
#ifdef SYNC_FILE_RANGE_WRITE
    if (written_ - started_ >= STEP_BYTES) {
      ::sync_file_range(fd, static_cast<off_t>(started_),
                        static_cast<off_t>(written_ - started_),
                        SYNC_FILE_RANGE_WRITE);
      started_ = written_;
    }
#else
    (void)fd;
#endif
  }

 private:
  static constexpr uint64_t STEP_BYTES = uint64_t{8} << 20;
  uint64_t written_ = 0;
  uint64_t started_ = 0;
};

// One save of the file at `at`, step by step (see table/safe_save.h).
class PosixSaveSteps : public ReplaceSteps, public OverwriteSteps {
 public:
  explicit PosixSaveSteps(const Location& at) : at_(at) {}
  ~PosixSaveSteps() override {
    discard_new();
    close_fd(&old_read_fd_);
    close_fd(&current_fd_);
    close_fd(&old_fd_);
    close_backup();
  }
  PosixSaveSteps(const PosixSaveSteps&) = delete;
  PosixSaveSteps& operator=(const PosixSaveSteps&) = delete;

  StepStatus create_new_file() override {
    Status looked = look_at_old_file();
    if (!looked.ok()) {
      return looked;
    }
#ifdef O_TMPFILE
    new_fd_ =
        ::openat(at_.folder_fd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (new_fd_ >= 0) {
      hold_lock(new_fd_);
      return StepStatus();
    }
    const int error = errno;
    if (error != EOPNOTSUPP && error != EISDIR && error != EINVAL) {
      return refuse_new_file(error);
    }
#endif
    new_fd_ = create_side_file(at_.folder_fd, SideFileKind::kUnfinished,
                               at_.stem(), O_WRONLY, &new_name_);
    if (new_fd_ < 0) {
      const int error_named = errno;
      new_name_.clear();
      return refuse_new_file(error_named);
    }
    new_kind_ = SideFileKind::kUnfinished;
    return StepStatus();
  }

  StepStatus carry_attributes() override {
    if (!old_exists_) {
      // Nothing at the name (deleted, or a link put there): the new file
      // gets what the loaded file had, where it can.
      give_owner_and_bits(at_.loaded);
      return StepStatus();
    }
    const int error = give_old_files_state();
    if (error == 0) {
      return StepStatus();
    }
    return refuses_to_give(error)
               ? StepStatus::overwrite_instead(failure_of(error))
               : StepStatus(failure_of(error));
  }

  Status write_new(std::string_view bytes) override {
    int error = 0;
    if (!write_all(new_fd_, bytes, -1, &error)) {
      return failure_of(error);
    }
    new_written_.add(new_fd_, bytes.size());
    return Status();
  }

  Status flush_new() override {
    int error = 0;
    return flush(new_fd_, &error) ? Status() : failure_of(error);
  }

  Status open_current(std::optional<FileStamp>* now) override {
    now->reset();
    close_fd(&current_fd_);
    current_fd_ =
        ::openat(at_.folder_fd, at_.name.c_str(),
                 O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    struct stat status;
    if (current_fd_ < 0 && (errno == ENOENT || errno == ELOOP)) {
      return Status();  // deleted, or a link stands there: it is replaced
    }
    // A file that may be written but not read: its state all the same.
    if (current_fd_ < 0
            ? (errno != EACCES || ::fstatat(at_.folder_fd, at_.name.c_str(),
                                            &status, AT_SYMLINK_NOFOLLOW) != 0)
            : ::fstat(current_fd_, &status) != 0) {
      return failure_of(errno);
    }
    if (S_ISREG(status.st_mode)) {
      *now = stamp_of(status);
    }
    return Status();
  }

  Status hash_current(uint64_t* hash) override {
    return hash_file(current_fd_, hash);
  }

  StepStatus put_new_in_place() override {
    if (new_name_.empty()) {
      // Made without a name: nothing was there to see until now. Where
      // nothing is at the file's name, the name is given at once.
      if (link_new_file(at_.name)) {
        return StepStatus();
      }
      if (errno != EEXIST) {
        return failure_of(errno);
      }
      Status named = link_new_file_under_temporary_name();
      if (!named.ok()) {
        return named;
      }
    }
    // Replaces whatever is at the name, a symbolic link too, in one step.
    if (::renameat(at_.folder_fd, new_name_.c_str(), at_.folder_fd,
                   at_.name.c_str()) != 0) {
      const int error = errno;
      const bool refused =
          error == EBUSY || error == EPERM || error == EACCES || error == EXDEV;
      return refused ? StepStatus::overwrite_instead(failure_of(error))
                     : StepStatus(failure_of(error));
    }
    new_name_.clear();
    return StepStatus();
  }

  FileStamp stamp_new() override {
    return stamp_of_fd(new_fd_);
  }

  Status flush_folder() override {
    int error = 0;
    return tabrin::flush_folder(at_.folder_fd, &error) ? Status()
                                                       : failure_of(error);
  }

  std::optional<LeftFile> discard_new() override {
    std::optional<LeftFile> left;
    if (!new_name_.empty() &&
        ::unlinkat(at_.folder_fd, new_name_.c_str(), 0) != 0) {
      left = LeftFile{new_kind_, at_.folder_path + "/" + new_name_,
                      failure_of(errno)};
    }
    new_name_.clear();
    close_fd(&new_fd_);
    return left;
  }

  Status open_old_file(FileStamp* now) override {
    old_fd_ = ::openat(at_.folder_fd, at_.name.c_str(),
                       O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (old_fd_ < 0) {
      const int error = errno;
      return error == ELOOP
                 ? Failure{FailureCause::kLinkInPlace, std::strerror(error)}
                 : failure_of(error);
    }
    struct stat status;
    if (::fstat(old_fd_, &status) != 0) {
      return failure_of(errno);
    }
    if (!S_ISREG(status.st_mode)) {
      return FailureCause::kNotRegularFile;
    }
    *now = stamp_of(status);
    ::fcntl(old_fd_, F_SETFL, ::fcntl(old_fd_, F_GETFL) & ~O_NONBLOCK);
    return Status();
  }

  Status hash_old(uint64_t* hash) override {
    return hash_file(old_fd_, hash);
  }

  BackupOutcome back_up_old_file() override {
    BackupOutcome backup;
    Status beside =
        back_up_into(at_.folder_fd, at_.folder_path, at_.stem(), &backup.left);
    if (beside.ok()) {
      backup.made = true;
      return backup;
    }
    backup.attempts.push_back({at_.folder_path, beside.failure()});
    std::string folder_path;
    int folder_fd = -1;
    Status in_cache = open_private_folder(true, &folder_path, &folder_fd);
    if (in_cache.ok()) {
      in_cache =
          back_up_into(folder_fd, folder_path, at_.cache_stem(), &backup.left);
    }
    if (in_cache.ok()) {
      private_folder_fd_ = folder_fd;
      backup.attempts.clear();
      backup.made = true;
      return backup;
    }
    if (folder_fd >= 0) {
      ::close(folder_fd);
    }
    backup.attempts.push_back({folder_path, in_cache.failure()});
    return backup;
  }

  const std::string& backup_path() const override {
    return backup_path_;
  }

  Status reserve(uint64_t size) override {
#ifdef __linux__
    // Never posix_fallocate: where the file system cannot reserve, it
    // writes zeros, over the old content too.
    while (size > 0 && ::fallocate(old_fd_, FALLOC_FL_KEEP_SIZE, 0,
                                   static_cast<off_t>(size)) != 0) {
      if (errno == EOPNOTSUPP || errno == ENOSYS) {
        return Status();  // the backup protects the file all the same
      }
      if (errno != EINTR) {
        return failure_of(errno);
      }
    }
#else
    (void)size;
#endif
    return Status();
  }

  Status overwrite(std::string_view bytes) override {
    int error = 0;
    if (!write_all(old_fd_, bytes, static_cast<off_t>(overwritten_), &error)) {
      return failure_of(error);
    }
    overwritten_ += bytes.size();
    overwrite_written_.add(old_fd_, bytes.size());
    return Status();
  }

  Status finish_overwrite(uint64_t size) override {
    int error = 0;
    if (::ftruncate(old_fd_, static_cast<off_t>(size)) != 0) {
      error = errno;
    } else {
      flush(old_fd_, &error);
    }
    return error == 0 ? Status() : failure_of(error);
  }

  Status restore_old_file() override {
    int error = 0;
    for (uint64_t at = 0; at < old_size_ && error == 0;) {
      const size_t want =
          static_cast<size_t>(std::min<uint64_t>(COPY_BYTES, old_size_ - at));
      const ssize_t got =
          ::pread(backup_fd_, buffer(), want, static_cast<off_t>(at));
      if (got < 0 && errno == EINTR) {
        continue;
      }
      if (got <= 0) {
        error = got < 0 ? errno : EIO;
      } else if (write_all(old_fd_,
                           std::string_view(buffer(), static_cast<size_t>(got)),
                           static_cast<off_t>(at), &error)) {
        at += static_cast<uint64_t>(got);
      }
    }
    if (error == 0 &&
        ::ftruncate(old_fd_, static_cast<off_t>(old_size_)) != 0) {
      error = errno;
    }
    if (error == 0) {
      flush(old_fd_, &error);
    }
    return error == 0 ? Status() : failure_of(error);
  }

  FileStamp stamp_old() override {
    return stamp_of_fd(old_fd_);
  }

  Status remove_backup() override {
    Status removed;
    if (!backup_name_.empty() &&
        ::unlinkat(backup_folder_fd(), backup_name_.c_str(), 0) != 0) {
      removed = failure_of(errno);
    }
    backup_name_.clear();
    close_backup();
    return removed;
  }

 private:
  static constexpr size_t COPY_BYTES = 1 << 16;

  // What is at the file's name as the save begins: a regular file the new
  // one takes its owner, rights and attributes from, or nothing. A file
  // the user may not write is refused, as a direct write would be; a
  // failure to look is a failure, never taken for no file.
  Status look_at_old_file() {
    const char* name = at_.name.c_str();
    struct stat status;
    if (::fstatat(at_.folder_fd, name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
      return errno == ENOENT ? Status() : failure_of(errno);
    }
    if (!S_ISREG(status.st_mode)) {
      return Status();
    }
    if (::faccessat(at_.folder_fd, name, W_OK, AT_EACCESS) != 0) {
      return failure_of(errno);
    }
    old_exists_ = true;
    old_ = status;
    old_read_fd_ =
        ::openat(at_.folder_fd, name,
                 O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    // Unreadable, its attributes cannot be given: it is overwritten.
    if (old_read_fd_ < 0 ? errno != EACCES && errno != EPERM
                         : ::fstat(old_read_fd_, &old_) != 0) {
      return failure_of(errno);
    }
    return Status();
  }

  // Gives the new file the old one's owner, group, attributes and bits.
  // Returns 0, or the errno value of what could not be given.
  int give_old_files_state() {
    int error = give_owner(old_);
    if (error != 0) {
      return error;
    }
    if (old_read_fd_ < 0) {
      return EACCES;  // its attributes cannot be read
    }
    if ((error = copy_attributes(old_read_fd_, new_fd_)) != 0) {
      return error;
    }
    // After the owner: a change of owner clears the set-user-ID bit.
    struct stat got;
    if (::fchmod(new_fd_, old_.st_mode & 07777) != 0 ||
        ::fstat(new_fd_, &got) != 0) {
      return errno;
    }
    const bool given = got.st_uid == old_.st_uid && got.st_gid == old_.st_gid &&
                       (got.st_mode & 07777) == (old_.st_mode & 07777);
    return given ? 0 : EPERM;
  }

  int give_owner(const struct stat& want) {
    struct stat got;
    if (::fstat(new_fd_, &got) != 0) {
      return errno;
    }
    if ((got.st_uid != want.st_uid || got.st_gid != want.st_gid) &&
        ::fchown(new_fd_, got.st_uid == want.st_uid ? -1 : want.st_uid,
                 got.st_gid == want.st_gid ? -1 : want.st_gid) != 0) {
      return errno;
    }
    return 0;
  }

  void give_owner_and_bits(const struct stat& want) {
    give_owner(want);
    ::fchmod(new_fd_, want.st_mode & 07777);
  }

  // A folder that takes no new file, where the file may be overwritten.
  StepStatus refuse_new_file(int error) const {
    const bool folder_refuses =
        old_exists_ && (error == EACCES || error == EPERM);
    return folder_refuses ? StepStatus::overwrite_instead(failure_of(error))
                          : StepStatus(failure_of(error));
  }

  char* buffer() {
    if (buffer_ == nullptr) {
      buffer_.reset(new char[COPY_BYTES]);
    }
    return buffer_.get();
  }

  Status hash_file(int fd, uint64_t* hash) {
    int error = EACCES;  // a file that may not be read
    if (fd < 0 || !hash_whole(fd, buffer(), COPY_BYTES, hash, &error)) {
      return failure_of(error);
    }
    return Status();
  }

  // Gives the nameless new file the name `name`; false with errno set.
  bool link_new_file(const std::string& name) {
    return link_unnamed(new_fd_, at_.folder_fd, name.c_str());
  }

  // The whole new file gets a name of its own first, which says that it
  // is complete: a kill before the rename leaves it to be found.
  Status link_new_file_under_temporary_name() {
    for (int attempt = 0; attempt < 100; ++attempt) {
      std::string name = side_file_name(SideFileKind::kNewVersion, at_.stem(),
                                        random_suffix());
      if (link_new_file(name)) {
        new_name_ = std::move(name);
        new_kind_ = SideFileKind::kNewVersion;
        return Status();
      }
      if (errno != EEXIST) {
        break;
      }
    }
    return failure_of(errno);
  }

  // Copies the old file into a new backup in the folder and flushes it and
  // the folder. A failed backup is removed, or else named in *left.
  Status back_up_into(int folder_fd, const std::string& folder_path,
                      const std::string& stem, std::vector<LeftFile>* left) {
    std::string name;
    const int fd =
        create_side_file(folder_fd, SideFileKind::kBackup, stem, O_RDWR, &name);
    if (fd < 0) {
      return failure_of(errno);
    }
    uint64_t copied = 0;
    int error = 0;
    if (copy_old_file_to(fd, &copied, &error) && flush(fd, &error) &&
        tabrin::flush_folder(folder_fd, &error)) {
      backup_fd_ = fd;
      backup_name_ = std::move(name);
      backup_path_ = folder_path + "/" + backup_name_;
      old_size_ = copied;
      return Status();
    }
    Failure failed = failure_of(error);
    ::close(fd);
    if (::unlinkat(folder_fd, name.c_str(), 0) != 0) {
      left->push_back(
          {SideFileKind::kBackup, folder_path + "/" + name, failure_of(errno)});
    }
    return failed;
  }

  bool copy_old_file_to(int fd, uint64_t* copied, int* error) {
    return read_whole(
        old_fd_, buffer(), COPY_BYTES,
        [&](std::string_view piece) {
          *copied += piece.size();
          return write_all(fd, piece, -1, error);
        },
        error);
  }

  int backup_folder_fd() const {
    return private_folder_fd_ >= 0 ? private_folder_fd_ : at_.folder_fd;
  }

  void close_backup() {
    close_fd(&backup_fd_);
    close_fd(&private_folder_fd_);
  }

  const Location& at_;
  WriteBack new_written_;
  WriteBack overwrite_written_;
  // The regular file at the name when the save began.
  bool old_exists_ = false;
  struct stat old_ = {};
  int old_read_fd_ = -1;  // to read its attributes
  int current_fd_ = -1;   // what is at the name just before the rename
  // The new file; new_name_ is its name while it has one not yet the
  // file's own.
  int new_fd_ = -1;
  std::string new_name_;
  SideFileKind new_kind_ = SideFileKind::kUnfinished;
  // Overwriting: the old file, how much is written, and the backup.
  int old_fd_ = -1;
  uint64_t overwritten_ = 0;
  uint64_t old_size_ = 0;
  int backup_fd_ = -1;
  int private_folder_fd_ = -1;  // when the backup is not beside the file
  std::string backup_name_;
  std::string backup_path_;
  std::unique_ptr<char[]> buffer_;  // for copies both ways and hashing
};

// Writes straight to a file, which tabrin alone has open.
class FileSink : public ByteSink {
 public:
  explicit FileSink(int fd) : fd_(fd) {}
  Status write(std::string_view bytes) override {
    int error = 0;
    return write_all(fd_, bytes, -1, &error) ? Status() : failure_of(error);
  }

 private:
  int fd_;
};

// Renames `from` to `to` in the folder unless `to` is taken; false with
// errno set (EEXIST when it is taken).
bool rename_unless_taken(int folder_fd, const std::string& from,
                         const std::string& to) {
  if (::renameat2(folder_fd, from.c_str(), folder_fd, to.c_str(),
                  RENAME_NOREPLACE) == 0) {
    return true;
  }
  if (errno != EINVAL) {
    return false;
  }
  // A file system that cannot refuse to replace: look first.
  struct stat status;
  if (::fstatat(folder_fd, to.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0) {
    errno = EEXIST;
    return false;
  }
  return errno == ENOENT &&
         ::renameat(folder_fd, from.c_str(), folder_fd, to.c_str()) == 0;
}

// Gives the whole file its recovery name: the nameless one open as `fd`,
// or the one named `unfinished`. A name already taken is never replaced;
// the next is tried. Returns 0 or an errno value.
int name_recovery_file(int fd, int folder_fd, const std::string& unfinished,
                       const std::string& stem, std::string* name) {
  const time_t now = ::time(nullptr);
  struct tm local = {};
  ::localtime_r(&now, &local);
  for (int attempt = 1; attempt <= 1000; ++attempt) {
    *name = side_file_name(SideFileKind::kRecovery, stem,
                           recovery_unique(local, attempt));
    bool named = false;
    if (unfinished.empty()) {
      named = link_unnamed(fd, folder_fd, name->c_str());
    } else {
      named = rename_unless_taken(folder_fd, unfinished, *name);
    }
    if (named) {
      return 0;
    }
    if (errno != EEXIST) {
      return errno;
    }
  }
  return EEXIST;
}

// Writes the content into the new recovery file open as `fd`, flushes it
// and names it; *name is then its name.
Status fill_and_name_recovery(int fd, int folder_fd,
                              const std::string& unfinished,
                              const std::string& stem,
                              const ContentWriter& write_content,
                              std::string* name) {
  FileSink sink(fd);
  int error = 0;
  if (::fchmod(fd, 0600) != 0) {
    error = errno;
  } else if (Status written = write_content(sink); !written.ok()) {
    return written;
  } else if (flush(fd, &error)) {
    error = name_recovery_file(fd, folder_fd, unfinished, stem, name);
  }
  return error == 0 ? Status() : failure_of(error);
}

// Writes a recovery file of the table whose side files begin with `stem`
// into the folder: made without a name where the system can, else under
// an unfinished save's name; flushed, then named, and the folder flushed.
// Locked while it is written.
Status write_recovery_into(int folder_fd, const std::string& folder_path,
                           const std::string& stem,
                           const ContentWriter& write_content,
                           std::string* recovery_path) {
  std::string unfinished;
  int fd = -1;
#ifdef O_TMPFILE
  fd = ::openat(folder_fd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (fd < 0 && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
    return failure_of(errno);
  }
  if (fd >= 0) {
    hold_lock(fd);
  }
#endif
  if (fd < 0) {
    fd = create_side_file(folder_fd, SideFileKind::kUnfinished, stem, O_WRONLY,
                          &unfinished);
  }
  if (fd < 0) {
    return failure_of(errno);
  }
  const Status named = fill_and_name_recovery(fd, folder_fd, unfinished, stem,
                                              write_content, recovery_path);
  if (!named.ok() && !unfinished.empty()) {
    ::unlinkat(folder_fd, unfinished.c_str(), 0);
  }
  ::close(fd);
  if (!named.ok()) {
    return named;
  }
  *recovery_path = folder_path + "/" + *recovery_path;
  int error = 0;
  return flush_folder(folder_fd, &error) ? Status() : failure_of(error);
}

class PosixTableFile : public TableFile {
 public:
  explicit PosixTableFile(int fd) : fd_(fd) {}
  ~PosixTableFile() override {
    close();
    close_fd(&at_.folder_fd);
  }
  PosixTableFile(const PosixTableFile&) = delete;
  PosixTableFile& operator=(const PosixTableFile&) = delete;

  // Checks that the opened file is a regular file and settles where saves
  // go: the folder it was found in, opened now, and its name there.
  Status pin(const std::string& path) {
    if (::fstat(fd_, &at_.loaded) != 0) {
      return failure_of(errno);
    }
    if (!S_ISREG(at_.loaded.st_mode)) {
      return FailureCause::kNotRegularFile;
    }
    // Opened without waiting, in case a pipe had been put in its place;
    // reads of a regular file wait for nothing anyway.
    ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
    std::string folder;
    int error = final_folder_and_name(path, &folder, &at_.name);
    if (error == 0) {
      at_.folder_fd =
          ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
#ifdef O_PATH
      if (at_.folder_fd < 0) {
        // A folder that may be entered but not listed.
        at_.folder_fd =
            ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
      }
#endif
      error = at_.folder_fd < 0 ? errno : 0;
    }
    if (error != 0) {
      return failure_of(error);
    }
    struct stat found;
    if (::fstatat(at_.folder_fd, at_.name.c_str(), &found,
                  AT_SYMLINK_NOFOLLOW) != 0 ||
        found.st_dev != at_.loaded.st_dev ||
        found.st_ino != at_.loaded.st_ino) {
      return FailureCause::kReplacedWhileOpening;
    }
    char* absolute = ::realpath(folder.c_str(), nullptr);
    at_.folder_path = absolute != nullptr ? absolute : folder;
    std::free(absolute);
    return Status();
  }

  Status read_in_pieces(const PieceTaker& take_piece) override {
    struct stat status;
    if (::fstat(fd_, &status) != 0) {
      return failure_of(errno);
    }
    const FileStamp stamp = stamp_of(status);
    constexpr size_t PIECE = 1 << 16;  // stays in the cache while used
    const std::unique_ptr<char[]> buffer(new char[PIECE]);
    ContentHash hash;
    bool stopped = false;
    int error = 0;
    const bool read_to_end = read_whole(
        fd_, buffer.get(), PIECE,
        [&](std::string_view piece) {
          hash.add(piece);
          stopped = !take_piece(piece, stamp.size);
          return !stopped;
        },
        &error);
    if (read_to_end) {
      known_.own = FileRecord{stamp, hash.value()};
    } else if (!stopped) {
      return failure_of(error);
    }
    return Status();
  }

  void close() override {
    close_fd(&fd_);
  }

  SaveOutcome replace_content(const ContentWriter& write_content,
                              OverChange over) override {
    const HeldInterrupts held;
    PosixSaveSteps steps(at_);
    return save_safely(steps, &steps, write_content, over, &known_);
  }

  Status write_recovery(const ContentWriter& write_content,
                        std::string* recovery_path) override {
    recovery_path->clear();
    try {
      Status beside =
          write_recovery_into(at_.folder_fd, at_.folder_path, at_.stem(),
                              write_content, recovery_path);
      if (beside.ok() || !recovery_path->empty()) {
        return beside;  // written, or whole but its folder not flushed
      }
      std::string folder_path;
      int folder_fd = -1;
      Status in_cache = open_private_folder(true, &folder_path, &folder_fd);
      if (!in_cache.ok()) {
        return in_cache;
      }
      in_cache = write_recovery_into(folder_fd, folder_path, at_.cache_stem(),
                                     write_content, recovery_path);
      ::close(folder_fd);
      return in_cache;
    } catch (const std::bad_alloc& e) {
      return out_of_memory(e.what());
    }
  }

 private:
  int fd_;
  Location at_;
  FileKnowledge known_;
};

// The folder and name of the file `path` leads to, with the folder's
// absolute path as a load finds it; false when there is none.
bool table_place(const std::string& path, std::string* folder_path,
                 std::string* name) {
  std::string folder;
  if (final_folder_and_name(path, &folder, name) != 0) {
    return false;
  }
  char* absolute = ::realpath(folder.c_str(), nullptr);
  *folder_path = absolute != nullptr ? absolute : folder;
  std::free(absolute);
  return true;
}

// The regular file `name` in the folder, opened for reading without
// following a link or waiting; -1 when it is none.
int open_regular(int folder_fd, const char* name, struct stat* status) {
  const int fd =
      ::openat(folder_fd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd >= 0 && (::fstat(fd, status) != 0 || !S_ISREG(status->st_mode))) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Adds the side files of the table whose stem is `stem` that lie in the
// folder at `folder_path`, by name.
void add_side_files(const std::string& folder_path, const std::string& stem,
                    std::vector<Leftover>* found) {
  DIR* folder = ::opendir(folder_path.c_str());
  if (folder == nullptr) {
    return;
  }
  std::vector<Leftover> here;
  while (const dirent* entry = ::readdir(folder)) {
    const std::optional<SideFileKind> kind =
        side_file_kind(entry->d_name, stem);
    struct stat status;
    const int fd = kind.has_value()
                       ? open_regular(::dirfd(folder), entry->d_name, &status)
                       : -1;
    if (fd >= 0) {
      here.push_back({*kind, folder_path + "/" + entry->d_name,
                      static_cast<int64_t>(status.st_mtime), is_locked(fd)});
      ::close(fd);
    }
  }
  ::closedir(folder);
  std::sort(here.begin(), here.end(), [](const Leftover& a, const Leftover& b) {
    return a.path < b.path;
  });
  found->insert(found->end(), here.begin(), here.end());
}

// What a lock file of `kind` in the folder says, when there is one.
void add_lock_file(const std::string& folder_path, const std::string& name,
                   bool is_libreoffice, std::vector<SpreadsheetLock>* found) {
  const int folder_fd =
      ::open(folder_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder_fd < 0) {
    return;
  }
  struct stat status;
  const int fd = open_regular(folder_fd, name.c_str(), &status);
  ::close(folder_fd);
  if (fd < 0) {
    return;
  }
  // Both kinds are a few hundred bytes; more is no lock file's.
  char content[4096];
  ssize_t got = 0;
  do {
    got = ::pread(fd, content, sizeof content, 0);
  } while (got < 0 && errno == EINTR);
  ::close(fd);
  const std::string_view bytes(content, got > 0 ? static_cast<size_t>(got) : 0);
  found->push_back(
      {folder_path + "/" + name,
       is_libreoffice ? libreoffice_lock_user(bytes) : excel_owner_user(bytes),
       static_cast<int64_t>(status.st_mtime)});
}

class PosixFileSystem : public FileSystem {
 public:
  bool is_regular_file(const std::string& path) override {
    struct stat status;
    return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
  }

  Status open_table_file(const std::string& path,
                         std::unique_ptr<TableFile>* file) override {
    const int fd =
        ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
      return failure_of(errno);
    }
    auto opened = std::make_unique<PosixTableFile>(fd);
    Status pinned = opened->pin(path);
    if (pinned.ok()) {
      *file = std::move(opened);
    }
    return pinned;
  }

  std::vector<Leftover> find_leftovers(const std::string& path) override {
    std::vector<Leftover> found;
    std::string folder_path;
    std::string name;
    if (!table_place(path, &folder_path, &name)) {
      return found;
    }
    add_side_files(folder_path, side_file_stem(name), &found);
    std::string cache_path;
    if (private_folder_path(&cache_path).ok()) {
      add_side_files(cache_path, side_file_stem_in_cache(folder_path, name),
                     &found);
    }
    return found;
  }

  // Beside the path as given, where a spreadsheet program that opened it
  // keeps its lock file, and beside the file it leads to.
  std::vector<SpreadsheetLock> find_spreadsheet_locks(
      const std::string& path) override {
    std::vector<SpreadsheetLock> found;
    std::string folder_path;
    std::string name;
    if (!table_place(path, &folder_path, &name)) {
      return found;
    }
    const std::string given_folder = folder_of(path);
    const std::string given_name = name_in_folder(path);
    for (const bool is_libreoffice : {true, false}) {
      const auto lock_name = [is_libreoffice](const std::string& table) {
        return is_libreoffice ? libreoffice_lock_name(table)
                              : excel_owner_name(table);
      };
      add_lock_file(folder_path, lock_name(name), is_libreoffice, &found);
      char* given = ::realpath(given_folder.c_str(), nullptr);
      const bool elsewhere =
          given != nullptr && (folder_path != given || name != given_name);
      if (elsewhere) {
        add_lock_file(given, lock_name(given_name), is_libreoffice, &found);
      }
      std::free(given);
    }
    return found;
  }
};

// What the program had before a save held interrupts back.
sigset_t mask_before_save;
struct sigaction file_size_action_before_save;

}  // namespace

// The signals are blocked, so that they wait; a write past the file-size
// limit fails meanwhile (SIGXFSZ ignored) instead of ending the program
// half-way through a save.
HeldInterrupts::HeldInterrupts() {
  sigset_t held;
  sigemptyset(&held);
  sigaddset(&held, SIGINT);
  sigaddset(&held, SIGHUP);
  sigaddset(&held, SIGTERM);
  ::sigprocmask(SIG_BLOCK, &held, &mask_before_save);
  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGXFSZ, &ignore, &file_size_action_before_save);
}

HeldInterrupts::~HeldInterrupts() {
  ::sigaction(SIGXFSZ, &file_size_action_before_save, nullptr);
  ::sigprocmask(SIG_SETMASK, &mask_before_save, nullptr);
}

// Asks the kernel to back the whole 2 MiB pages of the buffer with
// transparent huge pages. A file of a million rows fills 40,000 fresh 4 KiB
// pages, and the page faults then cost more than reading the file; with
// huge pages it is a hundred faults. Only a hint: where the kernel does not
// take it, nothing changes.
void prepare_large_buffer(char* buffer, size_t bytes) {
#ifdef MADV_HUGEPAGE
  constexpr uintptr_t HUGE_PAGE = uintptr_t{1} << 21;
  const auto begin = reinterpret_cast<uintptr_t>(buffer);
  const uintptr_t first = (begin + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1);
  const uintptr_t last = (begin + bytes) & ~(HUGE_PAGE - 1);
  if (last > first) {
    ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
  }
#else
  (void)buffer;
  (void)bytes;
#endif
}

FileSystem& native_file_system() {
  static PosixFileSystem file_system;
  return file_system;
}

}  // namespace tabrin
