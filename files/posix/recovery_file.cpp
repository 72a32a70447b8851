#include "files/posix/recovery_file.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <new>
#include <utility>

#include "files/byte_sink.h"
#include "files/posix/file_io.h"
#include "files/posix/private_folder.h"
#include "files/posix/side_files.h"

namespace tabrin::posix {

namespace {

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
// and names it; *name is then its name, and stays empty when the file got
// none, so that the caller may try another folder.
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
    std::string named;
    error = name_recovery_file(fd, folder_fd, unfinished, stem, &named);
    if (error == 0) {
      *name = std::move(named);
    }
  }
  return error == 0 ? Status() : failure_of(error);
}

// Writes a recovery file of the table whose side files begin with `stem`
// into the folder; locked while it is written.
Status write_recovery_into(int folder_fd, const std::string& folder_path,
                           const std::string& stem,
                           const ContentWriter& write_content,
                           std::string* recovery_path) {
  std::string unfinished;
  const int fd = create_file_to_name(folder_fd, stem, &unfinished);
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

}  // namespace

Status write_recovery_file(const Location& at,
                           const ContentWriter& write_content,
                           std::string* recovery_path) {
  recovery_path->clear();
  try {
    Status beside = write_recovery_into(at.folder_fd, at.folder_path, at.stem(),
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
    in_cache = write_recovery_into(folder_fd, folder_path, at.cache_stem(),
                                   write_content, recovery_path);
    ::close(folder_fd);
    return in_cache;
  } catch (const std::bad_alloc& e) {
    return out_of_memory(e.what());
  }
}

}  // namespace tabrin::posix
