// The file a table is loaded from, on Windows: opened once for the load,
// its path then resolved (links followed) to the file found, where every
// save goes. Saves hold Ctrl+C and the closing of the console window
// until they are over (files/held_interrupts.h).
#ifndef TABRIN_FILES_WIN32_TABLE_FILE_H_
#define TABRIN_FILES_WIN32_TABLE_FILE_H_

#include <memory>
#include <string>

#include "files/file_system.h"
#include "files/status.h"

namespace tabrin::win32 {

// FileSystem::open_table_file.
Status open_table_file(const std::string& path,
                       std::unique_ptr<TableFile>* file);

// The file `path` leads to, links resolved, as a long path.
std::wstring table_target(const std::string& path);

}  // namespace tabrin::win32

#endif  // TABRIN_FILES_WIN32_TABLE_FILE_H_
