// The file system on Windows: wide paths, folders and devices, the
// read-only attribute, and saves that keep the file's attributes.
#include <windows.h>

#include <string>

#include <gtest/gtest.h>

#include "table/file_system.h"
#include "tests/support/scratch_files.h"

namespace tabrin {
namespace {

// Builds the path from a u8string so the bytes are read as UTF-8 rather than in the ANSI code
// page; the Win32 calls below need this wide form of the same name.
std::wstring wide(const std::string& utf8) {
  return fs::path(std::u8string(utf8.begin(), utf8.end())).wstring();
}

// A reason as the Linux strerror gives it: text, without a final period or
// line end.
void expect_reason(const std::string& err) {
  // find_last_of searches the whole string from npos, so this passes only when no period, CR or LF
  // appears anywhere in err, not just at its end.
  EXPECT_FALSE(err.empty());
  EXPECT_EQ(std::string::npos, err.find_last_of(".\r\n", std::string::npos))
      << err;
}

TEST(WindowsFileSystem, RegularFilesOnly) {
  ScratchDir dir;
  write_file(dir.file("a.csv"), "x");
  fs::create_directory(dir.file("folder"));
  FileSystem& files = native_file_system();
  EXPECT_TRUE(files.is_regular_file(dir.file("a.csv")));
  EXPECT_FALSE(files.is_regular_file(dir.file("folder")));
  // A folder named with a trailing separator, in either slash form, must still not count as a
  // regular file.
  EXPECT_FALSE(files.is_regular_file(dir.file("folder") + "\\"));
  EXPECT_FALSE(files.is_regular_file(dir.file("folder") + "/"));
  EXPECT_FALSE(files.is_regular_file(dir.file("missing.csv")));
  // Device names like NUL and CON open in any directory, yet they are not regular files.
  EXPECT_FALSE(files.is_regular_file("NUL"));
  EXPECT_FALSE(files.is_regular_file("CON"));
}

TEST(WindowsFileSystem, JapaneseNamesAreWidePaths) {
  ScratchDir dir;
  const std::string path = dir.file("会員名簿.csv");
  std::string err;
  ASSERT_TRUE(native_file_system().replace_file_content(
      path, writes("氏名\r\n山田\r\n"), &err))
      << err;
  // Checking through the wide path shows the file was created under its real Japanese name, not
  // under a code-page rendering of it.
  EXPECT_TRUE(fs::is_regular_file(fs::path(wide(path))));
  EXPECT_TRUE(native_file_system().is_regular_file(path));
  EXPECT_EQ("氏名\r\n山田\r\n", read_file(path));
  // A single entry means nothing was written under a second, mangled name.
  EXPECT_EQ(1u, dir.entries().size());
}

TEST(WindowsFileSystem, ReadsWholeFilesAsBytes) {
  ScratchDir dir;
  // 3 << 20 is 3,145,728 bytes, so the content arrives in several pieces.
  const std::string big(3 << 20, 'x');  // more than one read
  // Ctrl+Z (\x1a) and the lone CR before CR LF would be altered or cut off by text mode; they must
  // come back byte for byte.
  write_file(dir.file("big.csv"), big + "\r\n\x1a\r\r\nend");
  EXPECT_EQ(big + "\r\n\x1a\r\r\nend",
            read_through(native_file_system(), dir.file("big.csv")));
  write_file(dir.file("empty.csv"), "");
  EXPECT_EQ("", read_through(native_file_system(), dir.file("empty.csv")));
  std::string err;
  // The callback accepts every piece, so the failure can only come from opening the missing file.
  EXPECT_FALSE(native_file_system().read_file_in_pieces(
      dir.file("missing.csv"), [](std::string_view, uint64_t) { return true; },
      &err));
  expect_reason(err);
}

TEST(WindowsFileSystem, ReplaceWritesBytesAndLeavesNoTemporary) {
  ScratchDir dir;
  const std::string path = dir.file("t.csv");
  write_file(path, "old");
  std::string err;
  // LF and CR LF inside a cell stay as they are: no text mode.
  ASSERT_TRUE(native_file_system().replace_file_content(
      path, writes("a,\"1\n2\r\n3\"\r\n"), &err))
      << err;
  EXPECT_EQ("a,\"1\n2\r\n3\"\r\n", read_file(path));
  // One entry means the save left no temporary file beside t.csv.
  EXPECT_EQ(1u, dir.entries().size());
  // A file that is not there yet is made.
  ASSERT_TRUE(native_file_system().replace_file_content(dir.file("new.csv"),
                                                        writes("n"), &err))
      << err;
  EXPECT_EQ("n", read_file(dir.file("new.csv")));
  EXPECT_EQ(2u, dir.entries().size());
}

TEST(WindowsFileSystem, ReplaceKeepsTheFilesAttributes) {
  ScratchDir dir;
  const std::string path = dir.file("t.csv");
  write_file(path, "old");
  const std::wstring wide_path = wide(path);
  ASSERT_TRUE(SetFileAttributesW(wide_path.c_str(), FILE_ATTRIBUTE_HIDDEN));
  std::string err;
  ASSERT_TRUE(
      native_file_system().replace_file_content(path, writes("new"), &err))
      << err;
  EXPECT_EQ("new", read_file(path));
  // The hidden bit must survive the replacement, which a save that makes a new file in place of
  // the old one would lose.
  EXPECT_NE(0u, GetFileAttributesW(wide_path.c_str()) & FILE_ATTRIBUTE_HIDDEN);
  SetFileAttributesW(wide_path.c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST(WindowsFileSystem, ReadOnlyFileIsNotReplaced) {
  ScratchDir dir;
  const std::string path = dir.file("t.csv");
  write_file(path, "old");
  const std::wstring wide_path = wide(path);
  ASSERT_TRUE(SetFileAttributesW(wide_path.c_str(), FILE_ATTRIBUTE_READONLY));
  std::string err;
  EXPECT_FALSE(
      native_file_system().replace_file_content(path, writes("new"), &err));
  expect_reason(err);
  EXPECT_EQ("old", read_file(path));
  // The refused save must also leave no temporary file behind.
  EXPECT_EQ(1u, dir.entries().size());
  SetFileAttributesW(wide_path.c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST(WindowsFileSystem, MissingDirectoryIsAFailureWithItsReason) {
  ScratchDir dir;
  std::string err;
  EXPECT_FALSE(native_file_system().replace_file_content(dir.file("gone/t.csv"),
                                                         writes("x"), &err));
  expect_reason(err);
  // Nothing may be created, not even the missing folder.
  EXPECT_EQ(0u, dir.entries().size());
}

}  // namespace
}  // namespace tabrin
