// Files on Linux and other POSIX systems. A save is made of the steps in
// table/safe_save.h: a new file made with O_TMPFILE where the system has it
// (so that a killed save leaves nothing behind) and named only when it is
// whole, or the old file overwritten after a backup.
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
#include <string>
#include <utility>

#include "table/failure_reason.h"
#include "table/file_system.h"
#include "table/held_interrupts.h"
#include "table/safe_save.h"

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
    default:
      return FailureCause::kOther;
  }
}

std::string reason(int error) {
  return describe_failure(cause_of(error), std::strerror(error));
}

void close_fd(int* fd) {
  if (*fd >= 0) {
    ::close(*fd);
    *fd = -1;
  }
}

// Writes everything at `offset`, or at the file position when offset is
// negative, going on after interrupted and partial writes.
bool write_all(int fd, std::string_view bytes, off_t offset, int* error) {
  while (!bytes.empty()) {
    const ssize_t written =
        offset < 0 ? ::write(fd, bytes.data(), bytes.size())
                   : ::pwrite(fd, bytes.data(), bytes.size(), offset);
    if (written < 0) {
      if (errno == EINTR) {
        continue;
      }
      *error = errno;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(written));
    if (offset >= 0) {
      offset += written;
    }
  }
  return true;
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
// A folder opened only as a path (no right to list it) cannot be flushed.
void flush_folder(int folder_fd) {
  ::fsync(folder_fd);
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

// A name of 14 bytes that no other file in the folder is likely to have:
// short enough to fit wherever the file's own name fits.
std::string random_suffix() {
  static const char LETTERS[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  static uint64_t counter = 0;
  timespec now = {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  uint64_t value = (static_cast<uint64_t>(now.tv_nsec) << 20) ^
                   static_cast<uint64_t>(now.tv_sec) ^
                   (static_cast<uint64_t>(::getpid()) << 40) ^
                   (++counter * 0x9E3779B97F4A7C15u);
  std::string suffix;
  for (int i = 0; i < 6; ++i) {
    suffix += LETTERS[value % 62];
    value /= 62;
  }
  return suffix;
}

// The name of a backup of the file `name`: the name, cut where needed to
// keep the whole within the longest name a folder takes, then
// ".tabrin-backup-" and six random characters.
std::string backup_name_for(const std::string& name) {
  constexpr size_t NAME_BYTES = 255;
  constexpr std::string_view SUFFIX = ".tabrin-backup-";
  size_t keep = std::min(name.size(), NAME_BYTES - SUFFIX.size() - 6);
  while (keep > 0 && keep < name.size() &&
         (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) {
    --keep;  // never cut a UTF-8 character in two
  }
  return name.substr(0, keep) + std::string(SUFFIX) + random_suffix();
}

// Where the file a table was loaded from was found.
struct Location {
  int folder_fd = -1;       // its folder, opened at the load
  std::string folder_path;  // the folder's absolute path, for messages
  std::string name;         // its name in the folder
  struct stat loaded = {};  // the file as it was opened
};

#ifdef __linux__
// The names of the file's extended attributes, each ended by a zero byte.
// A file system without them has none.
bool list_attributes(int fd, std::string* names) {
  while (true) {
    const ssize_t size = ::flistxattr(fd, nullptr, 0);
    if (size < 0) {
      names->clear();
      return errno == ENOTSUP;
    }
    names->resize(static_cast<size_t>(size));
    const ssize_t got = ::flistxattr(fd, names->data(), names->size());
    if (got >= 0) {
      names->resize(static_cast<size_t>(got));
      return true;
    }
    if (errno != ERANGE) {
      return false;
    }
  }
}

// The value of one attribute; *present is false when the file has none of
// that name.
bool get_attribute(int fd, const char* name, std::string* value,
                   bool* present) {
  *present = false;
  while (true) {
    const ssize_t size = ::fgetxattr(fd, name, nullptr, 0);
    if (size < 0) {
      return errno == ENODATA;
    }
    value->resize(static_cast<size_t>(size));
    const ssize_t got = ::fgetxattr(fd, name, value->data(), value->size());
    if (got >= 0) {
      value->resize(static_cast<size_t>(got));
      *present = true;
      return true;
    }
    if (errno != ERANGE) {
      return false;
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
bool copy_attributes(int from, int to) {
  std::string from_names;
  std::string to_names;
  if (!list_attributes(from, &from_names) || !list_attributes(to, &to_names)) {
    return false;
  }
  for (size_t at = 0; at < to_names.size(); at = to_names.find('\0', at) + 1) {
    const char* name = to_names.c_str() + at;
    if (!has_name(from_names, name) && ::fremovexattr(to, name) != 0 &&
        errno != ENODATA) {
      return false;
    }
  }
  std::string value;
  std::string current;
  for (size_t at = 0; at < from_names.size();
       at = from_names.find('\0', at) + 1) {
    const char* name = from_names.c_str() + at;
    bool present = false;
    bool has_current = false;
    if (!get_attribute(from, name, &value, &present) ||
        !get_attribute(to, name, &current, &has_current)) {
      return false;
    }
    // Set only what differs: a security label the system gave the new
    // file already may not be set again by an ordinary user.
    if (present && (!has_current || current != value) &&
        ::fsetxattr(to, name, value.data(), value.size(), 0) != 0) {
      return false;
    }
  }
  return true;
}
#else
bool copy_attributes(int /*from*/, int /*to*/) {
  return true;
}
#endif

// The folder of the user's own where backups go when the file's folder
// takes none: $XDG_CACHE_HOME/tabrin, else ~/.cache/tabrin, made with
// mode 0700 when missing. Refused when it is not the user's alone. Returns
// the opened folder, or -1 with the reason in *err.
int open_private_folder(std::string* path, std::string* err) {
  std::string cache;
  const char* xdg = std::getenv("XDG_CACHE_HOME");
  if (xdg != nullptr && xdg[0] == '/') {
    cache = xdg;
  } else {
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] != '/') {
      const passwd* user = ::getpwuid(::geteuid());
      home = user != nullptr ? user->pw_dir : nullptr;
    }
    if (home == nullptr || home[0] != '/') {
      *err = reason(ENOENT);
      return -1;
    }
    cache = std::string(home) + "/.cache";
  }
  ::mkdir(cache.c_str(), 0700);
  *path = cache + "/tabrin";
  ::mkdir(path->c_str(), 0700);
  const int fd =
      ::open(path->c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    *err = reason(errno);
    return -1;
  }
  struct stat status;
  if (::fstat(fd, &status) != 0 || status.st_uid != ::geteuid() ||
      (status.st_mode & 077) != 0) {
    ::close(fd);
    *err = reason(EACCES);
    return -1;
  }
  return fd;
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
    close_fd(&old_fd_);
    close_backup();
  }
  PosixSaveSteps(const PosixSaveSteps&) = delete;
  PosixSaveSteps& operator=(const PosixSaveSteps&) = delete;

  bool create_new_file(bool* folder_refuses, std::string* err) override {
    *folder_refuses = false;
    const char* name = at_.name.c_str();
    struct stat status;
    if (::fstatat(at_.folder_fd, name, &status, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(status.st_mode)) {
      // A direct write would be refused: so is the replacement.
      if (::faccessat(at_.folder_fd, name, W_OK, AT_EACCESS) != 0) {
        *err = reason(errno);
        return false;
      }
      old_exists_ = true;
      old_ = status;
      old_read_fd_ =
          ::openat(at_.folder_fd, name,
                   O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
      if (old_read_fd_ >= 0) {
        ::fstat(old_read_fd_, &old_);
      }
    }
    int error = 0;
#ifdef O_TMPFILE
    new_fd_ =
        ::openat(at_.folder_fd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (new_fd_ >= 0) {
      return true;
    }
    error = errno;
    if (error != EOPNOTSUPP && error != EISDIR && error != EINVAL) {
      return refuse_new_file(error, folder_refuses, err);
    }
#endif
    // A short name that fits wherever the file's own name fits.
    for (int attempt = 0; attempt < 100; ++attempt) {
      new_name_ = ".tabrin-" + random_suffix();
      new_fd_ =
          ::openat(at_.folder_fd, new_name_.c_str(),
                   O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
      error = errno;
      if (new_fd_ >= 0 || error != EEXIST) {
        break;
      }
    }
    if (new_fd_ < 0) {
      new_name_.clear();
      return refuse_new_file(error, folder_refuses, err);
    }
    return true;
  }

  bool carry_attributes(std::string* err) override {
    // With no regular file at the name (deleted, or a link put there), the
    // new file gets what the loaded file had, where it can.
    const struct stat& want = old_exists_ ? old_ : at_.loaded;
    struct stat got;
    if (::fstat(new_fd_, &got) != 0) {
      return cannot_carry(err);
    }
    if ((got.st_uid != want.st_uid || got.st_gid != want.st_gid) &&
        ::fchown(new_fd_, got.st_uid == want.st_uid ? -1 : want.st_uid,
                 got.st_gid == want.st_gid ? -1 : want.st_gid) != 0 &&
        old_exists_) {
      return cannot_carry(err);
    }
    if (old_exists_ &&
        (old_read_fd_ < 0 || !copy_attributes(old_read_fd_, new_fd_))) {
      return cannot_carry(err);
    }
    // After the owner: a change of owner clears the set-user-ID bit.
    if (::fchmod(new_fd_, want.st_mode & 07777) != 0 && old_exists_) {
      return cannot_carry(err);
    }
    if (old_exists_ &&
        (::fstat(new_fd_, &got) != 0 || got.st_uid != want.st_uid ||
         got.st_gid != want.st_gid ||
         (got.st_mode & 07777) != (want.st_mode & 07777))) {
      return cannot_carry(err);
    }
    return true;
  }

  bool write_new(std::string_view bytes, std::string* err) override {
    int error = 0;
    if (!write_all(new_fd_, bytes, -1, &error)) {
      *err = reason(error);
      return false;
    }
    new_written_.add(new_fd_, bytes.size());
    return true;
  }

  bool flush_new(std::string* err) override {
    int error = 0;
    if (!flush(new_fd_, &error)) {
      *err = reason(error);
      return false;
    }
    return true;
  }

  bool put_new_in_place(bool* refused, std::string* /*backup_path*/,
                        std::string* err) override {
    *refused = false;
    if (new_name_.empty()) {
      // Made without a name: nothing was there to see until now. Where
      // nothing is at the file's name, the name is given at once.
      if (link_new_file(at_.name)) {
        return named_in_place();
      }
      if (errno != EEXIST) {
        *err = reason(errno);
        return false;
      }
      if (!link_new_file_under_temporary_name(err)) {
        return false;
      }
    }
    // Replaces whatever is at the name, a symbolic link too, in one step.
    if (::renameat(at_.folder_fd, new_name_.c_str(), at_.folder_fd,
                   at_.name.c_str()) != 0) {
      const int error = errno;
      *refused =
          error == EBUSY || error == EPERM || error == EACCES || error == EXDEV;
      *err = reason(error);
      return false;
    }
    new_name_.clear();
    return named_in_place();
  }

  void discard_new() override {
    if (!new_name_.empty()) {
      ::unlinkat(at_.folder_fd, new_name_.c_str(), 0);
      new_name_.clear();
    }
    close_fd(&new_fd_);
  }

  bool open_old_file(std::string* err) override {
    old_fd_ = ::openat(at_.folder_fd, at_.name.c_str(),
                       O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (old_fd_ < 0) {
      const int error = errno;
      *err = error == ELOOP ? describe_failure(FailureCause::kLinkInPlace,
                                               std::strerror(error))
                            : reason(error);
      return false;
    }
    struct stat status;
    if (::fstat(old_fd_, &status) != 0 || !S_ISREG(status.st_mode)) {
      *err = describe_failure(FailureCause::kNotRegularFile, "");
      return false;
    }
    ::fcntl(old_fd_, F_SETFL, ::fcntl(old_fd_, F_GETFL) & ~O_NONBLOCK);
    return true;
  }

  bool back_up_old_file(std::string* err) override {
    buffer_.reset(new char[COPY_BYTES]);
    if (back_up_into(at_.folder_fd, at_.folder_path, err)) {
      return true;
    }
    std::string folder_path;
    const int folder_fd = open_private_folder(&folder_path, err);
    if (folder_fd < 0) {
      return false;
    }
    if (back_up_into(folder_fd, folder_path, err)) {
      private_folder_fd_ = folder_fd;
      return true;
    }
    ::close(folder_fd);
    return false;
  }

  const std::string& backup_path() const override {
    return backup_path_;
  }

  bool reserve(uint64_t size, std::string* err) override {
#ifdef __linux__
    // Never posix_fallocate: where the file system cannot reserve, it
    // writes zeros, over the old content too.
    while (size > 0 && ::fallocate(old_fd_, FALLOC_FL_KEEP_SIZE, 0,
                                   static_cast<off_t>(size)) != 0) {
      if (errno == EOPNOTSUPP || errno == ENOSYS) {
        return true;  // the backup protects the file all the same
      }
      if (errno != EINTR) {
        *err = reason(errno);
        return false;
      }
    }
#else
    (void)size;
    (void)err;
#endif
    return true;
  }

  bool overwrite(std::string_view bytes, std::string* err) override {
    int error = 0;
    if (!write_all(old_fd_, bytes, static_cast<off_t>(overwritten_), &error)) {
      *err = reason(error);
      return false;
    }
    overwritten_ += bytes.size();
    overwrite_written_.add(old_fd_, bytes.size());
    return true;
  }

  bool finish_overwrite(uint64_t size, std::string* err) override {
    int error = 0;
    if (::ftruncate(old_fd_, static_cast<off_t>(size)) != 0) {
      error = errno;
    } else {
      flush(old_fd_, &error);
    }
    if (error != 0) {
      *err = reason(error);
      return false;
    }
    return true;
  }

  bool restore_old_file(std::string* err) override {
    int error = 0;
    for (uint64_t at = 0; at < old_size_ && error == 0;) {
      const size_t want =
          static_cast<size_t>(std::min<uint64_t>(COPY_BYTES, old_size_ - at));
      const ssize_t got =
          ::pread(backup_fd_, buffer_.get(), want, static_cast<off_t>(at));
      if (got < 0 && errno == EINTR) {
        continue;
      }
      if (got <= 0) {
        error = got < 0 ? errno : EIO;
      } else if (write_all(
                     old_fd_,
                     std::string_view(buffer_.get(), static_cast<size_t>(got)),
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
    if (error != 0) {
      *err = reason(error);
      return false;
    }
    return true;
  }

  void remove_backup() override {
    if (!backup_name_.empty()) {
      ::unlinkat(backup_folder_fd(), backup_name_.c_str(), 0);
      backup_name_.clear();
    }
    close_backup();
  }

 private:
  static constexpr size_t COPY_BYTES = 1 << 16;

  bool refuse_new_file(int error, bool* folder_refuses, std::string* err) {
    *folder_refuses = old_exists_ && (error == EACCES || error == EPERM);
    *err = reason(error);
    return false;
  }

  static bool cannot_carry(std::string* err) {
    *err = reason(EPERM);
    return false;
  }

  // Gives the nameless new file the name `name`; false with errno set.
  bool link_new_file(const std::string& name) {
#ifdef AT_EMPTY_PATH
    if (::linkat(new_fd_, "", at_.folder_fd, name.c_str(), AT_EMPTY_PATH) ==
        0) {
      return true;
    }
    if (errno == EEXIST) {
      return false;
    }
#endif
    // Without the right to link by descriptor, which only root has on
    // older systems: the same through /proc.
    char proc_path[40];
    std::snprintf(proc_path, sizeof proc_path, "/proc/self/fd/%d", new_fd_);
    return ::linkat(AT_FDCWD, proc_path, at_.folder_fd, name.c_str(),
                    AT_SYMLINK_FOLLOW) == 0;
  }

  bool link_new_file_under_temporary_name(std::string* err) {
    for (int attempt = 0; attempt < 100; ++attempt) {
      std::string name = ".tabrin-" + random_suffix();
      if (link_new_file(name)) {
        new_name_ = std::move(name);
        return true;
      }
      if (errno != EEXIST) {
        break;
      }
    }
    *err = reason(errno);
    return false;
  }

  bool named_in_place() {
    flush_folder(at_.folder_fd);
    close_fd(&new_fd_);
    return true;
  }

  // Copies the old file into a new backup in the folder and flushes it.
  bool back_up_into(int folder_fd, const std::string& folder_path,
                    std::string* err) {
    std::string name;
    int fd = -1;
    int error = 0;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
      name = backup_name_for(at_.name);
      fd = ::openat(folder_fd, name.c_str(),
                    O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
      error = errno;
      if (fd < 0 && error != EEXIST) {
        break;
      }
    }
    if (fd < 0) {
      *err = reason(error);
      return false;
    }
    uint64_t copied = 0;
    error = 0;
    while (error == 0) {
      const ssize_t got = ::pread(old_fd_, buffer_.get(), COPY_BYTES,
                                  static_cast<off_t>(copied));
      if (got < 0 && errno == EINTR) {
        continue;
      }
      if (got < 0) {
        error = errno;
      } else if (got == 0) {
        break;
      } else if (write_all(
                     fd,
                     std::string_view(buffer_.get(), static_cast<size_t>(got)),
                     -1, &error)) {
        copied += static_cast<uint64_t>(got);
      }
    }
    if (error == 0) {
      flush(fd, &error);
    }
    if (error != 0) {
      ::close(fd);
      ::unlinkat(folder_fd, name.c_str(), 0);
      *err = reason(error);
      return false;
    }
    flush_folder(folder_fd);
    backup_fd_ = fd;
    backup_name_ = std::move(name);
    backup_path_ = folder_path + "/" + backup_name_;
    old_size_ = copied;
    return true;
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
  // The new file; new_name_ is its temporary name while it has one.
  int new_fd_ = -1;
  std::string new_name_;
  // Overwriting: the old file, how much is written, and the backup.
  int old_fd_ = -1;
  uint64_t overwritten_ = 0;
  uint64_t old_size_ = 0;
  int backup_fd_ = -1;
  int private_folder_fd_ = -1;  // when the backup is not beside the file
  std::string backup_name_;
  std::string backup_path_;
  std::unique_ptr<char[]> buffer_;  // for copies both ways
};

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
  bool pin(const std::string& path, std::string* err) {
    if (::fstat(fd_, &at_.loaded) != 0) {
      *err = reason(errno);
      return false;
    }
    if (!S_ISREG(at_.loaded.st_mode)) {
      *err = describe_failure(FailureCause::kNotRegularFile, "");
      return false;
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
      *err = reason(error);
      return false;
    }
    struct stat found;
    if (::fstatat(at_.folder_fd, at_.name.c_str(), &found,
                  AT_SYMLINK_NOFOLLOW) != 0 ||
        found.st_dev != at_.loaded.st_dev ||
        found.st_ino != at_.loaded.st_ino) {
      *err = "読み込んでいる間にファイルが置き換えられました";
      return false;
    }
    char* absolute = ::realpath(folder.c_str(), nullptr);
    at_.folder_path = absolute != nullptr ? absolute : folder;
    std::free(absolute);
    return true;
  }

  bool read_in_pieces(const PieceTaker& take_piece, std::string* err) override {
    struct stat status;
    const uint64_t file_size = ::fstat(fd_, &status) == 0 && status.st_size > 0
                                   ? static_cast<uint64_t>(status.st_size)
                                   : 0;
    constexpr size_t PIECE = 1 << 16;  // stays in the cache while used
    const std::unique_ptr<char[]> buffer(new char[PIECE]);
    off_t at = 0;
    while (true) {
      const ssize_t got = ::pread(fd_, buffer.get(), PIECE, at);
      if (got < 0 && errno == EINTR) {
        continue;
      }
      if (got < 0) {
        *err = reason(errno);
        return false;
      }
      if (got == 0 ||
          !take_piece(std::string_view(buffer.get(), static_cast<size_t>(got)),
                      file_size)) {
        return true;
      }
      at += got;
    }
  }

  void close() override {
    close_fd(&fd_);
  }

  bool replace_content(const ContentWriter& write_content,
                       std::string* backup_path, std::string* err) override {
    const HeldInterrupts held;
    try {
      PosixSaveSteps steps(at_);
      return save_safely(steps, &steps, write_content, backup_path, err);
    } catch (const std::bad_alloc& e) {
      *err = out_of_memory_reason(e.what());
      return false;
    }
  }

 private:
  int fd_;
  Location at_;
};

class PosixFileSystem : public FileSystem {
 public:
  bool is_regular_file(const std::string& path) override {
    struct stat status;
    return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
  }

  bool open_table_file(const std::string& path,
                       std::unique_ptr<TableFile>* file,
                       std::string* err) override {
    const int fd =
        ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
      *err = reason(errno);
      return false;
    }
    auto opened = std::make_unique<PosixTableFile>(fd);
    if (!opened->pin(path, err)) {
      return false;
    }
    *file = std::move(opened);
    return true;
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
