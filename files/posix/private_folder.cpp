#include "files/posix/private_folder.h"

#include <errno.h>
#include <fcntl.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "files/posix/file_io.h"
#include "files/posix/table_place.h"

namespace tabrin::posix {

namespace {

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

}  // namespace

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
  // The user's own folder that others may enter is made theirs alone
  // (a cache folder made by hand, or under a wide umask): refusing it would
  // leave no place for backups and recovery files. Another user's folder is
  // refused, whatever its bits.
  struct stat status;
  if (::fstat(opened, &status) != 0 || status.st_uid != ::geteuid() ||
      ((status.st_mode & 077) != 0 && ::fchmod(opened, 0700) != 0)) {
    ::close(opened);
    return failure_of(EACCES);
  }
  *fd = opened;
  return Status();
}

}  // namespace tabrin::posix
