// The file system on Linux and other POSIX systems: permission bits,
// symbolic links, devices and the reasons strerror gives.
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

TEST(NativeFileSystem, ReadsFilesAndReportsWhy) {
  ScratchDir dir;
  const std::string big(3 << 20, 'x');  // more than one read
  write_file(dir.file("big.csv"), big + "end");
  EXPECT_EQ(big + "end",
            read_through(native_file_system(), dir.file("big.csv")));
  write_file(dir.file("empty.csv"), "");
  EXPECT_EQ("", read_through(native_file_system(), dir.file("empty.csv")));
  std::string err;
  EXPECT_FALSE(native_file_system().read_file_in_pieces(
      dir.file("missing.csv"), [](std::string_view, uint64_t) { return true; },
      &err));
  EXPECT_EQ("No such file or directory", err);
}

TEST(NativeFileSystem, ReplaceKeepsPermissionBitsAndLeavesNoTemporary) {
  ScratchDir dir;
  const std::string path = dir.file("t.csv");
  write_file(path, "old");
  fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write |
                            fs::perms::group_read);
  std::string err;
  ASSERT_TRUE(
      native_file_system().replace_file_content(path, writes("new\r\n"), &err))
      << err;
  EXPECT_EQ("new\r\n", read_file(path));
  EXPECT_EQ(
      fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read,
      fs::status(path).permissions() & fs::perms::mask);
  EXPECT_EQ(1u, dir.entries().size());
}

TEST(NativeFileSystem, ReplaceThroughASymbolicLinkReplacesItsTarget) {
  ScratchDir dir;
  write_file(dir.file("real.csv"), "old");
  fs::create_symlink("real.csv", dir.file("link.csv"));
  std::string err;
  ASSERT_TRUE(native_file_system().replace_file_content(dir.file("link.csv"),
                                                        writes("new"), &err))
      << err;
  EXPECT_TRUE(fs::is_symlink(dir.file("link.csv")));
  EXPECT_EQ("new", read_file(dir.file("real.csv")));
}

TEST(NativeFileSystem, MissingDirectoryIsAFailureWithItsReason) {
  ScratchDir dir;
  std::string err;
  EXPECT_FALSE(native_file_system().replace_file_content(dir.file("gone/t.csv"),
                                                         writes("x"), &err));
  EXPECT_EQ("No such file or directory", err);
}

}  // namespace
}  // namespace tabrin
