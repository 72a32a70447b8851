// The file system on Linux and other POSIX systems: permission bits,
// symbolic links, hard links, extended attributes, long names, pipes, and
// signals during a save.
#include "files/file_system.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "files/held_interrupts.h"
#include "files/posix/file_io.h"
#include "files/seam.h"
#include "files/side_files.h"
#include "files/spreadsheet_locks.h"
#include "files/status.h"
#include "tests/support/scratch_files.h"
#include "tests/support/spreadsheet_lock_files.h"

namespace tabrin {
namespace {

TEST(NativeFileSystem, RegularFilesOnly) {
  ScratchDir dir;
  write_file(dir.file("a.csv"), "x");
  fs::create_directory(dir.file("folder"));
  fs::create_symlink(dir.file("a.csv"), dir.file("link.csv"));
  FileSystem& files = native_file_system();
  EXPECT_TRUE(files.is_regular_file(dir.file("a.csv")));
  EXPECT_TRUE(files.is_regular_file(dir.file("link.csv")));
  EXPECT_FALSE(files.is_regular_file(dir.file("folder")));
  EXPECT_FALSE(files.is_regular_file(dir.file("missing.csv")));
  EXPECT_FALSE(files.is_regular_file("/dev/null"));
}

// What the load opens is checked on the opened file itself, and opening
// never waits: a pipe put at the path (after the check) is refused at once.
TEST(NativeFileSystem, OpeningRefusesWhatIsNoRegularFile) {
  ScratchDir dir;
  ASSERT_EQ(0, mkfifo(dir.file("pipe.csv").c_str(), 0600));
  fs::create_directory(dir.file("folder"));
  for (const std::string& path :
       {dir.file("pipe.csv"), dir.file("folder"), std::string("/dev/null")}) {
    SCOPED_TRACE(path);
    std::unique_ptr<TableFile> file;
    EXPECT_EQ(Status(FailureCause::kNotRegularFile),
              native_file_system().open_table_file(path, &file));
  }
}

TEST(NativeFileSystem, ReplaceKeepsPermissionBitsAndLeavesNoTemporary) {
  ScratchDir dir;
  const std::string path = dir.file("t.csv");
  write_file(path, "old");
  fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write |
                            fs::perms::group_read);
  const std::unique_ptr<TableFile> file = loaded(path);
  ASSERT_NE(nullptr, file);
  std::string err;
  ASSERT_TRUE(save_text(*file, "new\r\n", &err)) << err;
  EXPECT_EQ("new\r\n", read_file(path));
  EXPECT_EQ(
      fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read,
      fs::status(path).permissions() & fs::perms::mask);
  EXPECT_EQ(1u, dir.entries().size());
}

// A save replaces the file, so another name of it (a hard link, as in a
// snapshot tree) keeps the old content, as after GNU tools' replacements.
TEST(NativeFileSystem, AnotherHardLinkKeepsTheOldContent) {
  ScratchDir dir;
  write_file(dir.file("t.csv"), "old");
  fs::create_hard_link(dir.file("t.csv"), dir.file("snapshot.csv"));
  const std::unique_ptr<TableFile> file = loaded(dir.file("t.csv"));
  ASSERT_NE(nullptr, file);
  std::string err;
  ASSERT_TRUE(save_text(*file, "new", &err)) << err;
  EXPECT_EQ("new", read_file(dir.file("t.csv")));
  EXPECT_EQ("old", read_file(dir.file("snapshot.csv")));
}

TEST(NativeFileSystem, ASymbolicLinkIsResolvedOnceAtTheLoad) {
  ScratchDir dir;
  write_file(dir.file("real.csv"), "old");
  write_file(dir.file("other.csv"), "other");
  fs::create_symlink("real.csv", dir.file("link.csv"));
  const std::unique_ptr<TableFile> file = open_table(dir.file("link.csv"));
  ASSERT_NE(nullptr, file);
  EXPECT_EQ("old", read_all(*file));
  file->close();
  std::string err;
  ASSERT_TRUE(save_text(*file, "one", &err)) << err;
  EXPECT_TRUE(fs::is_symlink(dir.file("link.csv")));
  EXPECT_EQ("one", read_file(dir.file("real.csv")));

  // The link turned to another file: saves still go to the one loaded.
  fs::remove(dir.file("link.csv"));
  fs::create_symlink("other.csv", dir.file("link.csv"));
  ASSERT_TRUE(save_text(*file, "two", &err)) << err;
  EXPECT_EQ("two", read_file(dir.file("real.csv")));
  EXPECT_EQ("other", read_file(dir.file("other.csv")));

  // A link put in the loaded file's place is replaced, never followed.
  fs::remove(dir.file("real.csv"));
  fs::create_symlink("other.csv", dir.file("real.csv"));
  ASSERT_TRUE(save_text(*file, "three", &err)) << err;
  EXPECT_FALSE(fs::is_symlink(dir.file("real.csv")));
  EXPECT_EQ("three", read_file(dir.file("real.csv")));
  EXPECT_EQ("other", read_file(dir.file("other.csv")));
  EXPECT_EQ(3u, dir.entries().size());
}

TEST(NativeFileSystem, ALinkWhoseTargetWasDeletedGetsItBack) {
  ScratchDir dir;
  fs::create_directory(dir.file("data"));
  write_file(dir.file("data/real.csv"), "old");
  fs::permissions(dir.file("data/real.csv"),
                  fs::perms::owner_read | fs::perms::owner_write);
  fs::create_symlink("data/real.csv", dir.file("link.csv"));
  const std::unique_ptr<TableFile> file = loaded(dir.file("link.csv"));
  ASSERT_NE(nullptr, file);
  fs::remove(dir.file("data/real.csv"));
  std::string err;
  ASSERT_TRUE(save_text(*file, "new", &err)) << err;
  EXPECT_TRUE(fs::is_symlink(dir.file("link.csv")));
  EXPECT_EQ("new", read_file(dir.file("link.csv")));
  // Made again with the access it had.
  EXPECT_EQ(
      fs::perms::owner_read | fs::perms::owner_write,
      fs::status(dir.file("data/real.csv")).permissions() & fs::perms::mask);
}

// The temporary names of a save are short: a file whose name is as long as
// a name may be is saved like any other.
TEST(NativeFileSystem, LongestFileNamesAreSaved) {
  for (const size_t length : {size_t{247}, size_t{255}}) {
    SCOPED_TRACE(length);
    ScratchDir dir;
    const std::string path = dir.file(std::string(length - 4, 'n') + ".csv");
    write_file(path, "old");
    const std::unique_ptr<TableFile> file = loaded(path);
    ASSERT_NE(nullptr, file);
    std::string err;
    ASSERT_TRUE(save_text(*file, "new", &err)) << err;
    EXPECT_EQ("new", read_file(path));
    EXPECT_EQ(1u, dir.entries().size());
  }
}

TEST(NativeFileSystem, ExtendedAttributesAreKept) {
  ScratchDir dir;
  const std::string path = dir.file("t.csv");
  write_file(path, "old");
  if (setxattr(path.c_str(), "user.origin", "excel", 5, 0) != 0) {
    GTEST_SKIP() << "this file system keeps no user attributes";
  }
  const std::unique_ptr<TableFile> file = loaded(path);
  ASSERT_NE(nullptr, file);
  std::string err;
  ASSERT_TRUE(save_text(*file, "new", &err)) << err;
  char value[16] = {};
  ASSERT_EQ(5, getxattr(path.c_str(), "user.origin", value, sizeof value));
  EXPECT_STREQ("excel", value);
}

// Ctrl+C, a hang-up or a termination that comes in the middle of a save
// takes effect once the save is over: the file is whole.
TEST(NativeFileSystemDeathTest, SignalsWaitUntilTheSaveIsOver) {
  for (const int signal_number : {SIGINT, SIGHUP, SIGTERM}) {
    SCOPED_TRACE(signal_number);
    ScratchDir dir;
    const std::string path = dir.file("t.csv");
    write_file(path, "old");
    const auto save_interrupted = [&] {
      const std::unique_ptr<TableFile> file = loaded(path);
      file->replace_content(
          [&](ByteSink& sink) {
            Status written = sink.write("first half,");
            raise(signal_number);
            return written.ok() ? sink.write("second half\r\n") : written;
          },
          OverChange::kNever);
      _exit(0);  // not reached: the signal ends the program
    };
    EXPECT_EXIT(save_interrupted(), testing::KilledBySignal(signal_number), "");
    EXPECT_EQ("first half,second half\r\n", read_file(path));
    EXPECT_EQ(1u, dir.entries().size());
  }
}

// Holds nest: a termination that comes within an inner hold waits for the
// outermost to end. Meanwhile a write to a pipe whose reader is gone fails
// instead of ending the program, as the line that names a recovery file
// may be written to such a pipe.
TEST(HeldInterruptsDeathTest, HoldsNestAndTheOutermostLetsGo) {
  const auto nested = [] {
    {
      const HeldInterrupts outer;
      {
        const HeldInterrupts inner;
        raise(SIGTERM);
      }
      int ends[2];
      if (pipe(ends) != 0 || close(ends[0]) != 0 ||
          write(ends[1], "x", 1) != -1 || errno != EPIPE) {
        _exit(1);
      }
      std::fputs("held past the inner hold\n", stderr);
    }
    _exit(0);  // not reached: the signal ends the program
  };
  EXPECT_EXIT(nested(), testing::KilledBySignal(SIGTERM),
              "held past the inner hold");
}

// $XDG_CACHE_HOME for as long as the object lives.
class CacheHome {
 public:
  explicit CacheHome(const std::string& path) {
    const char* before = std::getenv("XDG_CACHE_HOME");
    had_ = before != nullptr;
    if (had_) {
      before_ = before;
    }
    setenv("XDG_CACHE_HOME", path.c_str(), 1);
  }
  ~CacheHome() {
    if (had_) {
      setenv("XDG_CACHE_HOME", before_.c_str(), 1);
    } else {
      unsetenv("XDG_CACHE_HOME");
    }
  }
  CacheHome(const CacheHome&) = delete;
  CacheHome& operator=(const CacheHome&) = delete;

