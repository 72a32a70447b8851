/*
 * Makes the side files of a table and names them by descriptor. create_file_to_name tries a
 * nameless O_TMPFILE file first and falls back to create_side_file, which tries random names until
 * one is free; link_unnamed later gives a nameless file its name. Each file made here gets
 * hold_lock, which is_locked, called on another descriptor, can see for as long as the file stays
 * open.
 */
#include "files/posix/side_files.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>

namespace tabrin::posix {

// Start 0 and a zero length lock the whole file; the fcntl result is ignored.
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

// A failing fcntl counts as not locked, as do locks held through this same open description.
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

// The counter makes two calls within the same clock tick give different inputs.
std::string random_suffix() {
  static uint64_t counter = 0;
  timespec now = {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return side_file_random_part((static_cast<uint64_t>(now.tv_nsec) << 20) ^
                               static_cast<uint64_t>(now.tv_sec) ^
                               (static_cast<uint64_t>(::getpid()) << 40) ^
                               (++counter * 0x9E3779B97F4A7C15u));
}

int create_side_file(int folder_fd, SideFileKind kind, const std::string& stem,
                     int flags, std::string* name) {
  int fd = -1;
  // Up to 100 names are tried, and only EEXIST moves on to the next. On failure, *name holds the
  // last name tried and errno comes from the last openat.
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

int create_file_to_name(int folder_fd, const std::string& stem,
                        std::string* unfinished) {
  // Cleared first, so that an empty name tells the caller the file has none.
  unfinished->clear();
#ifdef O_TMPFILE
  const int fd =
      ::openat(folder_fd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (fd >= 0) {
    hold_lock(fd);
    return fd;
  }
  // Errors other than these three come from a file system that has O_TMPFILE, so they are returned
  // rather than falling back to a named file.
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
    return -1;
  }
#endif
  const int named = create_side_file(folder_fd, SideFileKind::kUnfinished, stem,
                                     O_WRONLY, unfinished);
  // errno is saved around the clear so that the caller reads the error from create_side_file.
  if (named < 0) {
    const int error = errno;
    unfinished->clear();
    errno = error;
  }
  return named;
}

bool link_unnamed(int fd, int folder_fd, const char* name) {
#ifdef AT_EMPTY_PATH
  // EEXIST is returned at once, since the /proc way would meet the same name; any other failure
  // falls through to the /proc path, which AT_SYMLINK_FOLLOW resolves to the open file.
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

}  // namespace tabrin::posix
