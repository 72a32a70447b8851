// The seam (files/seam.h) on Linux and other POSIX systems: descriptors,
// and names relative to a folder opened once (openat, linkat, renameat).
// Files made for a table are made without a name where the file system
// can (O_TMPFILE), carry an open-file-description lock (F_OFD_SETLK) while
// tabrin writes them, and get the old file's owner, group, permission bits
// and extended attributes (ACLs, security labels) from fchown, fchmod and
// the xattr calls.
#ifndef TABRIN_FILES_POSIX_SEAM_H_
#define TABRIN_FILES_POSIX_SEAM_H_

#include <memory>
#include <string>

#include "files/seam.h"

namespace tabrin::posix {

class PosixSeam : public Seam {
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
  bool can_overwrite() const override { return true; }
};

}  // namespace tabrin::posix

#endif  // TABRIN_FILES_POSIX_SEAM_H_
