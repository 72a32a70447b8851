/*
 * Turns errno values into Failures, builds FileStamps from stat results, writes bytes in full
 * through write_fully, and flushes files and folders. WriteBack starts disk writes early during a
 * long save.
 */
#include "files/posix/file_io.h"

#include <fcntl.h>
#include <time.h>

#include <cstring>

#include "files/write_fully.h"

namespace tabrin::posix {

namespace {

// Any errno not listed here, such as ENXIO, becomes kOther.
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
    case EEXIST:
      return FailureCause::kExists;
    case EXDEV:
      return FailureCause::kCrossDevice;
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

// The time now, on the clock of file times.
int64_t now_ns() {
  timespec now = {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  // The seconds are widened to int64_t before multiplying, so a 32-bit time_t cannot overflow; for
  // example, 2 s and 5 ns give 2000000005.
  return int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
}

}  // namespace

Failure failure_of(int error) {
  return {cause_of(error), std::strerror(error)};
}

void close_fd(int* fd) {
  if (*fd >= 0) {
    ::close(*fd);
    *fd = -1;
  }
}

FileStamp stamp_of(const struct stat& status) {
  FileStamp stamp;
  stamp.device = static_cast<uint64_t>(status.st_dev);
  stamp.inode = static_cast<uint64_t>(status.st_ino);
  stamp.size = static_cast<uint64_t>(status.st_size);
  stamp.modified_ns =
      int64_t{status.st_mtim.tv_sec} * 1'000'000'000 + status.st_mtim.tv_nsec;
  // Read from the same realtime clock as the file times, so the stamp's age can be compared with
  // them.
  stamp.taken_ns = now_ns();
  stamp.changed_ns =
      int64_t{status.st_ctim.tv_sec} * 1'000'000'000 + status.st_ctim.tv_nsec;
  return stamp;
}

bool write_all(int fd, std::string_view bytes, off_t offset, int* error) {
  bool stalled = false;
  const bool written = write_fully(
      bytes,
      [&](std::string_view part) -> int64_t {
        while (true) {
          // pwrite leaves the file position alone, so only a negative offset uses and moves that
          // position.
          const ssize_t count =
              offset < 0 ? ::write(fd, part.data(), part.size())
                         : ::pwrite(fd, part.data(), part.size(), offset);
          // An interrupted call wrote nothing, so the same part is tried again.
          if (count < 0 && errno == EINTR) {
            continue;
          }
          if (count < 0) {
            *error = errno;
          } else if (offset >= 0) {
            // Advancing by the bytes written sends the rest of a partial write to the right place.
            offset += count;
          }
          return count;
        }
      },
      &stalled);
  // A stall reported by write_fully has no errno of its own, so EIO is given.
  if (stalled) {
    *error = EIO;
  }
  return written;
}

bool flush(int fd, int* error) {
  if (::fsync(fd) != 0 && errno != EINVAL) {
    *error = errno;
    return false;
  }
  return true;
}

bool flush_folder(int folder_fd, int* error) {
  // Unlike flush, EBADF is also accepted, for a folder opened only as a path.
  if (::fsync(folder_fd) != 0 && errno != EBADF && errno != EINVAL) {
    *error = errno;
    return false;
  }
  return true;
}

void WriteBack::add(int fd, size_t bytes) {
  written_ += bytes;
#ifdef SYNC_FILE_RANGE_WRITE
  // With 8 MiB steps, writing 3 MiB and then 6 MiB starts bytes 0 to 9 MiB at the second call. The
  // next start then waits until 17 MiB have been written.
  if (written_ - started_ >= STEP_BYTES) {
    ::sync_file_range(fd, static_cast<off_t>(started_),
                      static_cast<off_t>(written_ - started_),
                      SYNC_FILE_RANGE_WRITE);
    // The next range begins where this one ended, so no byte is started twice.
    started_ = written_;
  }
#else
  (void)fd;
#endif
}

}  // namespace tabrin::posix
