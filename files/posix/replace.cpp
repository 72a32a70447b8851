#include "files/posix/replace.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <utility>

#include "files/posix/file_attributes.h"
#include "files/posix/side_files.h"

namespace tabrin::posix {

PosixReplaceSteps::~PosixReplaceSteps() {
  discard_new();
  close_fd(&old_read_fd_);
  close_fd(&current_fd_);
}

StepStatus PosixReplaceSteps::create_new_file() {
  Status looked = look_at_old_file();
  if (!looked.ok()) {
    return looked;
  }
  new_fd_ = create_file_to_name(at_.folder_fd, at_.stem(), &new_name_);
  if (new_fd_ < 0) {
    return refuse_new_file(errno);
  }
  new_kind_ = SideFileKind::kUnfinished;
  return StepStatus();
}

StepStatus PosixReplaceSteps::carry_attributes() {
  if (!old_exists_) {
    // Nothing at the name (deleted, or a link put there): the new file
    // gets what the loaded file had, where it can.
    give_owner_and_bits(new_fd_, at_.loaded);
    return StepStatus();
  }
  const int error = give_state(old_read_fd_, old_, new_fd_);
  if (error == 0) {
    return StepStatus();
  }
  return refuses_to_give(error)
             ? StepStatus::overwrite_instead(failure_of(error))
             : StepStatus(failure_of(error));
}

Status PosixReplaceSteps::write_new(std::string_view bytes) {
  int error = 0;
  if (!write_all(new_fd_, bytes, -1, &error)) {
    return failure_of(error);
  }
  new_written_.add(new_fd_, bytes.size());
  return Status();
}

Status PosixReplaceSteps::flush_new() {
  int error = 0;
  return flush(new_fd_, &error) ? Status() : failure_of(error);
}

Status PosixReplaceSteps::open_current(std::optional<FileStamp>* now) {
  now->reset();
  close_fd(&current_fd_);
  current_fd_ =
      ::openat(at_.folder_fd, at_.name.c_str(),
               O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  struct stat status;
  if (current_fd_ < 0 && (errno == ENOENT || errno == ELOOP)) {
    return Status();  // deleted, or a link stands there: it is replaced
  }
  // A file that may be written but not read: its state all the same.
  if (current_fd_ < 0
          ? (errno != EACCES || ::fstatat(at_.folder_fd, at_.name.c_str(),
                                          &status, AT_SYMLINK_NOFOLLOW) != 0)
          : ::fstat(current_fd_, &status) != 0) {
    return failure_of(errno);
  }
  if (S_ISREG(status.st_mode)) {
    *now = stamp_of(status);
  }
  return Status();
}

Status PosixReplaceSteps::hash_current(uint64_t* hash) {
  return hash_file(current_fd_, buffer_, hash);
}

StepStatus PosixReplaceSteps::put_new_in_place() {
  if (new_name_.empty()) {
    // Made without a name: nothing was there to see until now. Where
    // nothing is at the file's name, the name is given at once.
    if (link_new_file(at_.name)) {
      return StepStatus();
    }
    if (errno != EEXIST) {
      return failure_of(errno);
    }
    Status named = link_new_file_under_temporary_name();
    if (!named.ok()) {
      return named;
    }
  }
  // Replaces whatever is at the name, a symbolic link too, in one step.
  if (::renameat(at_.folder_fd, new_name_.c_str(), at_.folder_fd,
                 at_.name.c_str()) != 0) {
    const int error = errno;
    const bool refused =
        error == EBUSY || error == EPERM || error == EACCES || error == EXDEV;
    return refused ? StepStatus::overwrite_instead(failure_of(error))
                   : StepStatus(failure_of(error));
  }
  new_name_.clear();
  return StepStatus();
}

FileStamp PosixReplaceSteps::stamp_new() {
  return stamp_of_fd(new_fd_);
}

Status PosixReplaceSteps::flush_folder() {
  int error = 0;
  return posix::flush_folder(at_.folder_fd, &error) ? Status()
                                                    : failure_of(error);
}

std::optional<LeftFile> PosixReplaceSteps::discard_new() {
  std::optional<LeftFile> left;
  if (!new_name_.empty() &&
      ::unlinkat(at_.folder_fd, new_name_.c_str(), 0) != 0) {
    left = LeftFile{new_kind_, at_.folder_path + "/" + new_name_,
                    failure_of(errno)};
  }
  new_name_.clear();
  close_fd(&new_fd_);
  return left;
}

// What is at the file's name as the save begins: a regular file the new
// one takes its owner, rights and attributes from, or nothing. A file the
// user may not write is refused, as a direct write would be; a failure to
// look is a failure, never taken for no file.
Status PosixReplaceSteps::look_at_old_file() {
  const char* name = at_.name.c_str();
  struct stat status;
  if (::fstatat(at_.folder_fd, name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
    return errno == ENOENT ? Status() : failure_of(errno);
  }
  if (!S_ISREG(status.st_mode)) {
    return Status();
  }
  if (::faccessat(at_.folder_fd, name, W_OK, AT_EACCESS) != 0) {
    return failure_of(errno);
  }
  old_exists_ = true;
  old_ = status;
  old_read_fd_ =
      ::openat(at_.folder_fd, name,
               O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  // Unreadable, its attributes cannot be given: it is overwritten.
  if (old_read_fd_ < 0 ? errno != EACCES && errno != EPERM
                       : ::fstat(old_read_fd_, &old_) != 0) {
    return failure_of(errno);
  }
  return Status();
}

// A folder that takes no new file, where the file may be overwritten.
StepStatus PosixReplaceSteps::refuse_new_file(int error) const {
  const bool folder_refuses =
      old_exists_ && (error == EACCES || error == EPERM);
  return folder_refuses ? StepStatus::overwrite_instead(failure_of(error))
                        : StepStatus(failure_of(error));
}

// Gives the nameless new file the name `name`; false with errno set.
bool PosixReplaceSteps::link_new_file(const std::string& name) {
  return link_unnamed(new_fd_, at_.folder_fd, name.c_str());
}

// The whole new file gets a name of its own first, which says that it is
// complete: a kill before the rename leaves it to be found.
Status PosixReplaceSteps::link_new_file_under_temporary_name() {
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name =
        side_file_name(SideFileKind::kNewVersion, at_.stem(), random_suffix());
    if (link_new_file(name)) {
      new_name_ = std::move(name);
      new_kind_ = SideFileKind::kNewVersion;
      return Status();
    }
    if (errno != EEXIST) {
      break;
    }
  }
  return failure_of(errno);
}

}  // namespace tabrin::posix
