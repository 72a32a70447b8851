// Recovery files on Windows (TableFile::write_recovery): written under an
// unfinished save's name, flushed, and only then given the recovery name,
// never in place of a file already there. Beside the table where its
// folder allows, else in tabrin's private folder.
#ifndef TABRIN_FILES_WIN32_RECOVERY_FILE_H_
#define TABRIN_FILES_WIN32_RECOVERY_FILE_H_

#include <string>

#include "files/file_system.h"
#include "files/status.h"

namespace tabrin::win32 {

// Writes what write_content writes to a new recovery file of the table at
// `target` (a long path), as TableFile::write_recovery says.
Status write_recovery_file(const std::wstring& target,
                           const ContentWriter& write_content,
                           std::string* recovery_path);

}  // namespace tabrin::win32

#endif  // TABRIN_FILES_WIN32_RECOVERY_FILE_H_
