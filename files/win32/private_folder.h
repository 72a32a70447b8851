// tabrin's private folder on Windows, %LOCALAPPDATA%\tabrin: where
// recovery files go when the table's own folder takes none.
#ifndef TABRIN_FILES_WIN32_PRIVATE_FOLDER_H_
#define TABRIN_FILES_WIN32_PRIVATE_FOLDER_H_

#include <string>

#include "files/status.h"

namespace tabrin::win32 {

// The folder as a long path ending in a separator; made first when `make`
// and it is missing. *folder is where it is or would be, also when making
// it failed. Fails (kNoHome, *folder empty) without a local application
// data folder to put it in.
Status private_folder(bool make, std::wstring* folder);

}  // namespace tabrin::win32

#endif  // TABRIN_FILES_WIN32_PRIVATE_FOLDER_H_
