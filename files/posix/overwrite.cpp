/*
 * Saves a file by overwriting it in place after backing it up. old_fd_ is opened first and is the
 * descriptor every later step reads or writes. A backup is tried beside the file, then in the
 * private cache folder. Only a backup whose copy and flushes all succeeded fills backup_fd_,
 * backup_name_ and old_size_, which restore_old_file and remove_backup rely on. One copy buffer
 * serves hashing, backing up and restoring.
 */
#include "files/posix/overwrite.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "files/posix/private_folder.h"
#include "files/posix/side_files.h"

namespace tabrin::posix {

PosixOverwriteSteps::~PosixOverwriteSteps() {
  close_fd(&old_fd_);
  close_backup();
}

Status PosixOverwriteSteps::open_old_file(FileStamp* now) {
  // O_NOFOLLOW turns a symlink in the file's place into ELOOP, reported as kLinkInPlace.
  // O_NONBLOCK keeps the open from waiting on a FIFO, and is cleared once the file is known to be
  // regular.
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

Status PosixOverwriteSteps::hash_old(uint64_t* hash) {
  return hash_file(old_fd_, buffer_, hash);
}

// When the backup lands in the cache folder, its descriptor is kept so that remove_backup unlinks
// in that folder. The earlier failed attempt beside the file is dropped because a backup now
// exists.
BackupOutcome PosixOverwriteSteps::back_up_old_file() {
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
  // folder_fd stays -1 when this fails, which the close below checks for.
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

Status PosixOverwriteSteps::reserve(uint64_t size) {
#ifdef __linux__
  // Never posix_fallocate: where the file system cannot reserve, it writes
  // zeros, over the old content too.
  while (size > 0 && ::fallocate(old_fd_, FALLOC_FL_KEEP_SIZE, 0,
                                 static_cast<off_t>(size)) != 0) {
    // FALLOC_FL_KEEP_SIZE reserves blocks without changing the length, so the old bytes stay as
    // they are. EINTR goes round the loop again, and a size of 0 reserves nothing.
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

Status PosixOverwriteSteps::overwrite(std::string_view bytes) {
  int error = 0;
  // Each piece is written at the running offset, so pieces of 100 then 50 bytes land at bytes 0
  // and 100.
  if (!write_all(old_fd_, bytes, static_cast<off_t>(overwritten_), &error)) {
    return failure_of(error);
  }
  overwritten_ += bytes.size();
  written_.add(old_fd_, bytes.size());
  return Status();
}

Status PosixOverwriteSteps::finish_overwrite(uint64_t size) {
  int error = 0;
  // Truncating drops the tail left when the old file was longer than the new content. The flush
  // runs only once the truncation has succeeded.
  if (::ftruncate(old_fd_, static_cast<off_t>(size)) != 0) {
    error = errno;
  } else {
    flush(old_fd_, &error);
  }
  return error == 0 ? Status() : failure_of(error);
}

Status PosixOverwriteSteps::restore_old_file() {
  int error = 0;
  char* const buffer = buffer_.get();
  // A short read advances `at` by what was read, and EINTR retries at the same offset. A read of 0
  // before old_size_ means the backup is shorter than recorded and gives EIO. A failed write sets
  // error, which ends the loop.
  for (uint64_t at = 0; at < old_size_ && error == 0;) {
    const size_t want = static_cast<size_t>(
        std::min<uint64_t>(CopyBuffer::BYTES, old_size_ - at));
    const ssize_t got =
        ::pread(backup_fd_, buffer, want, static_cast<off_t>(at));
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got <= 0) {
      error = got < 0 ? errno : EIO;
    } else if (write_all(old_fd_,
                         std::string_view(buffer, static_cast<size_t>(got)),
                         static_cast<off_t>(at), &error)) {
      at += static_cast<uint64_t>(got);
    }
  }
  // The new content may have been longer than the old file, so the length is set back to
  // old_size_.
  if (error == 0 && ::ftruncate(old_fd_, static_cast<off_t>(old_size_)) != 0) {
    error = errno;
  }
  if (error == 0) {
    flush(old_fd_, &error);
  }
  return error == 0 ? Status() : failure_of(error);
}

FileStamp PosixOverwriteSteps::stamp_old() {
  return stamp_of_fd(old_fd_);
}

Status PosixOverwriteSteps::remove_backup() {
  Status removed;
  // The name is relative to whichever folder holds the backup. It is empty when no backup was
  // made, and then nothing is unlinked.
  if (!backup_name_.empty() &&
      ::unlinkat(backup_folder_fd(), backup_name_.c_str(), 0) != 0) {
    removed = failure_of(errno);
  }
  backup_name_.clear();
  close_backup();
  return removed;
}

// Copies the old file into a new backup in the folder and flushes it and
// the folder. A failed backup is removed, or else named in *left.
Status PosixOverwriteSteps::back_up_into(int folder_fd,
                                         const std::string& folder_path,
                                         const std::string& stem,
                                         std::vector<LeftFile>* left) {
  std::string name;
  const int fd =
      create_side_file(folder_fd, SideFileKind::kBackup, stem, O_RDWR, &name);
  if (fd < 0) {
    return failure_of(errno);
  }
  uint64_t copied = 0;
  int error = 0;
  // The backup is recorded only after the copy, the file flush and the folder flush all succeed.
  // old_size_ is the number of bytes actually copied.
  if (copy_old_file_to(fd, &copied, &error) && flush(fd, &error) &&
      flush_folder(folder_fd, &error)) {
    backup_fd_ = fd;
    backup_name_ = std::move(name);
    backup_path_ = folder_path + "/" + backup_name_;
    old_size_ = copied;
    return Status();
  }
  Failure failed = failure_of(error);
  ::close(fd);
  // A half-made backup is unlinked, and one that cannot be unlinked is reported in *left with its
  // full path.
  if (::unlinkat(folder_fd, name.c_str(), 0) != 0) {
    left->push_back(
        {SideFileKind::kBackup, folder_path + "/" + name, failure_of(errno)});
  }
  return failed;
}

bool PosixOverwriteSteps::copy_old_file_to(int fd, uint64_t* copied,
                                           int* error) {
  return read_whole(
      old_fd_, buffer_.get(), CopyBuffer::BYTES,
      [&](std::string_view piece) {
        *copied += piece.size();
        return write_all(fd, piece, -1, error);
      },
      error);
}

int PosixOverwriteSteps::backup_folder_fd() const {
  return private_folder_fd_ >= 0 ? private_folder_fd_ : at_.folder_fd;
}

void PosixOverwriteSteps::close_backup() {
  close_fd(&backup_fd_);
  close_fd(&private_folder_fd_);
}

}  // namespace tabrin::posix
