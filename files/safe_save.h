// How a save replaces a file's whole content so that the file holds either
// its old content or the whole new one, is the file that was loaded, and
// keeps its owner, group, access rights and attributes. There are two ways:
//
// - Replace (the ordinary way, and the only one on Windows): a new file in
//   the same folder, made without a name where the file system can (so
//   that a killed save leaves nothing behind) and else under an unfinished
//   save's name, is given everything the old one has, written, flushed,
//   named as a complete new version if it had no name and the table's name
//   is taken, and then put in the old one's place in one step (rename on
//   POSIX, ReplaceFileW on Windows, which carries the access rights and
//   attributes over itself). Other names of the old file (hard links) keep
//   the old content.
// - Overwrite with a backup (where the seam can_overwrite: POSIX): used
//   when the folder takes no new file, when the old file cannot be
//   replaced in one step (a bind mount, a sticky folder), or when a new
//   file could not carry the old one's owner, group or access rights. The
//   old bytes are first copied to a backup and flushed, beside the file
//   where its folder allows, else in tabrin's private cache folder (made
//   as the new file is, and named as a backup only once it is whole); room
//   for the new content is reserved where the file system can, so that a
//   full disk fails before anything is touched; then the file is
//   overwritten from its start, cut to its new length and flushed, and the
//   backup removed. If any of that fails, the backup's bytes are written
//   back; if even that fails, the backup is kept and the failure names it.
//   Where the seam cannot overwrite, a save that cannot replace the file
//   fails, with the file as it was.
//
// Both ways look at the file just before its content is replaced (the
// replace after the new file is written and flushed, the overwrite before
// the backup is taken) and write nothing when another program changed it
// (files/file_change.h). A file deleted meanwhile is no change: it is made
// again.
//
// The save runs on the seam (files/seam.h), the same on every platform and
// in tests, which wrap the seam to fail any of its calls.
#ifndef TABRIN_FILES_SAFE_SAVE_H_
#define TABRIN_FILES_SAFE_SAVE_H_

#include <string>

#include "files/file_change.h"
#include "files/file_system.h"
#include "files/seam.h"

namespace tabrin {

// The table's file: its folder, opened at the load, its name there, and
// the file as the load found it (whose owner and rights a file made again
// after a deletion gets).
struct SavedFile {
  Seam& seam;
  SeamFolder& folder;
  const std::string& name;
  const FileState& loaded;
};

// Saves the content that write_content writes by the ordinary way, or by
// overwriting (where the seam can and the ordinary way cannot keep
// everything), unless the file changed in a way `over` does not allow.
// Memory running out while the content is written, or anywhere in the
// save, is a failed save like any other. `known` is what was known of the
// file before the save, and is updated with what the save found or left:
// the new record after a save that changed the file, the change found when
// it writes nothing.
SaveOutcome save_safely(const SavedFile& file,
                        const ContentWriter& write_content, OverChange over,
                        FileKnowledge* known);

}  // namespace tabrin

#endif  // TABRIN_FILES_SAFE_SAVE_H_