 private:
  bool had_ = false;
  std::string before_;
};

// A recovery file is readable by its user alone.
TEST(NativeFileSystem, RecoveryFilesAreTheUsersAlone) {
  ScratchDir dir;
  write_file(dir.file("t.csv"), "old");
  const std::unique_ptr<TableFile> file = loaded(dir.file("t.csv"));
  ASSERT_NE(nullptr, file);
  const mode_t mask = umask(0);
  std::string recovery_path;
  const Status written =
      file->write_recovery(writes("new"), &recovery_path, nullptr);
  umask(mask);
  ASSERT_TRUE(written.ok()) << written;
  EXPECT_EQ(fs::perms::owner_read | fs::perms::owner_write,
            fs::status(recovery_path).permissions() & fs::perms::mask);
}

// The table's folder renamed while tabrin runs: the recovery file is
// written into it through the folder opened at the load, and its path
// names the folder where it is now.
TEST(NativeFileSystem, RecoveryFileIsNamedWhereItsFolderIsNow) {
  ScratchDir dir;
  fs::create_directory(native_path(dir.file("before")));
  write_file(dir.file("before/t.csv"), "old");
  const std::unique_ptr<TableFile> file = loaded(dir.file("before/t.csv"));
  ASSERT_NE(nullptr, file);
  fs::rename(native_path(dir.file("before")), native_path(dir.file("after")));
  std::string recovery_path;
  const Status written =
      file->write_recovery(writes("new"), &recovery_path, nullptr);
  ASSERT_TRUE(written.ok()) << written;
  EXPECT_TRUE(recovery_path.starts_with(dir.file("after") + "/"))
      << recovery_path;
  EXPECT_EQ("new", read_file(recovery_path));
}

// A folder an ordinary user may not write: the recovery file goes to the
// user's private cache folder, named for the table's folder and name.
TEST(NativeFileSystemDeathTest, RecoveryFileInTheCacheWhenTheFolderRefuses) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "needs root to act as an ordinary user";
  }
  ScratchDir dir;
  ASSERT_EQ(0, chmod(dir.path().c_str(), 0755));
  const std::string cache = dir.file("cache");
  ASSERT_EQ(0, mkdir(cache.c_str(), 0700));
  ASSERT_EQ(0, chown(cache.c_str(), 65534, 65534));
  const std::string path = dir.file("t.csv");
  write_file(path, "old");
  ASSERT_EQ(0, chmod(path.c_str(), 0644));
  const CacheHome cache_home(cache);
  const std::unique_ptr<TableFile> file = loaded(path);
  ASSERT_NE(nullptr, file);
  const auto write_as_nobody = [&] {
    std::string recovery_path;
    Status kept = FailureCause::kPermission;
    if (setgid(65534) == 0 && setuid(65534) == 0) {
      kept = file->write_recovery(writes("new\r\n"), &recovery_path, nullptr);
    }
    const bool written =
        kept.ok() && recovery_path.starts_with(cache + "/tabrin/t.csv.");
    std::fprintf(stderr, "%s %s\n", recovery_path.c_str(),
                 kept.ok() ? "" : kept.failure().system_text.c_str());
    _exit(written ? 0 : 1);
  };
  EXPECT_EXIT(write_as_nobody(), testing::ExitedWithCode(0), "");
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(cache + "/tabrin")) {
    names.push_back(entry.path().filename().string());
  }
  ASSERT_EQ(1u, names.size());
  EXPECT_EQ(
      SideFileKind::kRecovery,
      side_file_kind(names[0], side_file_stem_in_cache(dir.path(), "t.csv")));
  EXPECT_EQ("new\r\n", read_file(cache + "/tabrin/" + names[0]));
  EXPECT_EQ("old", read_file(path));
}

