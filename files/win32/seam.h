// The seam (files/seam.h) on Windows: wide paths with the \\?\ prefix
// (files/win32/file_io.h), a folder kept as its path, since the system's
// ordinary calls take no names relative to an open folder. Files made for
// a table are shared with no one while tabrin writes them, so that a later
// start sees them as in use; a new file takes the old one's place by
// ReplaceFileW, which carries its access rights and attributes over. Files
// without a name, hard links to them and overwriting in place are not
// offered: a save on Windows only replaces. A file that another program
// (an antivirus, an indexer, a sync client) holds for a moment is tried
// again for about a second.
#ifndef TABRIN_FILES_WIN32_SEAM_H_
#define TABRIN_FILES_WIN32_SEAM_H_

#include <memory>
#include <string>

#include "files/seam.h"

namespace tabrin::win32 {

class WindowsSeam : public Seam {
 public:
  bool is_regular_file(const std::string& path) override;
  Status open_table(const std::string& path, std::unique_ptr<SeamFile>* file,
                    SeamPlace* place) override;
  Status find_place(const std::string& path, SeamPlace* place) override;
  Status find_given_place(const std::string& path, SeamPlace* place) override;
  Status open_private_folder(bool make, std::unique_ptr<SeamFolder>* folder,
                             std::string* path) override;
  std::tm local_time() override;
  uint64_t entropy() override;
  bool can_overwrite() const override { return false; }
};

}  // namespace tabrin::win32

#endif  // TABRIN_FILES_WIN32_SEAM_H_
