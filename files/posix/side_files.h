// The files a save or a recovery makes beside a table, on Linux and other
// POSIX systems: named as files/side_files.h says, or made without a name
// until they are whole (O_TMPFILE), and locked while tabrin writes them.
//
// The lock is one of the open file description (F_OFD_SETLK), held from
// when the file is made until it is closed, so that a later start can tell
// a file that a running tabrin is writing from one an interrupted run
// left. The table itself is never locked.
#ifndef TABRIN_FILES_POSIX_SIDE_FILES_H_
#define TABRIN_FILES_POSIX_SIDE_FILES_H_

#include <string>

#include "files/side_files.h"

namespace tabrin::posix {

// Marks the file open as `fd` (for writing) as being written by this
// tabrin, for as long as it stays open. Where the system has no such
// locks, the file is just not marked.
void hold_lock(int fd);

// True when another open file description holds a lock on the file open
// as `fd`: a tabrin running now is writing it.
bool is_locked(int fd);

// Six letters and digits that no other file in the folder is likely to
// have in the same place of its name.
std::string random_suffix();

// Makes a new side file of the table, named side_file_name(kind, stem,
// six random characters) in the folder, with a lock held on it; *name is
// its name. Returns the descriptor, or -1 with errno set.
int create_side_file(int folder_fd, SideFileKind kind, const std::string& stem,
                     int flags, std::string* name);

// Makes a new file for writing in the folder, to be named once it is
// whole: without a name where the file system can, else as an unfinished
// save (*unfinished is then its name; empty for a file without one),
// locked either way. Returns the descriptor, or -1 with errno set.
int create_file_to_name(int folder_fd, const std::string& stem,
                        std::string* unfinished);

// Gives the nameless file open as `fd` the name `name` in the folder;
// false with errno set.
bool link_unnamed(int fd, int folder_fd, const char* name);

}  // namespace tabrin::posix

#endif  // TABRIN_FILES_POSIX_SIDE_FILES_H_
