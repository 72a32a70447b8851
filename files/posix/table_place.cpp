/*
 * Splits a path into folder and name, follows symbolic links at the path's last part until it
 * reaches something that is not a link, and turns a folder into an absolute path.
 */
#include "files/posix/table_place.h"

#include <errno.h>
#include <stdlib.h>
#include <unistd.h>

namespace tabrin::posix {

std::string folder_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    return ".";
  }
  // A slash at index 0, as in "/x", gives "/" as the folder rather than an empty string.
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string name_in_folder(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

int final_folder_and_name(const std::string& path, std::string* folder,
                          std::string* name) {
  std::string current = path;
  // Each pass follows one link, so a loop of links ends with ELOOP after 40 passes.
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
    // The extra byte lets a read that fills the buffer be told apart from one that fits.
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
    // A relative target counts from the link's own folder: "a/l" pointing to "b" becomes "a/b".
    current =
        target.starts_with('/') ? target : folder_of(current) + "/" + target;
  }
  return ELOOP;
}

std::string absolute_folder(const std::string& folder) {
  char* absolute = ::realpath(folder.c_str(), nullptr);
  // With a null buffer, realpath allocates the result, which is copied and then freed; free of a
  // null pointer does nothing.
  std::string path = absolute != nullptr ? absolute : folder;
  std::free(absolute);
  return path;
}

}  // namespace tabrin::posix