// The errors users meet each have a cause the messages word in Japanese;
// the system's text comes with it.
TEST(NativeFileSystem, ErrorsUsersMeetHaveACause) {
  const struct {
    int error;
    FailureCause cause;
  } cases[] = {
      {ENOTDIR, FailureCause::kNotAFolder},
      {ELOOP, FailureCause::kLinkLoop},
      {EEXIST, FailureCause::kExists},
      {EXDEV, FailureCause::kCrossDevice},
      {ENOSYS, FailureCause::kNotSupported},
      {ENXIO, FailureCause::kOther},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::strerror(c.error));
    const Failure failure = posix::failure_of(c.error);
    EXPECT_EQ(c.cause, failure.cause);
    EXPECT_EQ(std::strerror(c.error), failure.system_text);
  }
}

// The cache folder the user made by hand, open to others, is made the
// user's alone and used; another user's stays refused, whatever its bits.
TEST(NativeFileSystem, TheUsersOwnWideCacheFolderIsMadePrivate) {
  const struct {
    const char* name;
    bool another_users;
    bool opened;
  } cases[] = {
      {"the user's own, mode 0755", false, true},
      {"another user's, mode 0755", true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.another_users && geteuid() != 0) {
      continue;  // only root can give a folder to another user
    }
    ScratchDir dir;
    const CacheHome cache_home(dir.path());
    const std::string folder = dir.file("tabrin");
    ASSERT_EQ(0, mkdir(folder.c_str(), 0755));
    ASSERT_EQ(0, chmod(folder.c_str(), 0755));
    if (c.another_users) {
      ASSERT_EQ(0, chown(folder.c_str(), 65534, 65534));
    }
    std::unique_ptr<SeamFolder> opened;
    std::string path;
    const Status status =
        native_seam().open_private_folder(true, &opened, &path);
    EXPECT_EQ(folder, path);
    EXPECT_EQ(c.opened, status.ok()) << status;
    EXPECT_EQ(c.opened, opened != nullptr);
    const auto bits = c.opened
                          ? fs::perms::owner_all
                          : fs::perms::owner_all | fs::perms::group_read |
                                fs::perms::group_exec | fs::perms::others_read |
                                fs::perms::others_exec;
    EXPECT_EQ(bits, fs::status(folder).permissions() & fs::perms::mask);
    if (!c.opened) {
      EXPECT_EQ(FailureCause::kPermission, status.failure().cause);
    }
  }
}

