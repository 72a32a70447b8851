#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "table/file_system.h"

namespace tabrin {

namespace {

std::string system_reason(int error) {
  return std::strerror(error);
}

// Writes everything, going on after interrupted and partial writes.
bool write_all(int fd, std::string_view bytes, int* error) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) {
        continue;
      }
      *error = errno;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(written));
  }
  return true;
}

class FdSink : public ByteSink {
 public:
  explicit FdSink(int fd) : fd_(fd) {}
  bool write(std::string_view bytes, std::string* err) override {
    int error = 0;
    if (write_all(fd_, bytes, &error)) {
      return true;
    }
    *err = system_reason(error);
    return false;
  }

 private:
  int fd_;
};

// The file a save has to replace: the target of a symbolic link, else the
// path itself.
std::string resolve_target(const std::string& path) {
  struct stat link_status;
  if (::lstat(path.c_str(), &link_status) != 0 ||
      !S_ISLNK(link_status.st_mode)) {
    return path;
  }
  char resolved[PATH_MAX];
  if (::realpath(path.c_str(), resolved) == nullptr) {
    return path;
  }
  return resolved;
}

std::string directory_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    return ".";
  }
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string base_name_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Makes a rename in `directory` survive a power failure.
void sync_directory(const std::string& directory) {
  const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

mode_t current_umask() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

// Writes the content into `fd`, flushes it to disk and closes it. On
// failure returns false with the reason in *err.
bool write_and_close(
    int fd, const std::function<bool(ByteSink&, std::string*)>& write_content,
    std::string* err) {
  FdSink sink(fd);
  bool written = write_content(sink, err);
  // EINVAL: a file that cannot be synced, such as a pipe.
  if (written && ::fsync(fd) != 0 && errno != EINVAL) {
    *err = system_reason(errno);
    written = false;
  }
  if (::close(fd) != 0 && written && errno != EINTR) {
    *err = system_reason(errno);
    written = false;
  }
  return written;
}

class PosixFileSystem : public FileSystem {
 public:
  bool is_regular_file(const std::string& path) override {
    struct stat status;
    return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
  }

  bool read_file_in_pieces(
      const std::string& path,
      const std::function<bool(std::string_view piece, uint64_t file_size)>&
          take_piece,
      std::string* err) override {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      *err = system_reason(errno);
      return false;
    }
    struct stat status;
    const uint64_t file_size = ::fstat(fd, &status) == 0 && status.st_size > 0
                                   ? static_cast<uint64_t>(status.st_size)
                                   : 0;
    constexpr size_t PIECE = 1 << 16;  // stays in the cache while used
    const std::unique_ptr<char[]> buffer(new char[PIECE]);
    while (true) {
      const ssize_t got = ::read(fd, buffer.get(), PIECE);
      if (got < 0 && errno == EINTR) {
        continue;
      }
      if (got < 0) {
        *err = system_reason(errno);
        ::close(fd);
        return false;
      }
      if (got == 0 ||
          !take_piece(std::string_view(buffer.get(), static_cast<size_t>(got)),
                      file_size)) {
        break;
      }
    }
    ::close(fd);
    return true;
  }

  bool replace_file_content(
      const std::string& path,
      const std::function<bool(ByteSink&, std::string*)>& write_content,
      std::string* err) override {
    const std::string target = resolve_target(path);
    struct stat old_status;
    const bool exists = ::stat(target.c_str(), &old_status) == 0;
    // A direct write would be refused: so is the replacement.
    if (exists && ::access(target.c_str(), W_OK) != 0) {
      *err = system_reason(errno);
      return false;
    }
    const mode_t mode =
        exists ? (old_status.st_mode & 07777) : (0666 & ~current_umask());

    const std::string directory = directory_of(target);
    std::string temp_path =
        directory + "/." + base_name_of(target) + ".tabrin-XXXXXX";
    const int fd = ::mkstemp(temp_path.data());
    if (fd < 0) {
      if (errno == EACCES || errno == EPERM) {
        // No new file may be made beside it: write the file in place.
        return write_in_place(target, write_content, err);
      }
      *err = system_reason(errno);
      return false;
    }
    int error = 0;
    if (::fchmod(fd, mode) != 0) {
      error = errno;
    }
    if (exists && (old_status.st_uid != ::geteuid() ||
                   old_status.st_gid != ::getegid())) {
      // Keep the owner where we may (as root); elsewhere the new file is
      // the user's own, as after any editor's save.
      [[maybe_unused]] const int ignored =
          ::fchown(fd, old_status.st_uid, old_status.st_gid);
    }
    bool saved = false;
    if (error == 0) {
      saved = write_and_close(fd, write_content, err);
    } else {
      ::close(fd);
      *err = system_reason(error);
    }
    if (saved && ::rename(temp_path.c_str(), target.c_str()) != 0) {
      *err = system_reason(errno);
      saved = false;
    }
    if (!saved) {
      ::unlink(temp_path.c_str());
      return false;
    }
    sync_directory(directory);
    return true;
  }

 private:
  static bool write_in_place(
      const std::string& target,
      const std::function<bool(ByteSink&, std::string*)>& write_content,
      std::string* err) {
    const int fd =
        ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
      *err = system_reason(errno);
      return false;
    }
    return write_and_close(fd, write_content, err);
  }
};

}  // namespace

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
