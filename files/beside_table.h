// What lies beside a table when tabrin opens it: the files that earlier
// runs left (files/side_files.h), beside it and in tabrin's private cache
// folder, and the lock files that spreadsheet programs keep beside a file
// they have open (files/spreadsheet_locks.h), looked for beside the path as
// given and beside the file it leads to. A file that is there but cannot
// be read is still named: it is there all the same.
#ifndef TABRIN_FILES_BESIDE_TABLE_H_
#define TABRIN_FILES_BESIDE_TABLE_H_

#include <string>
#include <vector>

#include "files/file_system.h"
#include "files/seam.h"

namespace tabrin {

// What earlier runs left for the table at `path`, sorted by path within
// each folder; none where nothing can be listed.
std::vector<Leftover> find_leftovers(Seam& seam, const std::string& path);

// The lock files of spreadsheet programs for the table at `path`.
std::vector<SpreadsheetLock> find_spreadsheet_locks(Seam& seam,
                                                    const std::string& path);

}  // namespace tabrin

#endif  // TABRIN_FILES_BESIDE_TABLE_H_