// What earlier runs left for a table, beside it (reached through a link
// too) and in the cache folder; one that a running tabrin holds locked is
// being written. Another table's are not its.
TEST(NativeFileSystem, LeftoversOfTheTableAreFound) {
  ScratchDir dir;
  const CacheHome cache_home(dir.file("cache"));
  fs::create_directories(dir.file("cache/tabrin"));
  write_file(dir.file("t.csv"), "table");
  fs::create_symlink("t.csv", dir.file("link.csv"));
  const std::string cache_stem = side_file_stem_in_cache(dir.path(), "t.csv");
  const struct {
    std::string path;
    SideFileKind kind;
    bool locked;
  } left[] = {
      {dir.file(".t.csv.tabrin-new-a1b2c3"), SideFileKind::kNewVersion, false},
      {dir.file(".t.csv.tabrin-partial-a1b2c3"), SideFileKind::kUnfinished,
       true},
      {dir.file("t.csv.tabrin-backup-a1b2c3"), SideFileKind::kBackup, false},
      {dir.file("t.csv.tabrin-recovery-20261214-093005"),
       SideFileKind::kRecovery, false},
      {dir.file("cache/tabrin/" + cache_stem + ".tabrin-backup-x9y8z7"),
       SideFileKind::kBackup, false},
  };
  int held = -1;
  for (const auto& l : left) {
    write_file(l.path, "x");
    if (l.locked) {
      held = open(l.path.c_str(), O_RDWR | O_CLOEXEC);
      struct flock lock = {};
      lock.l_type = F_WRLCK;
      lock.l_whence = SEEK_SET;
      ASSERT_EQ(0, fcntl(held, F_OFD_SETLK, &lock));
    }
  }
  write_file(dir.file("u.csv.tabrin-backup-a1b2c3"), "another table's");
  for (const std::string& path : {dir.file("t.csv"), dir.file("link.csv")}) {
    SCOPED_TRACE(path);
    const std::vector<Leftover> found =
        native_file_system().find_leftovers(path);
    ASSERT_EQ(std::size(left), found.size());
    for (const auto& l : left) {
      SCOPED_TRACE(l.path);
      const auto it =
          std::find_if(found.begin(), found.end(),
                       [&](const Leftover& f) { return f.path == l.path; });
      ASSERT_NE(found.end(), it);
      EXPECT_EQ(l.kind, it->kind);
      EXPECT_EQ(l.locked, it->being_written);
      EXPECT_NEAR(static_cast<double>(time(nullptr)),
                  static_cast<double>(it->modified_time), 60);
    }
  }
  close(held);
}

