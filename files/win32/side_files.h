// The files a save or a recovery makes beside a table, on Windows: named
// as files/side_files.h says and opened without sharing (FILE_SHARE_DELETE
// above all) while tabrin writes them, so that a later start can tell a
// file a running tabrin is writing from one an interrupted run left.
#ifndef TABRIN_FILES_WIN32_SIDE_FILES_H_
#define TABRIN_FILES_WIN32_SIDE_FILES_H_

#include <windows.h>

#include <string>

#include "files/side_files.h"
#include "files/win32/file_io.h"

namespace tabrin::win32 {

// Where the file of a table is: its folder (a long path ending in a
// separator) and its name.
struct TablePlace {
  std::wstring folder;
  std::string name;  // UTF-8

  explicit TablePlace(const std::wstring& target)
      : folder(target.substr(0, folder_length(target))),
        name(to_utf8(std::wstring_view(target).substr(folder_length(target)))) {
  }
  std::string stem() const { return side_file_stem(name); }
  // The folder as the user writes it, without its last separator.
  std::string folder_shown() const {
    return shown_path(folder.substr(0, folder.size() - 1));
  }
  std::string cache_stem() const {
    return side_file_stem_in_cache(folder_shown(), name);
  }
};

// Six letters and digits that no other file in the folder is likely to
// have in the same place of its name.
std::string random_suffix();

// Creates a new side file of the table, named side_file_name(kind, stem,
// six random characters) in `folder`, for writing and shared with no one
// while it is open.
DWORD create_side_file(const std::wstring& folder, SideFileKind kind,
                       const std::string& stem, Handle* file,
                       std::wstring* path);

}  // namespace tabrin::win32

#endif  // TABRIN_FILES_WIN32_SIDE_FILES_H_
