/*
 * Carries the seam's file and folder calls to POSIX descriptors. PosixSeam opens a table or finds
 * the folder its path ends in, and hands back a PosixFolder that keeps that folder open; every
 * later open, create, link, rename, remove and listing is done relative to it, so a folder renamed
 * or moved meanwhile is still the one acted on. PosixFolder hands out PosixFile objects, each
 * owning one descriptor that is closed on close() or destruction. Files made here for writing
 * carry an open-file-description lock, which locked_by_another reads back. link and
 * take_attributes cast their file arguments to PosixFile, so both files must come from this seam.
 */
#include "files/posix/seam.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <time.h>
#include <unistd.h>

#include <cstring>
#include <utility>

#include "files/posix/file_attributes.h"
#include "files/posix/file_io.h"
#include "files/posix/private_folder.h"
#include "files/posix/table_place.h"

namespace tabrin::posix {

namespace {

// Reads errno at once, so the call being checked must be the last one that could set it; true
// gives the empty Status.
Status status_of(bool succeeded) {
  return succeeded ? Status() : Status(failure_of(errno));
}

// Keeps the whole st_mode, file type bits included, beside the separate `regular` flag.
FileState state_of(const struct stat& status) {
  FileState state;
  state.stamp = stamp_of(status);
  state.regular = S_ISREG(status.st_mode);
  state.owner = static_cast<uint32_t>(status.st_uid);
  state.group = static_cast<uint32_t>(status.st_gid);
  state.mode = static_cast<uint32_t>(status.st_mode);
  return state;
}

// Whether the file system of the file or folder open as `fd` keeps a
// change time of its own. FAT and exFAT keep none, and what comes through
// FUSE may fill it from the modification time (exfat-fuse does): putting
// that back then puts both back. Where the system cannot say, it is taken
// to keep none, which only makes a save read the file.
bool keeps_change_time(int fd) {
  struct statfs about;
  if (::fstatfs(fd, &about) != 0) {
    return false;
  }
  // The f_type values these file systems report; any other type is taken to keep a change time of
  // its own.
  constexpr unsigned long FUSE = 0x65735546;
  constexpr unsigned long MSDOS = 0x4d44;  // FAT, VFAT
  constexpr unsigned long EXFAT = 0x2011BAB0;
  const auto type = static_cast<unsigned long>(about.f_type);
  return type != FUSE && type != MSDOS && type != EXFAT;
}

// Marks the file open as `fd` as being written by this tabrin, for as
// long as it stays open. Where the system has no such locks, the file is
// just not marked.
void hold_lock(int fd) {
#ifdef F_OFD_SETLK
  // Start 0 and a zero length, left by the zeroing, lock the whole file however far it grows. The
  // fcntl result is ignored, so a failed lock only leaves the file unmarked.
  struct flock lock = {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  ::fcntl(fd, F_OFD_SETLK, &lock);
#else
  (void)fd;
#endif
}

// Opens the folder at `path`: for listing where the user may, else only
// to reach the files in it (a folder that may be entered but not listed).
int open_folder(const std::string& path) {
  // The O_PATH open is tried only after a plain one fails; a descriptor from it reaches names
  // inside the folder but gives no read access to the folder itself.
  int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
#ifdef O_PATH
  if (fd < 0) {
    fd = ::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  }
#endif
  return fd;
}

// Owns one descriptor from construction on; copying is deleted so that only one object ever closes
// it. write_back_ is told of each completed write's descriptor and size.
class PosixFile : public SeamFile {
 public:
  explicit PosixFile(int fd) : fd_(fd) {}
  ~PosixFile() override { close_fd(&fd_); }
  PosixFile(const PosixFile&) = delete;
  PosixFile& operator=(const PosixFile&) = delete;

  int fd() const { return fd_; }

  // One pread per call, so *got may be less than `bytes`, and 0 means the offset is at or past the
  // end. Only EINTR is retried, and the file position is never moved.
  Status read_at(uint64_t offset, char* buffer, size_t bytes,
                 size_t* got) override {
    *got = 0;
    while (true) {
      const ssize_t count =
          ::pread(fd_, buffer, bytes, static_cast<off_t>(offset));
      if (count >= 0) {
        *got = static_cast<size_t>(count);
        return Status();
      }
      if (errno != EINTR) {
        return failure_of(errno);
      }
    }
  }

  // Bytes land at `offset`, not at the file position. write_back_ hears of a write only once all
  // of it is done; a failed write leaves it unchanged.
  Status write_at(uint64_t offset, std::string_view bytes) override {
    int error = 0;
    if (!write_all(fd_, bytes, static_cast<off_t>(offset), &error)) {
      return failure_of(error);
    }
    write_back_.add(fd_, bytes.size());
    return Status();
  }

  Status flush() override {
    int error = 0;
    return posix::flush(fd_, &error) ? Status() : failure_of(error);
  }

  Status truncate(uint64_t size) override {
    return status_of(::ftruncate(fd_, static_cast<off_t>(size)) == 0);
  }

  // FALLOC_FL_KEEP_SIZE reserves blocks for the first `size` bytes without changing the file's
  // length, so the content seen stays as it was. A size of 0 succeeds at once, and EINTR repeats
  // the whole call.
  Status reserve(uint64_t size) override {
#ifdef __linux__
    // Never posix_fallocate: where the file system cannot reserve, it
    // writes zeros, over the old content too.
    while (size > 0 && ::fallocate(fd_, FALLOC_FL_KEEP_SIZE, 0,
                                   static_cast<off_t>(size)) != 0) {
      if (errno == EOPNOTSUPP || errno == ENOSYS) {
        return Failure{FailureCause::kNotSupported, std::strerror(errno)};
      }
      if (errno != EINTR) {
        return failure_of(errno);
      }
    }
    return Status();
#else
    (void)size;
    return FailureCause::kNotSupported;
#endif
  }

  // The free blocks are counted in units of f_frsize, with f_bsize used where that is zero. For
  // example, 1000 available blocks with a unit of 4096 give 4,096,000 bytes.
  Status free_space(uint64_t* bytes, uint64_t* unit) override {
    struct statvfs room;
    if (::fstatvfs(fd_, &room) != 0) {
      return failure_of(errno);
    }
    // Root may use the blocks kept back for it; anyone else may not.
    const uint64_t blocks = ::geteuid() == 0 ? room.f_bfree : room.f_bavail;
    *unit = room.f_frsize != 0 ? room.f_frsize : room.f_bsize;
    *bytes = blocks * *unit;
    return Status();
  }

  // change_time_kept is asked of the file system on every call, so a file on FAT reports false
  // whatever stamp_of filled in.
  Status state(FileState* state) override {
    struct stat status;
    if (::fstat(fd_, &status) != 0) {
      return failure_of(errno);
    }
    *state = posix::state_of(status);
    state->stamp.change_time_kept = keeps_change_time(fd_);
    return Status();
  }

  // Only the owner, group and mode of from_state are used; the rest of `wanted` stays zero. A null
  // `from` passes descriptor -1 to give_state. A success that give_state flags as not kept becomes
  // kNotKept rather than a plain success.
  Status take_attributes(SeamFile* from, const FileState& from_state) override {
    struct stat wanted = {};
    wanted.st_uid = static_cast<uid_t>(from_state.owner);
    wanted.st_gid = static_cast<gid_t>(from_state.group);
    wanted.st_mode = static_cast<mode_t>(from_state.mode);
    const int from_fd =
        from != nullptr ? static_cast<PosixFile*>(from)->fd() : -1;
    bool not_kept = false;
    const int error = give_state(from_fd, wanted, fd_, &not_kept);
    if (error == 0) {
      return not_kept ? Status(FailureCause::kNotKept) : Status();
    }
    // Attributes the file system has no room or no use for.
    if (error == EINVAL || error == E2BIG) {
      return Failure{FailureCause::kNotSupported, std::strerror(error)};
    }
    return failure_of(error);
  }

  // Returns nothing, so a caller never learns whether the owner or bits were actually given.
  void take_owner_and_bits(const FileState& want) override {
    struct stat wanted = {};
    wanted.st_uid = static_cast<uid_t>(want.owner);
    wanted.st_gid = static_cast<gid_t>(want.group);
    wanted.st_mode = static_cast<mode_t>(want.mode);
    give_owner_and_bits(fd_, wanted);
  }

  // Mode 0600 leaves reading and writing to the owner alone.
  Status make_private() override {
    if (::fchmod(fd_, 0600) == 0) {
      return Status();
    }
    const int error = errno;
    // A file system without permission bits (FAT): nothing to narrow.
    return error == ENOSYS || error == ENOTSUP || error == EOPNOTSUPP
               ? Failure{FailureCause::kNotKept, std::strerror(error)}
               : failure_of(error);
  }

  // F_OFD_GETLK asks whether a write lock on the whole file could be placed; l_type comes back
  // F_UNLCK when nothing conflicts. Locks held through this same open description never conflict,
  // so a file this object locked itself reads as unlocked. A failing fcntl counts as not locked.
  bool locked_by_another() override {
#ifdef F_OFD_GETLK
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    return ::fcntl(fd_, F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
#else
    return false;
#endif
  }

  // Reports success whatever closing the descriptor did.
  Status close() override {
    close_fd(&fd_);
    return Status();
  }

 private:
  int fd_;
  WriteBack write_back_;
};

// path_ is the absolute path as the folder was opened and is used only to build names; every file
// call goes through fd_.
class PosixFolder : public SeamFolder {
 public:
  PosixFolder(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  ~PosixFolder() override { close_fd(&fd_); }
  PosixFolder(const PosixFolder&) = delete;
  PosixFolder& operator=(const PosixFolder&) = delete;

  const std::string& path() const override { return path_; }
  std::string path_of(std::string_view name) const override {
    return path_ + "/" + std::string(name);
  }

  // The kernel names the folder an open descriptor stands for as it is
  // now, renamed or moved.
  Status path_now(std::string_view name, std::string* path) override {
    // This relies on /proc. For descriptor 7 the link read is "/proc/self/fd/7". A result that
    // fills all 4096 bytes may have been cut short, so it is refused. One not starting with '/' or
    // ending in " (deleted)" means the folder is gone or out of reach. For the root folder, the
    // path is "/name", not "//name".
    char link[40];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd_);
    std::string folder(4096, '\0');
    const ssize_t length = ::readlink(link, folder.data(), folder.size());
    if (length < 0) {
      return Failure{FailureCause::kNotSupported, std::strerror(errno)};
    }
    if (static_cast<size_t>(length) >= folder.size()) {
      return FailureCause::kNotSupported;
    }
    folder.resize(static_cast<size_t>(length));
    constexpr std::string_view DELETED = " (deleted)";
    if (folder.empty() || folder[0] != '/' || folder.ends_with(DELETED)) {
      return FailureCause::kNotFound;
    }
    *path = (folder == "/" ? "" : folder) + "/" + std::string(name);
    return Status();
  }

  // With O_NOFOLLOW, a symbolic link at the name fails with ELOOP, reported as kLinkInPlace.
  // O_NONBLOCK keeps a FIFO put at the name from blocking the open. Read-write files then drop
  // O_NONBLOCK so writes wait normally; read-only ones keep it.
  Status open(std::string_view name, Access access,
              std::unique_ptr<SeamFile>* file) override {
    const int mode = access == Access::kReadWrite ? O_RDWR : O_RDONLY;
    const int fd =
        ::openat(fd_, std::string(name).c_str(),
                 mode | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
      const int error = errno;
      return error == ELOOP
                 ? Failure{FailureCause::kLinkInPlace, std::strerror(error)}
                 : failure_of(error);
    }
    if (access == Access::kReadWrite) {
      ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    }
    *file = std::make_unique<PosixFile>(fd);
    return Status();
  }

  // AT_SYMLINK_NOFOLLOW describes a link at the name itself, not its target. change_time_kept
  // comes from the folder's file system.
  Status state_of(std::string_view name, FileState* state) override {
    struct stat status;
    if (::fstatat(fd_, std::string(name).c_str(), &status,
                  AT_SYMLINK_NOFOLLOW) != 0) {
      return failure_of(errno);
    }
    *state = posix::state_of(status);
    state->stamp.change_time_kept = keeps_change_time(fd_);
    return Status();
  }

  // AT_EACCESS checks with the effective user, the same user a later open acts as.
  Status check_writable(std::string_view name) override {
    return status_of(
        ::faccessat(fd_, std::string(name).c_str(), W_OK, AT_EACCESS) == 0);
  }

  // EOPNOTSUPP, EISDIR and EINVAL are how a file system or kernel without O_TMPFILE answers. They
  // become kNotSupported so that a caller can turn to a named file instead; any other error stays
  // a plain failure. The file starts out as 0600.
  Status create_unnamed(std::unique_ptr<SeamFile>* file) override {
#ifdef O_TMPFILE
    const int fd = ::openat(fd_, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) {
      hold_lock(fd);
      *file = std::make_unique<PosixFile>(fd);
      return Status();
    }
    const int error = errno;
    if (error != EOPNOTSUPP && error != EISDIR && error != EINVAL) {
      return failure_of(error);
    }
    return Failure{FailureCause::kNotSupported, std::strerror(error)};
#else
    (void)file;
    return FailureCause::kNotSupported;
#endif
  }

  // O_EXCL with O_NOFOLLOW fails with EEXIST on any entry already at the name, a link included, so
  // nothing already there is ever opened.
  Status create(std::string_view name,
                std::unique_ptr<SeamFile>* file) override {
    const int fd =
        ::openat(fd_, std::string(name).c_str(),
                 O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      return failure_of(errno);
    }
    hold_lock(fd);
    *file = std::make_unique<PosixFile>(fd);
    return Status();
  }

  // AT_EMPTY_PATH names the file open as the descriptor. EEXIST is returned at once, since the
  // /proc way would meet the same name. Any other failure tries /proc/self/fd instead, which
  // AT_SYMLINK_FOLLOW resolves to the open file itself.
  Status link(SeamFile& file, std::string_view name) override {
    const int fd = static_cast<PosixFile&>(file).fd();
    const std::string target(name);
#ifdef AT_EMPTY_PATH
    if (::linkat(fd, "", fd_, target.c_str(), AT_EMPTY_PATH) == 0) {
      return Status();
    }
    if (errno == EEXIST) {
      return failure_of(errno);
    }
#endif
    // Without the right to link by descriptor, which only root has on
    // older systems: the same through /proc.
    char proc_path[40];
    std::snprintf(proc_path, sizeof proc_path, "/proc/self/fd/%d", fd);
    return status_of(::linkat(AT_FDCWD, proc_path, fd_, target.c_str(),
                              AT_SYMLINK_FOLLOW) == 0);
  }

  // RENAME_NOREPLACE makes the kernel refuse an existing target in the same step as the rename.
  // Only EINVAL, from a file system without the flag, leads to the look-first way below.
  Status rename(SeamFile* /*file*/, std::string_view from, std::string_view to,
                bool replace) override {
    const std::string source(from);
    const std::string target(to);
    if (replace) {
      // Replaces whatever is at the name, a symbolic link too, in one step.
      return status_of(::renameat(fd_, source.c_str(), fd_, target.c_str()) ==
                       0);
    }
    if (::renameat2(fd_, source.c_str(), fd_, target.c_str(),
                    RENAME_NOREPLACE) == 0) {
      return Status();
    }
    if (errno != EINVAL) {
      return failure_of(errno);
    }
    // A file system that cannot refuse to replace: look first.
    struct stat status;
    if (::fstatat(fd_, target.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0) {
      return failure_of(EEXIST);
    }
    if (errno != ENOENT) {
      return failure_of(errno);
    }
    return status_of(::renameat(fd_, source.c_str(), fd_, target.c_str()) == 0);
  }

  // A rename: the new file already carries what the old one had.
  Status replace(SeamFile& file, std::string_view from, std::string_view to,
                 std::string_view /*backup*/) override {
    return rename(&file, from, to, true);
  }

  // Flag 0 removes files only, never folders.
  Status remove(std::string_view name) override {
    return status_of(::unlinkat(fd_, std::string(name).c_str(), 0) == 0);
  }

  Status flush() override {
    int error = 0;
    return flush_folder(fd_, &error) ? Status() : failure_of(error);
  }

  // A fresh descriptor is opened on "." because closedir closes the descriptor fdopendir was
  // given, and fd_ must stay open. Names come in readdir's order, with "." and ".." left out.
  Status list(std::vector<std::string>* names) override {
    names->clear();
    const int fd = ::openat(fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* folder = fd >= 0 ? ::fdopendir(fd) : nullptr;
    if (folder == nullptr) {
      const int error = errno;
      if (fd >= 0) {
        ::close(fd);
      }
      return failure_of(error);
    }
    while (const dirent* entry = ::readdir(folder)) {
      const std::string_view name = entry->d_name;
      if (name != "." && name != "..") {
        names->emplace_back(name);
      }
    }
    ::closedir(folder);
    return Status();
  }

 private:
  int fd_;
  const std::string path_;
};

// The place of the file `path` leads to, links resolved.
Status final_place(const std::string& path, SeamPlace* place) {
  // final_folder_and_name resolves links, so the folder opened is where the file really lies, and
  // place->name is its name there.
  std::string folder;
  const int error = final_folder_and_name(path, &folder, &place->name);
  if (error != 0) {
    return failure_of(error);
  }
  const int fd = open_folder(folder);
  if (fd < 0) {
    return failure_of(errno);
  }
  place->folder = std::make_unique<PosixFolder>(fd, absolute_folder(folder));
  return Status();
}

}  // namespace

// ::stat follows links, so a link to a regular file counts as one; any stat failure gives false.
bool PosixSeam::is_regular_file(const std::string& path) {
  struct stat status;
  return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

// Steps in order: open with O_NONBLOCK so that a FIFO at the path cannot hang, require a regular
// file, clear O_NONBLOCK, find the resolved folder, then check that the name there still leads to
// the same device and inode. A mismatch means the path changed between the open and the look, and
// gives kReplacedWhileOpening. *file is set only once every step passes; otherwise `opened` closes
// the descriptor.
Status PosixSeam::open_table(const std::string& path,
                             std::unique_ptr<SeamFile>* file,
                             SeamPlace* place) {
  const int fd =
      ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    return failure_of(errno);
  }
  auto opened = std::make_unique<PosixFile>(fd);
  struct stat loaded;
  if (::fstat(fd, &loaded) != 0) {
    return failure_of(errno);
  }
  if (!S_ISREG(loaded.st_mode)) {
    return FailureCause::kNotRegularFile;
  }
  // Opened without waiting, in case a pipe had been put in its place;
  // reads of a regular file wait for nothing anyway.
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  Status found = final_place(path, place);
  if (!found.ok()) {
    return found;
  }
  FileState at_name;
  if (!place->folder->state_of(place->name, &at_name).ok() ||
      at_name.stamp.device != static_cast<uint64_t>(loaded.st_dev) ||
      at_name.stamp.inode != static_cast<uint64_t>(loaded.st_ino)) {
    return FailureCause::kReplacedWhileOpening;
  }
  *file = std::move(opened);
  return Status();
}

Status PosixSeam::find_place(const std::string& path, SeamPlace* place) {
  return final_place(path, place);
}

// Unlike find_place, links are not resolved: the folder is the path's own parent and the name is
// its last part, even where that part names a link.
Status PosixSeam::find_given_place(const std::string& path, SeamPlace* place) {
  const std::string folder = folder_of(path);
  const int fd = open_folder(folder);
  if (fd < 0) {
    return failure_of(errno);
  }
  place->folder = std::make_unique<PosixFolder>(fd, absolute_folder(folder));
  place->name = name_in_folder(path);
  return Status();
}

// With `make`, the folder is created through posix::open_private_folder. Otherwise only an
// existing folder at private_folder_path is opened, and its absence is a failure. *folder is set
// only on success, but *path may already be filled when opening fails.
Status PosixSeam::open_private_folder(bool make,
                                      std::unique_ptr<SeamFolder>* folder,
                                      std::string* path) {
  int fd = -1;
  Status opened;
  if (make) {
    opened = posix::open_private_folder(true, path, &fd);
  } else if ((opened = private_folder_path(path)).ok()) {
    fd = ::open(path->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    opened = fd >= 0 ? Status() : Status(failure_of(errno));
  }
  if (opened.ok()) {
    *folder = std::make_unique<PosixFolder>(fd, *path);
  }
  return opened;
}

// localtime_r writes into `local` rather than a shared buffer; if it fails, the zeroed tm is
// returned.
std::tm PosixSeam::local_time() {
  const time_t now = ::time(nullptr);
  std::tm local = {};
  ::localtime_r(&now, &local);
  return local;
}

// Mixes the clock's nanoseconds and seconds, the process id and a per-call counter, so two calls
// in the same nanosecond still give different values.
uint64_t PosixSeam::entropy() {
  static uint64_t counter = 0;
  timespec now = {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return (static_cast<uint64_t>(now.tv_nsec) << 20) ^
         static_cast<uint64_t>(now.tv_sec) ^
         (static_cast<uint64_t>(::getpid()) << 40) ^
         (++counter * 0x9E3779B97F4A7C15u);
}

}  // namespace tabrin::posix