// The lock files of LibreOffice and Excel beside the table, with the user
// each names.
TEST(NativeFileSystem, SpreadsheetLockFilesAreFound) {
  ScratchDir dir;
  write_file(dir.file("名簿.csv"), "table");
  EXPECT_TRUE(native_file_system()
                  .find_spreadsheet_locks(dir.file("名簿.csv"))
                  .empty());
  write_file(dir.file(libreoffice_lock_name("名簿.csv")),
             read_file(TABRIN_FIXTURES "/libreoffice_lock_escaped_comma"));
  write_file(dir.file(excel_owner_name("名簿.csv")),
             excel_owner_file("\x8E\x52\x93\x63", "山田"));
  const std::vector<SpreadsheetLock> found =
      native_file_system().find_spreadsheet_locks(dir.file("名簿.csv"));
  ASSERT_EQ(2u, found.size());
  EXPECT_EQ(dir.file(".~lock.名簿.csv#"), found[0].path);
  EXPECT_EQ("山田, 太郎", found[0].user);
  EXPECT_EQ(dir.file("~$名簿.csv"), found[1].path);
  EXPECT_EQ("山田", found[1].user);
  EXPECT_NEAR(static_cast<double>(time(nullptr)),
              static_cast<double>(found[1].modified_time), 60);
}

}  // namespace
}  // namespace tabrin
