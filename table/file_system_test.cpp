// What a save does on every platform. file_system_posix_test.cpp and
// file_system_win32_test.cpp test what each platform adds.
#include "table/file_system.h"

#include <string>

#include <gtest/gtest.h>

#include "tests/support/scratch_files.h"

namespace tabrin {
namespace {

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

}  // namespace
}  // namespace tabrin
