// What every part of the file system on Linux and other POSIX systems does
// with descriptors: errno values as failures, a file's stamp, writing all
// of some bytes, and flushing files and folders.
#ifndef TABRIN_FILES_POSIX_FILE_IO_H_
#define TABRIN_FILES_POSIX_FILE_IO_H_

#include <errno.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "files/file_change.h"
#include "files/status.h"

namespace tabrin::posix {

// The failure an errno value reports, with the system's text for it.
Failure failure_of(int error);

// Closes *fd when it is open, and marks it closed.
void close_fd(int* fd);

FileStamp stamp_of(const struct stat& status);

// Writes everything at `offset`, or at the file position when offset is
// negative, going on after interrupted and partial writes. False with
// *error set when a write failed.
bool write_all(int fd, std::string_view bytes, off_t offset, int* error);

// Makes the written content of `fd` last; a file that cannot be flushed
// (EINVAL) has nothing to make last.
bool flush(int fd, int* error);

// Makes names made or changed in the folder last through a power failure.
// A folder opened only as a path (no right to list it, EBADF) cannot be
// flushed, nor one whose file system does not flush folders (EINVAL):
// there is nothing more to do for them.
bool flush_folder(int folder_fd, int* error);

// Starts writing a file's new bytes to the disk while more are still
// being made, a few megabytes at a time, so that the flush at the end of a
// save has little left to wait for. The flush stays what makes the content
// last; this only starts early what it would do.
class WriteBack {
 public:
  void add(int fd, size_t bytes);

 private:
  static constexpr uint64_t STEP_BYTES = uint64_t{8} << 20;
  uint64_t written_ = 0;
  uint64_t started_ = 0;
};

}  // namespace tabrin::posix

#endif  // TABRIN_FILES_POSIX_FILE_IO_H_
