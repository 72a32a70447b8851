// Where the file of a table is on Linux and other POSIX systems: the
// folder it was found in and its name there, symbolic links resolved once,
// when the table is loaded.
#ifndef TABRIN_FILES_POSIX_TABLE_PLACE_H_
#define TABRIN_FILES_POSIX_TABLE_PLACE_H_

#include <sys/stat.h>

#include <string>

#include "files/side_files.h"

namespace tabrin::posix {

// Where the file a table was loaded from was found.
struct Location {
  int folder_fd = -1;       // its folder, opened at the load
  std::string folder_path;  // the folder's absolute path, for messages
  std::string name;         // its name in the folder
  struct stat loaded = {};  // the file as it was opened

  // How the names of its side files begin, beside it and in the cache.
  std::string stem() const { return side_file_stem(name); }
  std::string cache_stem() const {
    return side_file_stem_in_cache(folder_path, name);
  }
};

// The folder part of `path` ("." for none) and the name in it.
std::string folder_of(const std::string& path);
std::string name_in_folder(const std::string& path);

// The folder and name of the file that `path` leads to: symbolic links at
// its last part are followed here, and links among its folders when the
// folder is opened. Returns 0 or an errno value.
int final_folder_and_name(const std::string& path, std::string* folder,
                          std::string* name);

// The absolute path of `folder`, links resolved; `folder` as it is where
// the system cannot say.
std::string absolute_folder(const std::string& folder);

}  // namespace tabrin::posix

#endif  // TABRIN_FILES_POSIX_TABLE_PLACE_H_
