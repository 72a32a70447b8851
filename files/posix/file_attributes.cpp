#include "files/posix/file_attributes.h"

#include <errno.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/xattr.h>
#endif

#include <string>
#include <string_view>

namespace tabrin::posix {

namespace {

// Errors that say the file system keeps no such attribute at all, as
// `cp -p` takes them: FAT through FUSE has no owner (ENOSYS), many file
// systems have no extended attributes or ACLs (ENOTSUP).
bool not_kept_here(int error) {
  return error == ENOSYS || error == ENOTSUP || error == EOPNOTSUPP;
}

#ifdef __linux__
// The names of the file's extended attributes, each ended by a zero byte.
// A file system without them has none. Returns 0 or an errno value.
int list_attributes(int fd, std::string* names) {
  while (true) {
    const ssize_t size = ::flistxattr(fd, nullptr, 0);
    if (size < 0) {
      names->clear();
      return errno == ENOTSUP ? 0 : errno;
    }
    names->resize(static_cast<size_t>(size));
    const ssize_t got = ::flistxattr(fd, names->data(), names->size());
    if (got >= 0) {
      names->resize(static_cast<size_t>(got));
      return 0;
    }
    if (errno != ERANGE) {
      return errno;
    }
  }
}

// The value of one attribute; *present is false when the file has none of
// that name. Returns 0 or an errno value.
int get_attribute(int fd, const char* name, std::string* value, bool* present) {
  *present = false;
  while (true) {
    const ssize_t size = ::fgetxattr(fd, name, nullptr, 0);
    if (size < 0) {
      return errno == ENODATA ? 0 : errno;
    }
    value->resize(static_cast<size_t>(size));
    const ssize_t got = ::fgetxattr(fd, name, value->data(), value->size());
    if (got >= 0) {
      value->resize(static_cast<size_t>(got));
      *present = true;
      return 0;
    }
    if (errno != ERANGE) {
      return errno;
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
// Returns 0 or an errno value.
int copy_attributes(int from, int to, bool* not_kept) {
  std::string from_names;
  std::string to_names;
  int error = list_attributes(from, &from_names);
  if (error != 0 || (error = list_attributes(to, &to_names)) != 0) {
    return error;
  }
  for (size_t at = 0; at < to_names.size(); at = to_names.find('\0', at) + 1) {
    const char* name = to_names.c_str() + at;
    if (!has_name(from_names, name) && ::fremovexattr(to, name) != 0 &&
        errno != ENODATA && !not_kept_here(errno)) {
      return errno;
    }
  }
  std::string value;
  std::string current;
  for (size_t at = 0; at < from_names.size();
       at = from_names.find('\0', at) + 1) {
    const char* name = from_names.c_str() + at;
    bool present = false;
    bool has_current = false;
    if ((error = get_attribute(from, name, &value, &present)) != 0 ||
        (error = get_attribute(to, name, &current, &has_current)) != 0) {
      return error;
    }
    // Set only what differs: a security label the system gave the new
    // file already may not be set again by an ordinary user.
    if (present && (!has_current || current != value) &&
        ::fsetxattr(to, name, value.data(), value.size(), 0) != 0) {
      if (!not_kept_here(errno)) {
        return errno;
      }
      *not_kept = true;
    }
  }
  return 0;
}
#else
int copy_attributes(int /*from*/, int /*to*/, bool* /*not_kept*/) {
  return 0;
}
#endif

// Gives `to` the owner and group of `want`; *not_kept when the file system
// keeps none.
int give_owner(int to, const struct stat& want, bool* not_kept) {
  struct stat got;
  if (::fstat(to, &got) != 0) {
    return errno;
  }
  if ((got.st_uid != want.st_uid || got.st_gid != want.st_gid) &&
      ::fchown(to, got.st_uid == want.st_uid ? -1 : want.st_uid,
               got.st_gid == want.st_gid ? -1 : want.st_gid) != 0) {
    if (!not_kept_here(errno)) {
      return errno;
    }
    *not_kept = true;
  }
  return 0;
}

}  // namespace

int give_state(int from_fd, const struct stat& from, int to, bool* not_kept) {
  *not_kept = false;
  bool no_owner = false;
  int error = give_owner(to, from, &no_owner);
  if (error != 0) {
    return error;
  }
  if (from_fd < 0) {
    return EACCES;  // its attributes cannot be read
  }
  if ((error = copy_attributes(from_fd, to, not_kept)) != 0) {
    return error;
  }
  // After the owner: a change of owner clears the set-user-ID bit.
  bool no_bits = false;
  if (::fchmod(to, from.st_mode & 07777) != 0) {
    if (!not_kept_here(errno)) {
      return errno;
    }
    no_bits = true;
  }
  struct stat got;
  if (::fstat(to, &got) != 0) {
    return errno;
  }
  // What the file system keeps must be what the old file has.
  const bool given =
      (no_owner || (got.st_uid == from.st_uid && got.st_gid == from.st_gid)) &&
      (no_bits || (got.st_mode & 07777) == (from.st_mode & 07777));
  *not_kept = *not_kept || no_owner || no_bits;
  return given ? 0 : EPERM;
}

void give_owner_and_bits(int to, const struct stat& want) {
  bool not_kept = false;
  give_owner(to, want, &not_kept);
  ::fchmod(to, want.st_mode & 07777);
}

}  // namespace tabrin::posix
