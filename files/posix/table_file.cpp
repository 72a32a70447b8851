#include "files/posix/table_file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

#include "files/content_hash.h"
#include "files/file_change.h"
#include "files/held_interrupts.h"
#include "files/posix/file_io.h"
#include "files/posix/overwrite.h"
#include "files/posix/recovery_file.h"
#include "files/posix/replace.h"
#include "files/posix/table_place.h"
#include "files/safe_save.h"

namespace tabrin::posix {

namespace {

class PosixTableFile : public TableFile {
 public:
  explicit PosixTableFile(int fd) : fd_(fd) {}
  ~PosixTableFile() override {
    close();
    close_fd(&at_.folder_fd);
  }
  PosixTableFile(const PosixTableFile&) = delete;
  PosixTableFile& operator=(const PosixTableFile&) = delete;

  // Checks that the opened file is a regular file and settles where saves
  // go: the folder it was found in, opened now, and its name there.
  Status pin(const std::string& path) {
    if (::fstat(fd_, &at_.loaded) != 0) {
      return failure_of(errno);
    }
    if (!S_ISREG(at_.loaded.st_mode)) {
      return FailureCause::kNotRegularFile;
    }
    // Opened without waiting, in case a pipe had been put in its place;
    // reads of a regular file wait for nothing anyway.
    ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
    std::string folder;
    int error = final_folder_and_name(path, &folder, &at_.name);
    if (error == 0) {
      at_.folder_fd =
          ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
#ifdef O_PATH
      if (at_.folder_fd < 0) {
        // A folder that may be entered but not listed.
        at_.folder_fd =
            ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
      }
#endif
      error = at_.folder_fd < 0 ? errno : 0;
    }
    if (error != 0) {
      return failure_of(error);
    }
    struct stat found;
    if (::fstatat(at_.folder_fd, at_.name.c_str(), &found,
                  AT_SYMLINK_NOFOLLOW) != 0 ||
        found.st_dev != at_.loaded.st_dev ||
        found.st_ino != at_.loaded.st_ino) {
      return FailureCause::kReplacedWhileOpening;
    }
    at_.folder_path = absolute_folder(folder);
    return Status();
  }

  Status read_in_pieces(const PieceTaker& take_piece) override {
    struct stat status;
    if (::fstat(fd_, &status) != 0) {
      return failure_of(errno);
    }
    const FileStamp stamp = stamp_of(status);
    CopyBuffer buffer;  // a piece stays in the cache while it is used
    ContentHash hash;
    bool stopped = false;
    int error = 0;
    const bool read_to_end = read_whole(
        fd_, buffer.get(), CopyBuffer::BYTES,
        [&](std::string_view piece) {
          hash.add(piece);
          stopped = !take_piece(piece, stamp.size);
          return !stopped;
        },
        &error);
    if (read_to_end) {
      known_.own = FileRecord{stamp, hash.value()};
    } else if (!stopped) {
      return failure_of(error);
    }
    return Status();
  }

  void close() override {
    close_fd(&fd_);
  }

  SaveOutcome replace_content(const ContentWriter& write_content,
                              OverChange over) override {
    const HeldInterrupts held;
    // In this order, so that the new file goes before the old one closes.
    PosixOverwriteSteps overwrite(at_);
    PosixReplaceSteps replace(at_);
    return save_safely(replace, &overwrite, write_content, over, &known_);
  }

  Status write_recovery(const ContentWriter& write_content,
                        std::string* recovery_path) override {
    return write_recovery_file(at_, write_content, recovery_path);
  }

 private:
  int fd_;
  Location at_;
  FileKnowledge known_;
};

}  // namespace

Status open_table_file(const std::string& path,
                       std::unique_ptr<TableFile>* file) {
  const int fd =
      ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    return failure_of(errno);
  }
  auto opened = std::make_unique<PosixTableFile>(fd);
  Status pinned = opened->pin(path);
  if (pinned.ok()) {
    *file = std::move(opened);
  }
  return pinned;
}

}  // namespace tabrin::posix
