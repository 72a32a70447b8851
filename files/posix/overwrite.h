// The overwrite with a backup on Linux and other POSIX systems (see
// files/safe_save.h), for when a new file could not keep everything the
// old one has. The backup is made beside the file where its folder
// allows, else in tabrin's private cache folder (files/posix/private_folder.h),
// readable by the user alone; room for the new content is reserved with
// fallocate where the file system can, never by writing zeros.
#ifndef TABRIN_FILES_POSIX_OVERWRITE_H_
#define TABRIN_FILES_POSIX_OVERWRITE_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "files/posix/file_io.h"
#include "files/posix/table_place.h"
#include "files/safe_save.h"

namespace tabrin::posix {

// One save of the file at `at` by overwriting it.
class PosixOverwriteSteps : public OverwriteSteps {
 public:
  explicit PosixOverwriteSteps(const Location& at) : at_(at) {}
  ~PosixOverwriteSteps() override;
  PosixOverwriteSteps(const PosixOverwriteSteps&) = delete;
  PosixOverwriteSteps& operator=(const PosixOverwriteSteps&) = delete;

  Status open_old_file(FileStamp* now) override;
  Status hash_old(uint64_t* hash) override;
  BackupOutcome back_up_old_file() override;
  const std::string& backup_path() const override { return backup_path_; }
  Status reserve(uint64_t size) override;
  Status overwrite(std::string_view bytes) override;
  Status finish_overwrite(uint64_t size) override;
  Status restore_old_file() override;
  FileStamp stamp_old() override;
  Status remove_backup() override;

 private:
  Status back_up_into(int folder_fd, const std::string& folder_path,
                      const std::string& stem, std::vector<LeftFile>* left);
  bool copy_old_file_to(int fd, uint64_t* copied, int* error);
  int backup_folder_fd() const;
  void close_backup();

  const Location& at_;
  int old_fd_ = -1;
  uint64_t overwritten_ = 0;  // bytes of the new content written
  WriteBack written_;
  // The backup: its bytes, where it is, and how long the old file was.
  int backup_fd_ = -1;
  int private_folder_fd_ = -1;  // when the backup is not beside the file
  std::string backup_name_;
  std::string backup_path_;
  uint64_t old_size_ = 0;
  CopyBuffer buffer_;  // for copies both ways and hashing
};

}  // namespace tabrin::posix

#endif  // TABRIN_FILES_POSIX_OVERWRITE_H_
