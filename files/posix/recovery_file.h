// Recovery files on Linux and other POSIX systems (TableFile::
// write_recovery): made without a name where the file system can, else
// under an unfinished save's name; written, flushed, and only then given
// the recovery name, never in place of a file already there; then the
// folder is flushed. Beside the table where its folder allows, else in
// tabrin's private cache folder.
#ifndef TABRIN_FILES_POSIX_RECOVERY_FILE_H_
#define TABRIN_FILES_POSIX_RECOVERY_FILE_H_

#include <string>

#include "files/file_system.h"
#include "files/posix/table_place.h"
#include "files/status.h"

namespace tabrin::posix {

// Writes what write_content writes to a new recovery file of the table at
// `at`, as TableFile::write_recovery says.
Status write_recovery_file(const Location& at,
                           const ContentWriter& write_content,
                           std::string* recovery_path);

}  // namespace tabrin::posix

#endif  // TABRIN_FILES_POSIX_RECOVERY_FILE_H_
