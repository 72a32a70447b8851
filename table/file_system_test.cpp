#include "table/file_system.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace tabrin {
namespace {

namespace fs = std::filesystem;

// A directory of its own for each test, removed afterwards.
class ScratchDir {
 public:
  ScratchDir() {
    std::random_device random;
    path_ = fs::temp_directory_path() /
            ("tabrin-fs-test-" + std::to_string(random()));
    fs::create_directories(path_);
  }
  ~ScratchDir() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  std::string file(const std::string& name) const {
    return (path_ / name).string();
  }
  size_t entries() const {
    return static_cast<size_t>(std::distance(fs::directory_iterator(path_),
                                             fs::directory_iterator()));
  }

 private:
  fs::path path_;
};

void write_file(const std::string& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

std::string content_of(const std::string& path) {
  std::string content;
  std::string err;
  EXPECT_TRUE(native_file_system().read_whole_file(path, &content, &err)) << err;
  return content;
}

auto writes(std::string text) {
  return [text](ByteSink& sink) { return sink.write(text); };
}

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

TEST(NativeFileSystem, ReadsWholeFilesAndReportsWhy) {
  ScratchDir dir;
  const std::string big(3 << 20, 'x');  // more than one read
  write_file(dir.file("big.csv"), big + "end");
  EXPECT_EQ(big + "end", content_of(dir.file("big.csv")));
  write_file(dir.file("empty.csv"), "");
  EXPECT_EQ("", content_of(dir.file("empty.csv")));
  std::string content;
  std::string err;
  EXPECT_FALSE(native_file_system().read_whole_file(dir.file("missing.csv"),
                                                    &content, &err));
  EXPECT_EQ("No such file or directory", err);
}

TEST(NativeFileSystem, ReplaceKeepsPermissionBitsAndLeavesNoTemporary) {
  ScratchDir dir;
  const std::string path = dir.file("t.csv");
  write_file(path, "old");
  fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write |
                            fs::perms::group_read);
  std::string err;
  ASSERT_TRUE(native_file_system().replace_file_content(path, writes("new\r\n"),
                                                        &err))
      << err;
  EXPECT_EQ("new\r\n", content_of(path));
  EXPECT_EQ(fs::perms::owner_read | fs::perms::owner_write |
                fs::perms::group_read,
            fs::status(path).permissions() & fs::perms::mask);
  EXPECT_EQ(1u, dir.entries());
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
  EXPECT_EQ("new", content_of(dir.file("real.csv")));
}

TEST(NativeFileSystem, FailedWriteKeepsTheOldFile) {
  ScratchDir dir;
  const std::string path = dir.file("t.csv");
  write_file(path, "old");
  std::string err;
  const auto fails_half_way = [](ByteSink& sink) {
    return sink.write("half") && false;
  };
  EXPECT_FALSE(
      native_file_system().replace_file_content(path, fails_half_way, &err));
  EXPECT_FALSE(err.empty());
  EXPECT_EQ("old", content_of(path));
  EXPECT_EQ(1u, dir.entries());
}

TEST(NativeFileSystem, MissingDirectoryIsAFailureWithItsReason) {
  ScratchDir dir;
  std::string err;
  EXPECT_FALSE(native_file_system().replace_file_content(
      dir.file("gone/t.csv"), writes("x"), &err));
  EXPECT_EQ("No such file or directory", err);
}

}  // namespace
}  // namespace tabrin
