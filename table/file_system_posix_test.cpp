// The file system on Linux and other POSIX systems: permission bits,
// symbolic links, hard links, extended attributes, long names, pipes, and
// signals during a save.
#include <signal.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "table/file_system.h"
#include "tests/support/scratch_files.h"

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
    std::string err;
    EXPECT_FALSE(native_file_system().open_table_file(path, &file, &err));
    EXPECT_EQ("通常のファイルではありません", err);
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
          [&](ByteSink& sink, std::string* write_err) {
            return sink.write("first half,", write_err) &&
                   raise(signal_number) == 0 &&
                   sink.write("second half\r\n", write_err);
          },
          OverChange::kNever);
      _exit(0);  // not reached: the signal ends the program
    };
    EXPECT_EXIT(save_interrupted(), testing::KilledBySignal(signal_number), "");
    EXPECT_EQ("first half,second half\r\n", read_file(path));
    EXPECT_EQ(1u, dir.entries().size());
  }
}

}  // namespace
}  // namespace tabrin
