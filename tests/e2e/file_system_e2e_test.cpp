// Saves on the real file system, run as a user would: as root and as an
// ordinary user made for the test, in folders the user may not write, on a
// full disk, with ACLs and attributes, shared and bind-mounted files, links
// changed while the file is loaded, signals in the middle of a save, and
// memory running out. After each run the file must hold its old content or
// the whole new one, keep its owner and access rights, and have nothing
// left beside it.
//
// Tests that need root (to make users, mount file systems or hand files to
// other users) skip when not run as root. Mounts are made in a mount
// namespace of the test process's own, so none outlives it; users are
// removed when the test ends, failed or not. Every test works in folders
// of its own, so tests may run in parallel.
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/e2e/expected_output.h"
#include "tests/e2e/process.h"

namespace tabrin {
namespace {

namespace stdfs = std::filesystem;

// clang-format off
std::string not_saved(std::string_view path, std::string_view reason) {
  return red(std::string(path) + " に保存できませんでした: " + std::string(reason) + "。ファイルは保存前の内容のままです。");
}
// clang-format on

const std::vector<std::string> TITLES = {"会員番号", "氏名", "メール"};
const std::string OLD_BYTES =
    "会員番号,氏名,メール\n1001,山田太郎,yamada@example.com\n";
const std::string NEW_BYTES =
    "会員番号,氏名,メール\r\n1001,山田太郎,yamada@example.com\r\n";

bool is_root() {
  return geteuid() == 0;
}

std::string random_name() {
  std::random_device random;
  char name[16];
  std::snprintf(name, sizeof name, "%08x", random());
  return name;
}

// Runs a shell command; its status, or -1.
int shell(const std::string& command) {
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs a command that changes the user database, which another test may
// hold locked for a moment: tried again for a few seconds.
bool change_users(const std::string& command) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    if (shell(command + " >/dev/null 2>&1") == 0) {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

// An ordinary user made for one test, with a group of its own, and removed
// when the test ends.
class TestUser {
 public:
  // `groups`: other groups the user is a member of, comma-separated.
  explicit TestUser(const std::string& groups = "") {
    name_ = "tabrin-" + random_name();
    if (!change_users("useradd --no-create-home --user-group --home-dir "
                      "/nonexistent --shell /usr/sbin/nologin " +
                      (groups.empty() ? "" : "--groups " + groups + " ") +
                      name_)) {
      ADD_FAILURE() << "cannot make the user " << name_;
      name_.clear();
      return;
    }
    const passwd* user = getpwnam(name_.c_str());
    if (user != nullptr) {
      uid_ = user->pw_uid;
      gid_ = user->pw_gid;
    }
  }
  ~TestUser() {
    if (!name_.empty() && !change_users("userdel " + name_)) {
      ADD_FAILURE() << "cannot remove the user " << name_;
    }
  }
  TestUser(const TestUser&) = delete;
  TestUser& operator=(const TestUser&) = delete;

  const std::string& name() const { return name_; }
  uid_t uid() const { return uid_; }
  gid_t gid() const { return gid_; }

  // Words that run the program as this user, with `home` as its home.
  std::vector<std::string> prefix(const std::string& home) const {
    return {"/usr/bin/setpriv",
            "--reuid=" + std::to_string(uid_),
            "--regid=" + std::to_string(gid_),
            "--init-groups",
            "/usr/bin/env",
            "-u",
            "XDG_CACHE_HOME",
            "HOME=" + home};
  }

 private:
  std::string name_;
  uid_t uid_ = 0;
  gid_t gid_ = 0;
};

// Puts the test process in a mount namespace of its own (once), so that
// its mounts go with it whatever happens.
bool private_mounts() {
  static const bool entered =
      unshare(CLONE_NEWNS) == 0 &&
      mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
  return entered;
}

// A mount that goes when the object does.
class Mount {
 public:
  Mount(const std::string& source, const std::string& target, const char* type,
        unsigned long flags, const std::string& options)
      : target_(target) {
    if (!private_mounts() ||
        mount(source.c_str(), target.c_str(), type, flags,
              options.empty() ? nullptr : options.c_str()) != 0) {
      ADD_FAILURE() << "cannot mount " << source << " on " << target << ": "
                    << std::strerror(errno);
      target_.clear();
    }
  }
  ~Mount() {
    if (!target_.empty()) {
      umount2(target_.c_str(), MNT_DETACH);
    }
  }
  Mount(const Mount&) = delete;
  Mount& operator=(const Mount&) = delete;

 private:
  std::string target_;
};

void own(const std::string& path, const TestUser& user, mode_t mode) {
  ASSERT_EQ(0, chown(path.c_str(), user.uid(), user.gid())) << path;
  ASSERT_EQ(0, chmod(path.c_str(), mode)) << path;
}

// A folder of the user's with the given mode.
void make_folder(const std::string& path, const TestUser& user, mode_t mode) {
  ASSERT_EQ(0, mkdir(path.c_str(), 0700)) << path;
  own(path, user, mode);
}

struct stat status_of(const std::string& path) {
  struct stat status = {};
  EXPECT_EQ(0, lstat(path.c_str(), &status)) << path;
  return status;
}

// The entries of a folder, sorted; none when it is missing.
std::vector<std::string> entries_of(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : stdfs::directory_iterator(folder, ec)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// What the test expects of each run: it ran to its end, wrote nothing to
// standard error.
void expect_clean(const RunResult& result) {
  EXPECT_BYTES("", result.problem);
  EXPECT_BYTES("", result.err);
}

RunResult run_in(const std::string& folder,
                 const std::vector<std::string>& args, std::string_view input,
                 RunOptions options = {}) {
  options.working_dir = folder;
  return run_piped(args, input, options);
}

#define SKIP_UNLESS_LINUX_BUILD()                        \
  if (runs_under_launcher()) {                           \
    GTEST_SKIP() << "tests the Linux build's own saves"; \
  }

#define SKIP_UNLESS_ROOT()                                              \
  SKIP_UNLESS_LINUX_BUILD();                                            \
  if (!is_root()) {                                                     \
    GTEST_SKIP() << "needs root to make users, mount file systems and " \
                    "hand files to other users";                        \
  }

// A folder the user may not write (so no new file can be made there), on
// a disk with no room for the new content: the save fails before touching
// the file, says why, and leaves nothing behind. As root, who may write
// any folder, the ordinary way fails the same.
TEST(SaveOnTheRealFileSystem, ReadOnlyFolderOnAFullDisk) {
  SKIP_UNLESS_ROOT();
  for (const bool as_root : {false, true}) {
    SCOPED_TRACE(as_root ? "as root" : "as the file's owner");
    ScratchDir dir;
    TestUser user;
    ASSERT_EQ(0, chmod(dir.path().c_str(), 0755));
    const std::string disk = dir.file("disk");
    const std::string home = dir.file("home");
    ASSERT_EQ(0, mkdir(disk.c_str(), 0755));
    make_folder(home, user, 0700);
    Mount tmpfs("tmpfs", disk, "tmpfs", 0, "size=64k");
    // 24,000 bytes of Shift_JIS grow by half as UTF-8; the disk keeps one
    // free page beside the file and a filler.
    std::string table = "\x96\xBC\x91\x4F,\x94\xF5\x8D\x6C\r\n";  // 名前,備考
    while (table.size() < 24000) {
      table += "\x8E\x52\x93\x63,\x83\x81\x83\x82\r\n";  // 山田,メモ
    }
    const std::string path = disk + "/list.csv";
    write_file(path, table);
    write_file(disk + "/filler", std::string(9 * 4096, 'f'));
    own(path, user, 0644);
    own(disk, user, 0555);
    RunOptions options;
    if (!as_root) {
      options.prefix = user.prefix(home);
    }
    const RunResult result = run_in(disk, {"list.csv"}, "3\n4\n", options);
    expect_clean(result);
    const std::vector<std::string> titles = {"名前", "備考"};
    EXPECT_BYTES(main_menu(titles) + AFTER_ANSWER +
                     not_saved("list.csv",
                               "ディスクの空き容量が足りません（No "
                               "space left on device）") +
                     main_menu(titles) + AFTER_ANSWER + ENDED_WITHOUT_SAVING,
                 result.out);
    EXPECT_EQ(0, result.exit_status);
    EXPECT_BYTES(table, read_file(path));
    EXPECT_EQ((std::vector<std::string>{"filler", "list.csv"}),
              entries_of(disk));
    EXPECT_TRUE(entries_of(home + "/.cache/tabrin").empty());
  }
}

// Sends a signal to the program once it has a file open that shows it is in
// the middle of a save.
class SignalDuringSave {
 public:
  SignalDuringSave(int signal_number,
                   std::function<bool(const std::string&)> in_save)
      : signal_number_(signal_number), in_save_(std::move(in_save)) {}
  ~SignalDuringSave() {
    if (watcher_.joinable()) {
      watcher_.join();
    }
  }

  void watch(int pid) {
    watcher_ = std::thread([this, pid] {
      const auto deadline =
          std::chrono::steady_clock::now() + std::chrono::seconds(30);
      const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
      while (std::chrono::steady_clock::now() < deadline) {
        std::error_code ec;
        for (const auto& entry : stdfs::directory_iterator(fds, ec)) {
          const std::string target =
              stdfs::read_symlink(entry.path(), ec).string();
          if (!ec && in_save_(target)) {
            kill(pid, signal_number_);
            sent_ = true;
            return;
          }
        }
        if (ec && !stdfs::exists(fds)) {
          return;  // the program has ended
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
    });
  }

  // Waits for the watcher; true when the signal was sent.
  bool sent() {
    if (watcher_.joinable()) {
      watcher_.join();
    }
    return sent_;
  }

 private:
  int signal_number_;
  std::function<bool(const std::string&)> in_save_;
  std::thread watcher_;
  std::atomic<bool> sent_{false};
};

// A table of about 12 MB, so that a save lasts long enough for a signal to
// land in its middle; and the same table as a save writes it.
struct LargeTable {
  std::string old_bytes;
  std::string new_bytes;
};

const LargeTable& large_table() {
  static const LargeTable table = [] {
    LargeTable t;
    t.old_bytes = "会員番号,氏名,メール\n";
    t.new_bytes = "会員番号,氏名,メール\r\n";
    for (int i = 0; t.old_bytes.size() < (12 << 20); ++i) {
      const std::string row =
          std::to_string(100000 + i) + ",山田太郎,yamada@example.com";
      t.old_bytes += row + "\n";
      t.new_bytes += row + "\r\n";
    }
    return t;
  }();
  return table;
}

// Ctrl+C, a hang-up or a termination in the middle of a save waits for its
// end: the program then ends by that signal, the file whole and new. A
// kill that cannot wait (SIGKILL) leaves the file old or whole new. Either
// way nothing is left beside it: the new file had no name yet.
TEST(SaveOnTheRealFileSystem, SignalsInTheMiddleOfASave) {
  SKIP_UNLESS_LINUX_BUILD();
  for (const int signal_number : {SIGINT, SIGHUP, SIGTERM, SIGKILL}) {
    SCOPED_TRACE(strsignal(signal_number));
    ScratchDir dir;
    const std::string path = dir.file("big.csv");
    write_file(path, large_table().old_bytes);
    // The new file made without a name shows as "/folder/#inode (deleted)".
    const std::string unnamed = dir.path() + "/#";
    SignalDuringSave signal(signal_number, [&](const std::string& target) {
      return target.starts_with(unnamed);
    });
    RunOptions options;
    options.started = [&](int pid) { signal.watch(pid); };
    options.deadline_seconds = 60;
    const RunResult result = run_in(dir.path(), {"big.csv"}, "3\n", options);
    ASSERT_TRUE(signal.sent()) << "the save ended before the signal was sent";
    EXPECT_BYTES("", result.problem);
    EXPECT_EQ(128 + signal_number, result.exit_status);
    const std::string after = read_file(path);
    if (signal_number == SIGKILL) {
      EXPECT_TRUE(after == large_table().old_bytes ||
                  after == large_table().new_bytes)
          << "the file is neither old nor whole new: " << after.size()
          << " bytes";
    } else {
      EXPECT_TRUE(after == large_table().new_bytes)
          << "the save did not finish: " << after.size() << " bytes";
    }
    EXPECT_EQ(std::vector<std::string>{"big.csv"}, dir.entries());
  }
}

// In a folder the user may not write, the file is overwritten after a
// backup in the user's own folder; Ctrl+C in the middle of it waits until
// the file is whole, and the backup is gone.
TEST(SaveOnTheRealFileSystem, CtrlCWhileAReadOnlyFoldersFileIsOverwritten) {
  SKIP_UNLESS_ROOT();
  ScratchDir dir;
  TestUser user;
  ASSERT_EQ(0, chmod(dir.path().c_str(), 0755));
  const std::string folder = dir.file("folder");
  const std::string home = dir.file("home");
  ASSERT_EQ(0, mkdir(folder.c_str(), 0755));
  make_folder(home, user, 0700);
  const std::string path = folder + "/big.csv";
  write_file(path, large_table().old_bytes);
  own(path, user, 0640);
  own(folder, user, 0555);
  // Sent while the backup is written in the cache folder (without a name
  // until it is whole, then as NAME.tabrin-backup-XXXXXX).
  SignalDuringSave signal(SIGINT, [](const std::string& target) {
    return target.find("/.cache/tabrin/") != std::string::npos;
  });
  RunOptions options;
  options.prefix = user.prefix(home);
  options.started = [&](int pid) { signal.watch(pid); };
  options.deadline_seconds = 60;
  const RunResult result = run_in(folder, {"big.csv"}, "3\n", options);
  ASSERT_TRUE(signal.sent()) << "the save ended before Ctrl+C was sent";
  EXPECT_BYTES("", result.problem);
  EXPECT_EQ(128 + SIGINT, result.exit_status);
  EXPECT_TRUE(read_file(path) == large_table().new_bytes)
      << "the file is not whole and new";
  EXPECT_EQ(std::vector<std::string>{"big.csv"}, entries_of(folder));
  EXPECT_TRUE(entries_of(home + "/.cache/tabrin").empty());
  const struct stat status = status_of(path);
  EXPECT_EQ(user.uid(), status.st_uid);
  EXPECT_EQ(0640u, status.st_mode & 07777);
}

// What a command prints.
std::string output_of(const std::string& command) {
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) {
    ADD_FAILURE() << "cannot run " << command;
    return output;
  }
  char buffer[4096];
  size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
    output.append(buffer, got);
  }
  pclose(pipe);
  return output;
}

std::string acl_of(const std::string& path) {
  return output_of("getfacl --omit-header --absolute-names --numeric '" + path +
                   "' 2>&1");
}

std::string attribute_of(const std::string& path, const char* name) {
  char value[64] = {};
  const ssize_t length = getxattr(path.c_str(), name, value, sizeof value);
  return length < 0 ? "(none)" : std::string(value, length);
}

// A save keeps the file's ACL (the mask too, so that a group that could
// only read cannot write afterwards) and its attributes; a folder's default
// ACL gives the file none it did not have. As its owner and as root.
TEST(SaveOnTheRealFileSystem, AclsAndAttributesAreKept) {
  SKIP_UNLESS_ROOT();
  for (const bool as_root : {false, true}) {
    SCOPED_TRACE(as_root ? "as root" : "as the file's owner");
    ScratchDir dir;
    TestUser user;
    ASSERT_EQ(0, chmod(dir.path().c_str(), 0755));
    const std::string folder = dir.file("folder");
    make_folder(folder, user, 0755);
    const std::string with_acl = folder + "/acl.csv";
    const std::string plain = folder + "/plain.csv";
    for (const std::string& path : {with_acl, plain}) {
      write_file(path, OLD_BYTES);
      own(path, user, 0640);
    }
    ASSERT_EQ(0, shell("setfacl -m u::rw,g::r,o::-,u:nobody:rw,m::rw '" +
                       with_acl + "'"));
    ASSERT_EQ(0, setxattr(with_acl.c_str(), "user.origin", "excel", 5, 0));
    ASSERT_EQ(0, shell("setfacl -d -m u:nobody:rwx '" + folder + "'"));
    const std::string acl_before = acl_of(with_acl);
    const std::string plain_acl_before = acl_of(plain);
    ASSERT_NE(std::string::npos, acl_before.find("mask::rw-")) << acl_before;
    RunOptions options;
    if (!as_root) {
      options.prefix = user.prefix(dir.file("home"));
    }
    for (const std::string name : {"acl.csv", "plain.csv"}) {
      SCOPED_TRACE(name);
      const RunResult result = run_in(folder, {name}, "3\n", options);
      expect_clean(result);
      EXPECT_BYTES(main_menu(TITLES) + AFTER_ANSWER + SAVED_AND_ENDED,
                   result.out);
      EXPECT_BYTES(NEW_BYTES, read_file(folder + "/" + name));
    }
    EXPECT_BYTES(acl_before, acl_of(with_acl));
    EXPECT_EQ("excel", attribute_of(with_acl, "user.origin"));
    EXPECT_BYTES(plain_acl_before, acl_of(plain));
    for (const std::string& path : {with_acl, plain}) {
      const struct stat status = status_of(path);
      EXPECT_EQ(user.uid(), status.st_uid);
      EXPECT_EQ(user.gid(), status.st_gid);
    }
    EXPECT_EQ((std::vector<std::string>{"acl.csv", "plain.csv"}),
              entries_of(folder));
  }
}

// Another user's file, overwritten because a new file could not be given
// that user as owner: it keeps its owner, group and bits, so that its owner
// can still read it. A member of the file's group saves a shared file in a
// shared folder; anyone saves a 0666 file in a sticky folder (like /tmp),
// where no rename may replace it either.
TEST(SaveOnTheRealFileSystem, AnotherUsersFileStaysTheirs) {
  SKIP_UNLESS_ROOT();
  const struct {
    const char* name;
    bool editor_in_owners_group;
    mode_t folder_mode;  // the folder is the owner's
    mode_t file_mode;
  } cases[] = {
      {"a group member, a shared file", true, 0770, 0660},
      {"anyone, a 0666 file in a sticky folder", false, 01777, 0666},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    TestUser owner;
    TestUser editor(c.editor_in_owners_group ? owner.name() : "");
    ASSERT_EQ(0, chmod(dir.path().c_str(), 0755));
    const std::string folder = dir.file("shared");
    make_folder(folder, owner, c.folder_mode);
    const std::string path = folder + "/list.csv";
    write_file(path, OLD_BYTES);
    own(path, owner, c.file_mode);
    RunOptions options;
    options.prefix = editor.prefix(dir.file("home"));
    const RunResult result = run_in(folder, {"list.csv"}, "3\n", options);
    expect_clean(result);
    EXPECT_BYTES(main_menu(TITLES) + AFTER_ANSWER + SAVED_AND_ENDED,
                 result.out);
    EXPECT_BYTES(NEW_BYTES, read_file(path));
    const struct stat status = status_of(path);
    EXPECT_EQ(owner.uid(), status.st_uid);
    EXPECT_EQ(owner.gid(), status.st_gid);
    EXPECT_EQ(c.file_mode, status.st_mode & 07777);
    EXPECT_EQ(std::vector<std::string>{"list.csv"}, entries_of(folder));
  }
}

// Another user's files beside the table, readable by that user alone (mode
// 0600): a leftover of another run and a LibreOffice lock file are named
// to an ordinary user as there but unreadable, the lock file naming no one.
TEST(SaveOnTheRealFileSystem,
     AnotherUsersFilesBesideTheTableAreNamedUnreadable) {
  SKIP_UNLESS_ROOT();
  ScratchDir dir;
  TestUser user;
  ASSERT_EQ(0, chmod(dir.path().c_str(), 0755));
  write_file(dir.file("list.csv"), OLD_BYTES);
  ASSERT_EQ(0, chmod(dir.file("list.csv").c_str(), 0644));
  const std::string recovery = "list.csv.tabrin-recovery-20261214-103000";
  const std::string lock = ".~lock.list.csv#";
  write_file(dir.file(recovery), OLD_BYTES);
  write_file(dir.file(lock), ",root,host,14.12.2026 10:30,file:///root;");
  for (const std::string& name : {recovery, lock}) {
    ASSERT_EQ(0, chmod(dir.file(name).c_str(), 0600));
  }
  RunOptions options;
  options.prefix = user.prefix(dir.file("home"));
  const RunResult result = run_in(dir.path(), {"list.csv"}, "4\n", options);
  expect_clean(result);
  const size_t leftover =
      result.out.find(recovery + "（保存されなかった変更、");
  ASSERT_NE(std::string::npos, leftover) << printable(result.out);
  EXPECT_NE(std::string::npos,
            result.out.find(" の時点、読み取れません）\n", leftover))
      << printable(result.out);
  EXPECT_NE(std::string::npos,
            result.out.find(lock + "（読み取れないため使用者は不明、"))
      << printable(result.out);
  EXPECT_TRUE(result.out.ends_with(main_menu(TITLES) + AFTER_ANSWER +
                                   ENDED_WITHOUT_SAVING))
      << printable(result.out);
  EXPECT_BYTES(OLD_BYTES, read_file(dir.file("list.csv")));
}

// Unsaved changes that no place takes, for an ordinary user in a folder
// they may not write, whose home is a file: the message names the table's
// folder and the cache folder, each with its reason in Japanese and the
// system's words in brackets.
TEST(SaveOnTheRealFileSystem, ARecoveryFileNoPlaceTakesNamesEveryPlaceTried) {
  SKIP_UNLESS_ROOT();
  ScratchDir dir;
  TestUser user;
  ASSERT_EQ(0, chmod(dir.path().c_str(), 0755));
  const std::string folder = dir.file("folder");
  ASSERT_EQ(0, mkdir(folder.c_str(), 0755));
  write_file(folder + "/list.csv", OLD_BYTES);
  ASSERT_EQ(0, chmod((folder + "/list.csv").c_str(), 0644));
  const std::string home = dir.file("home");
  write_file(home, "");
  int pid = 0;
  RunOptions options;
  options.working_dir = folder;
  options.prefix = user.prefix(home);
  options.started = [&pid](int started) { pid = started; };
  const RunResult result =
      run_piped_in_steps({"list.csv"},
                         {{MENU_PROMPT, "2\n"},
                          {"1 . 会員番号 : \n", "1002\n\x04\n"},
                          {"2 . 氏名 : \n", "x\n\x04\n"},
                          {"3 . メール : \n", "y\n\x04\n"},
                          {ADD_QUESTION, "", [&pid] { kill(pid, SIGTERM); }}},
                         options);
  EXPECT_BYTES("", result.problem);
  EXPECT_EQ(128 + SIGTERM, result.exit_status);
  EXPECT_TRUE(result.out.ends_with(
      red("保存していない変更を残せませんでした: " + folder +
          ": アクセスが許可されていません（Permission denied）、" + home +
          "/.cache/tabrin: パスの途中にフォルダではないものがあります（Not a "
          "directory）。")))
      << printable(result.out);
  EXPECT_BYTES(OLD_BYTES, read_file(folder + "/list.csv"));
  EXPECT_EQ(std::vector<std::string>{"list.csv"}, entries_of(folder));
}

// A file bind-mounted in place, which no rename may replace: it is
// overwritten, through the mount.
TEST(SaveOnTheRealFileSystem, BindMountedFile) {
  SKIP_UNLESS_ROOT();
  ScratchDir dir;
  ASSERT_EQ(0, mkdir(dir.file("elsewhere").c_str(), 0755));
  const std::string real = dir.file("elsewhere/real.csv");
  write_file(real, OLD_BYTES);
  write_file(dir.file("list.csv"), "");
  Mount bind(real, dir.file("list.csv"), nullptr, MS_BIND, "");
  const RunResult result = run_in(dir.path(), {"list.csv"}, "3\n");
  expect_clean(result);
  EXPECT_BYTES(main_menu(TITLES) + AFTER_ANSWER + SAVED_AND_ENDED, result.out);
  EXPECT_BYTES(NEW_BYTES, read_file(real));
  EXPECT_EQ((std::vector<std::string>{"elsewhere", "list.csv"}), dir.entries());
  EXPECT_EQ(std::vector<std::string>{"real.csv"},
            entries_of(dir.file("elsewhere")));
}

// In a sticky folder, the owner of list.csv puts a link to the editor's
// own ~/.bashrc in its place while the editor has it loaded. The save never
// follows it: as the editor, who may not replace the link, it fails and
// says why; as root, the link itself is replaced. ~/.bashrc is untouched.
TEST(SaveOnTheRealFileSystem, LinkPutInTheFilesPlaceAfterTheLoad) {
  SKIP_UNLESS_ROOT();
  for (const bool as_root : {false, true}) {
    SCOPED_TRACE(as_root ? "as root" : "as the editor");
    ScratchDir dir;
    TestUser owner;
    TestUser editor;
    ASSERT_EQ(0, chmod(dir.path().c_str(), 0755));
    const std::string home = dir.file("home");
    make_folder(home, editor, 0700);
    const std::string bashrc = home + "/.bashrc";
    write_file(bashrc, "alias ll='ls -l'\n");
    own(bashrc, editor, 0644);
    const std::string folder = dir.file("tmp");
    ASSERT_EQ(0, mkdir(folder.c_str(), 0777));
    ASSERT_EQ(0, chmod(folder.c_str(), 01777));
    const std::string path = folder + "/list.csv";
    write_file(path, OLD_BYTES);
    own(path, owner, 0666);
    const auto put_link = [&] {
      ASSERT_EQ(0, unlink(path.c_str()));
      ASSERT_EQ(0, symlink(bashrc.c_str(), path.c_str()));
      ASSERT_EQ(0, lchown(path.c_str(), owner.uid(), owner.gid()));
    };
    RunOptions options;
    options.working_dir = folder;
    if (!as_root) {
      options.prefix = editor.prefix(home);
    }
    std::vector<PtyStep> steps = {{MENU_PROMPT, "3\n", put_link}};
    if (!as_root) {
      steps.push_back({MENU_PROMPT, "4\n"});
    }
    const RunResult result = run_in_pty({"list.csv"}, steps, options);
    if (result.no_pty) {
      GTEST_SKIP() << "no pseudo-terminal: " << result.problem;
    }
    EXPECT_BYTES("", result.problem);
    EXPECT_EQ(0, result.exit_status);
    EXPECT_BYTES("alias ll='ls -l'\n", read_file(bashrc));
    if (as_root) {
      EXPECT_BYTES(main_menu(TITLES) + AFTER_ANSWER + SAVED_AND_ENDED,
                   result.out);
      const struct stat status = status_of(path);
      EXPECT_TRUE(S_ISREG(status.st_mode));
      EXPECT_EQ(owner.uid(), status.st_uid);
      EXPECT_EQ(0666u, status.st_mode & 07777);
      EXPECT_BYTES(NEW_BYTES, read_file(path));
    } else {
      // clang-format off
      EXPECT_BYTES(main_menu(TITLES) + AFTER_ANSWER +
                       not_saved("list.csv", "読み込んだ後にシンボリックリンクに置き換えられています（Too many levels of symbolic links）") +
                       main_menu(TITLES) + AFTER_ANSWER + ENDED_WITHOUT_SAVING,
                   result.out);
      // clang-format on
      EXPECT_TRUE(S_ISLNK(status_of(path).st_mode));
    }
    EXPECT_EQ(std::vector<std::string>{"list.csv"}, entries_of(folder));
  }
}

// A link whose target is deleted while the table is loaded: the save makes
// the target again, and the link stays a link.
TEST(SaveOnTheRealFileSystem, LinkWhoseTargetIsDeletedAfterTheLoad) {
  SKIP_UNLESS_LINUX_BUILD();
  ScratchDir dir;
  ASSERT_EQ(0, mkdir(dir.file("data").c_str(), 0755));
  write_file(dir.file("data/real.csv"), OLD_BYTES);
  ASSERT_EQ(0, symlink("data/real.csv", dir.file("link.csv").c_str()));
  RunOptions options;
  options.working_dir = dir.path();
  const RunResult result = run_in_pty(
      {"link.csv"},
      {{MENU_PROMPT, "3\n",
        [&] { ASSERT_EQ(0, unlink(dir.file("data/real.csv").c_str())); }}},
      options);
  if (result.no_pty) {
    GTEST_SKIP() << "no pseudo-terminal: " << result.problem;
  }
  EXPECT_BYTES("", result.problem);
  EXPECT_BYTES(main_menu(TITLES) + AFTER_ANSWER + SAVED_AND_ENDED, result.out);
  EXPECT_TRUE(S_ISLNK(status_of(dir.file("link.csv")).st_mode));
  EXPECT_BYTES(NEW_BYTES, read_file(dir.file("data/real.csv")));
  EXPECT_EQ((std::vector<std::string>{"data", "link.csv"}), dir.entries());
}

// A name of 247 bytes: the save's temporary names are short, so it is
// saved like any other.
TEST(SaveOnTheRealFileSystem, NameOf247Bytes) {
  SKIP_UNLESS_LINUX_BUILD();
  ScratchDir dir;
  const std::string name = std::string(243, 'n') + ".csv";
  write_file(dir.file(name), OLD_BYTES);
  const RunResult result = run_in(dir.path(), {name}, "3\n");
  expect_clean(result);
  EXPECT_BYTES(main_menu(TITLES) + AFTER_ANSWER + SAVED_AND_ENDED, result.out);
  EXPECT_BYTES(NEW_BYTES, read_file(dir.file(name)));
  EXPECT_EQ(std::vector<std::string>{name}, dir.entries());
}

// Memory running out in the save after the add screen (under ulimit -v): a
// failed save with a message, the rows kept in memory, the menu again, the
// file as it was and nothing beside it. The row added is 8 MiB of quote
// characters, which the save doubles; the limits tried reach from too
// little memory for the add screen to enough for everything, and each run
// must end in order, whichever part ran out.
TEST(SaveOnTheRealFileSystem, MemoryRunsOutInTheSaveAfterTheAddScreen) {
  SKIP_UNLESS_LINUX_BUILD();
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer needs more address space than any limit";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  GTEST_SKIP() << "AddressSanitizer needs more address space than any limit";
#endif
#endif
  const std::string old_bytes = "名前\r\n山田\r\n";
  const std::string cell(8 << 20, '"');
  const std::string new_bytes = old_bytes + "\"" + cell + cell + "\"\r\n";
  const std::string input = "2\n" + cell + "\n\x04\n2\n3\n4\n";
  // clang-format off
  const std::string save_failed = red("t.csv に保存できませんでした: メモリが足りません（std::bad_alloc）。ファイルは保存前の内容のままです。");
  // clang-format on
  int failed_saves = 0;
  for (int megabytes = 24; megabytes <= 96; megabytes += 8) {
    SCOPED_TRACE(std::to_string(megabytes) + " MiB");
    ScratchDir dir;
    write_file(dir.file("t.csv"), old_bytes);
    RunOptions options;
    options.prefix = {"/bin/sh", "-c",
                      "ulimit -v " + std::to_string(megabytes * 1024) +
                          " && exec \"$0\" \"$@\""};
    options.deadline_seconds = 60;
    const RunResult result = run_in(dir.path(), {"t.csv"}, input, options);
    EXPECT_BYTES("", result.problem);
    EXPECT_TRUE(result.exit_status == 0 || result.exit_status == 1)
        << "ended by signal " << result.exit_status - 128;
    const std::string after = read_file(dir.file("t.csv"));
    EXPECT_TRUE(after == old_bytes || after == new_bytes)
        << "the file is neither old nor whole new: " << after.size()
        << " bytes";
    EXPECT_EQ(std::vector<std::string>{"t.csv"}, dir.entries());
    if (result.out.find(save_failed + main_menu({"名前"})) !=
        std::string::npos) {
      ++failed_saves;
      // As it was before the save that failed: the add screen's own save
      // may have gone through, and only the main menu's 3 then failed.
      const bool added =
          result.out.find(added_message("t.csv")) != std::string::npos;
      EXPECT_BYTES(added ? new_bytes : old_bytes, after);
      EXPECT_EQ(0, result.exit_status);
      EXPECT_TRUE(result.out.ends_with(AFTER_ANSWER + ENDED_WITHOUT_SAVING));
    }
  }
  EXPECT_GT(failed_saves, 0) << "no limit made the save run out of memory";
}

}  // namespace
}  // namespace tabrin
