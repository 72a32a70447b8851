// A save on Windows: the ordinary way of files/safe_save.h, and the only
// one. A new file is written beside the old one under an unfinished
// save's name and put in its place by ReplaceFileW, which carries the old
// file's attributes and access rights over. A file that another program
// (an antivirus, an indexer, a sync client) holds for a moment is tried
// again for about a second; one that is read-only, or that Excel keeps
// open, is not saved, and the failure says why. Just before the new file
// takes the old one's place, the file at the name is looked at again
// (files/file_change.h).
#ifndef TABRIN_FILES_WIN32_REPLACE_H_
#define TABRIN_FILES_WIN32_REPLACE_H_

#include <string>

#include "files/file_change.h"
#include "files/file_system.h"

namespace tabrin::win32 {

// Saves what write_content writes over the file at `target` (a long path),
// as save_safely does.
SaveOutcome save_by_replacing(const std::wstring& target,
                              const ContentWriter& write_content,
                              OverChange over, FileKnowledge* known);

}  // namespace tabrin::win32

#endif  // TABRIN_FILES_WIN32_REPLACE_H_
