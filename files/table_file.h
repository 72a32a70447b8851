// The file system as the rest of tabrin uses it (files/file_system.h),
// made of the policies of files/ on a seam (files/seam.h): the native one
// for the program, another in tests.
#ifndef TABRIN_FILES_TABLE_FILE_H_
#define TABRIN_FILES_TABLE_FILE_H_

#include <memory>
#include <string>
#include <vector>

#include "files/file_system.h"
#include "files/seam.h"

namespace tabrin {

class SeamFileSystem : public FileSystem {
 public:
  explicit SeamFileSystem(Seam& seam) : seam_(seam) {}

  bool is_regular_file(const std::string& path) override;
  Status open_table_file(const std::string& path,
                         std::unique_ptr<TableFile>* file) override;
  std::vector<Leftover> find_leftovers(const std::string& path) override;
  std::vector<SpreadsheetLock> find_spreadsheet_locks(
      const std::string& path) override;

 private:
  Seam& seam_;
};

}  // namespace tabrin

#endif  // TABRIN_FILES_TABLE_FILE_H_
