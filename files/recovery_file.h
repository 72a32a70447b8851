// Recovery files: the table with the changes that were not saved, written
// when a session ends without a choice (files/side_files.h names them). A
// recovery file is made without a name where the file system can, else
// under an unfinished save's name; made readable by the user alone,
// written, flushed, and only then given the recovery name, never in place
// of a file already there; then its folder is flushed. Beside the table
// where its folder allows, else in tabrin's private cache folder. The
// table itself is never touched.
#ifndef TABRIN_FILES_RECOVERY_FILE_H_
#define TABRIN_FILES_RECOVERY_FILE_H_

#include <string>
#include <vector>

#include "files/file_system.h"
#include "files/seam.h"
#include "files/status.h"

namespace tabrin {

// Writes what write_content writes to a new recovery file of the table
// `name` in `folder`, as TableFile::write_recovery says: beside the table,
// else in the cache folder, each place that failed added to *attempts
// (unless null) with its reason.
Status write_recovery_file(Seam& seam, SeamFolder& folder,
                           const std::string& name,
                           const ContentWriter& write_content,
                           std::string* recovery_path, RecoveryReport* report);

}  // namespace tabrin

#endif  // TABRIN_FILES_RECOVERY_FILE_H_
