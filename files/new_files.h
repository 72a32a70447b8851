// Making the files a save or a recovery puts beside a table (or in tabrin's
// private cache folder), under the names files/side_files.h gives them.
#ifndef TABRIN_FILES_NEW_FILES_H_
#define TABRIN_FILES_NEW_FILES_H_

#include <memory>
#include <string>

#include "files/seam.h"
#include "files/side_files.h"
#include "files/status.h"

namespace tabrin {

// Six letters and digits from the seam's entropy, for the unique part of a
// side file's name.
std::string random_part(Seam& seam);

// Makes a new side file of the table whose stem is `stem` in the folder,
// named side_file_name(kind, stem, six random characters), trying other
// random parts while a name is taken; *name is its name.
Status create_side_file(Seam& seam, SeamFolder& folder, SideFileKind kind,
                        const std::string& stem,
                        std::unique_ptr<SeamFile>* file, std::string* name);

// Makes a new file for writing in the folder, to be named once it is
// whole: without a name where the file system can, else as an unfinished
// save (*unfinished is then its name; empty for a file without one).
Status create_file_to_name(Seam& seam, SeamFolder& folder,
                           const std::string& stem,
                           std::unique_ptr<SeamFile>* file,
                           std::string* unfinished);

// Gives the whole file that create_file_to_name made (`unfinished` is its
// name, or empty) the name of a side file of `kind`, six random characters
// making it unique: a name already taken is never replaced, the next is
// tried. *name is then its name.
Status name_side_file(Seam& seam, SeamFolder& folder, SeamFile& file,
                      const std::string& unfinished, SideFileKind kind,
                      const std::string& stem, std::string* name);

}  // namespace tabrin

#endif  // TABRIN_FILES_NEW_FILES_H_
