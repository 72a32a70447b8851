// tabrin's private cache folder on Linux and other POSIX systems,
// $XDG_CACHE_HOME/tabrin or else ~/.cache/tabrin: where backups and
// recovery files go when the table's own folder takes none. It is the
// user's alone (mode 0700), and a folder made for it is flushed to the
// disk with the folder it is in.
#ifndef TABRIN_FILES_POSIX_PRIVATE_FOLDER_H_
#define TABRIN_FILES_POSIX_PRIVATE_FOLDER_H_

#include <string>

#include "files/status.h"

namespace tabrin::posix {

// Where the folder is. Fails (kNoHome) when there is no home to put it in;
// *path is then "~/.cache/tabrin", for messages.
Status private_folder_path(std::string* path);

// Opens the folder into *fd; made first (with its parent) when `make` and
// it is missing. The user's own folder that others may enter is made the
// user's alone (mode 0700) first; another user's folder is refused. *path
// is where it is, or would be.
Status open_private_folder(bool make, std::string* path, int* fd);

}  // namespace tabrin::posix

#endif  // TABRIN_FILES_POSIX_PRIVATE_FOLDER_H_
