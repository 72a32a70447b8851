// The ordinary way of a save on Linux and other POSIX systems (see
// files/safe_save.h): a new file made in the table's folder, without a
// name where the file system can (O_TMPFILE, so that a killed save leaves
// nothing behind) and else under an unfinished save's name; given the old
// file's owner, group, permission bits and extended attributes; written
// and flushed; named as a complete new version only if the name is taken;
// and renamed over the old file.
#ifndef TABRIN_FILES_POSIX_REPLACE_H_
#define TABRIN_FILES_POSIX_REPLACE_H_

#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "files/posix/file_io.h"
#include "files/posix/table_place.h"
#include "files/safe_save.h"
#include "files/side_files.h"

namespace tabrin::posix {

// One save of the file at `at` by the ordinary way.
class PosixReplaceSteps : public ReplaceSteps {
 public:
  explicit PosixReplaceSteps(const Location& at) : at_(at) {}
  ~PosixReplaceSteps() override;
  PosixReplaceSteps(const PosixReplaceSteps&) = delete;
  PosixReplaceSteps& operator=(const PosixReplaceSteps&) = delete;

  StepStatus create_new_file() override;
  StepStatus carry_attributes() override;
  Status write_new(std::string_view bytes) override;
  Status flush_new() override;
  Status open_current(std::optional<FileStamp>* now) override;
  Status hash_current(uint64_t* hash) override;
  StepStatus put_new_in_place() override;
  FileStamp stamp_new() override;
  Status flush_folder() override;
  std::optional<LeftFile> discard_new() override;

 private:
  Status look_at_old_file();
  StepStatus refuse_new_file(int error) const;
  bool link_new_file(const std::string& name);
  Status link_new_file_under_temporary_name();

  const Location& at_;
  // The regular file at the name when the save began.
  bool old_exists_ = false;
  struct stat old_ = {};
  int old_read_fd_ = -1;  // to read its attributes
  int current_fd_ = -1;   // what is at the name just before the rename
  // The new file; new_name_ is its name while it has one not yet the
  // file's own.
  int new_fd_ = -1;
  std::string new_name_;
  SideFileKind new_kind_ = SideFileKind::kUnfinished;
  WriteBack new_written_;
  CopyBuffer buffer_;  // for hashing
};

}  // namespace tabrin::posix

#endif  // TABRIN_FILES_POSIX_REPLACE_H_
