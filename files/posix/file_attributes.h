// Giving a new file everything an old one has, on Linux and other POSIX
// systems: owner, group, permission bits, and the extended attributes
// (POSIX ACLs, security labels, user attributes).
#ifndef TABRIN_FILES_POSIX_FILE_ATTRIBUTES_H_
#define TABRIN_FILES_POSIX_FILE_ATTRIBUTES_H_

#include <sys/stat.h>

namespace tabrin::posix {

// Gives the file open as `to` the owner, group, extended attributes and
// permission bits of the file described by `from`, open for reading as
// `from_fd` (-1 when it may not be read: its attributes cannot be given).
// Returns 0, or the errno value of what could not be given. What the file
// system keeps no such thing as (ENOSYS, ENOTSUP) is left out, and
// *not_kept then says so.
int give_state(int from_fd, const struct stat& from, int to, bool* not_kept);

// Gives the file open as `to` what it can of the owner, group and
// permission bits of `want`, as for a file made again after it was deleted.
void give_owner_and_bits(int to, const struct stat& want);

}  // namespace tabrin::posix

#endif  // TABRIN_FILES_POSIX_FILE_ATTRIBUTES_H_
