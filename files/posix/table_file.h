// The file a table is loaded from, on Linux and other POSIX systems. The
// load opens it once, checks that what it opened is a regular file, and
// pins where saves go: the folder it was found in, opened then, and its
// name there, so that a link turned elsewhere or a file put in its place
// later is never followed. Saves hold the signals that would end the
// program until they are over (files/held_interrupts.h).
#ifndef TABRIN_FILES_POSIX_TABLE_FILE_H_
#define TABRIN_FILES_POSIX_TABLE_FILE_H_

#include <memory>
#include <string>

#include "files/file_system.h"
#include "files/status.h"

namespace tabrin::posix {

// FileSystem::open_table_file.
Status open_table_file(const std::string& path,
                       std::unique_ptr<TableFile>* file);

}  // namespace tabrin::posix

#endif  // TABRIN_FILES_POSIX_TABLE_FILE_H_
