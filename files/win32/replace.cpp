#include "files/win32/replace.h"

#include <windows.h>

#include <optional>
#include <string_view>
#include <utility>

#include "files/safe_save.h"
#include "files/win32/file_io.h"
#include "files/win32/side_files.h"

namespace tabrin::win32 {

namespace {

// One save of the file at `target` by the ordinary way.
class WindowsReplaceSteps : public ReplaceSteps {
 public:
  explicit WindowsReplaceSteps(const std::wstring& target)
      : target_(target), place_(target) {}
  ~WindowsReplaceSteps() override { discard_new(); }

  // Windows has no other way: a file this way cannot save is not saved.
  StepStatus create_new_file() override {
    const DWORD attributes = GetFileAttributesW(target_.c_str());
    exists_ = attributes != INVALID_FILE_ATTRIBUTES;
    if (!exists_) {
      const DWORD error = GetLastError();
      // Not there is no file; any other failure to look is a failure.
      if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) {
        return failure_of(error);
      }
    } else {
      // A file the user may not write, or that another program (Excel)
      // keeps open, is refused here, before anything is written.
      const DWORD error = (attributes & FILE_ATTRIBUTE_READONLY) != 0
                              ? ERROR_ACCESS_DENIED
                              : writable_error();
      if (error != ERROR_SUCCESS) {
        return failure_of(error);
      }
      attributes_ = attributes;
    }
    return status_of(create_side_file(place_.folder, SideFileKind::kUnfinished,
                                      place_.stem(), &new_file_, &new_path_));
  }

  // ReplaceFileW gives the new file the old one's access rights and
  // attributes as it puts it in place.
  StepStatus carry_attributes() override { return StepStatus(); }

  Status write_new(std::string_view bytes) override {
    return status_of(write_all(new_file_.get(), bytes));
  }

  Status flush_new() override {
    return status_of(last_error_unless(FlushFileBuffers(new_file_.get())));
  }

  Status open_current(std::optional<FileStamp>* now) override {
    now->reset();
    current_.reset(INVALID_HANDLE_VALUE);
    const DWORD error = with_retries(false, [&] {
      current_.reset(open_for_reading(target_));
      return last_error_unless(current_.valid());
    });
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
      return Status();  // deleted: it is made again
    }
    if (error != ERROR_SUCCESS) {
      return failure_of(error);
    }
    *now = stamp_of(current_.get());
    return Status();
  }

  Status hash_current(uint64_t* hash) override {
    const DWORD error = hash_whole(current_.get(), hash);
    current_.close();
    return status_of(error);
  }

  StepStatus put_new_in_place() override {
    current_.close();
    // The file must be closed to be put in place.
    DWORD error = new_file_.close() ? ERROR_SUCCESS : GetLastError();
    if (error == ERROR_SUCCESS && !exists_) {
      error = move_new_into_place();
    } else if (error == ERROR_SUCCESS) {
      // ReplaceFileW carries attributes over on Windows, but not on every
      // system that offers it (Wine): give them to the new file first.
      // Failing to is no reason to fail the save.
      SetFileAttributesW(
          new_path_.c_str(),
          attributes_ &
              (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
               FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED));
      std::string backup_path;
      error = replace_old_file(&backup_path);
      if (!backup_path.empty()) {
        return StepStatus::old_content_in(std::move(backup_path),
                                          failure_of(error));
      }
    }
    if (error != ERROR_SUCCESS) {
      return failure_of(error);
    }
    new_path_.clear();
    return StepStatus();
  }

  FileStamp stamp_new() override {
    Handle file(open_for_reading(target_));
    return file.valid() ? stamp_of(file.get()) : FileStamp();
  }

  // The rename was written through: there is no folder to flush apart.
  Status flush_folder() override { return Status(); }

  std::optional<LeftFile> discard_new() override {
    new_file_.close();
    current_.close();
    std::optional<LeftFile> left;
    if (!new_path_.empty() && !DeleteFileW(new_path_.c_str())) {
      left = LeftFile{SideFileKind::kUnfinished, shown_path(new_path_),
                      failure_of(GetLastError())};
    }
    new_path_.clear();
    return left;
  }

 private:
  // ERROR_SUCCESS when the file could be opened for writing now.
  DWORD writable_error() const {
    return with_retries(false, [&] {
      Handle file(
          CreateFileW(target_.c_str(), GENERIC_WRITE,
                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
      return last_error_unless(file.valid());
    });
  }

  DWORD move_new_into_place() const {
    return with_retries(true, [&] {
      return last_error_unless(
          MoveFileExW(new_path_.c_str(), target_.c_str(),
                      MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH));
    });
  }

  // ReplaceFileW with a backup name, so that each of its partial failures
  // leaves a file that can be named: ERROR_UNABLE_TO_MOVE_REPLACEMENT
  // leaves both files under their own names; ERROR_UNABLE_TO_MOVE_
  // REPLACEMENT_2 leaves the old file under the backup name, which is then
  // moved back (or, failing that, named in *backup_path).
  DWORD replace_old_file(std::string* backup_path) const {
    const std::wstring backup =
        place_.folder + to_wide(side_file_name(SideFileKind::kBackup,
                                               place_.stem(), random_suffix()));
    const DWORD error = with_retries(true, [&] {
      return last_error_unless(
          ReplaceFileW(target_.c_str(), new_path_.c_str(), backup.c_str(),
                       REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr));
    });
    if (error == ERROR_SUCCESS) {
      with_retries(
          true, [&] { return last_error_unless(DeleteFileW(backup.c_str())); });
      return ERROR_SUCCESS;
    }
    if (error != ERROR_UNABLE_TO_MOVE_REPLACEMENT_2) {
      return error;
    }
    if (move_new_into_place() == ERROR_SUCCESS) {
      DeleteFileW(backup.c_str());
      return ERROR_SUCCESS;
    }
    const DWORD moved_back = with_retries(true, [&] {
      return last_error_unless(
          MoveFileExW(backup.c_str(), target_.c_str(), MOVEFILE_WRITE_THROUGH));
    });
    if (moved_back != ERROR_SUCCESS) {
      *backup_path = shown_path(backup);
    }
    return error;
  }

  const std::wstring& target_;
  const TablePlace place_;
  bool exists_ = false;
  DWORD attributes_ = 0;
  Handle new_file_;
  std::wstring new_path_;  // while the new file is not in place
  Handle current_;         // what is at the name just before the replace
};

}  // namespace

SaveOutcome save_by_replacing(const std::wstring& target,
                              const ContentWriter& write_content,
                              OverChange over, FileKnowledge* known) {
  WindowsReplaceSteps steps(target);
  return save_safely(steps, nullptr, write_content, over, known);
}

}  // namespace tabrin::win32
