// What reading and saving do on every platform. file_system_posix_test.cpp and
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
  const auto fails_half_way = [](ByteSink& sink, std::string* write_err) {
    if (sink.write("half", write_err)) {
      *write_err = "stopped half way";
    }
    return false;
  };
  EXPECT_FALSE(
      native_file_system().replace_file_content(path, fails_half_way, &err));
  EXPECT_EQ("stopped half way", err);
  EXPECT_EQ("old", read_file(path));
  EXPECT_EQ(1u, dir.entries().size());
}

TEST(NativeFileSystem, ReadsFilesInPiecesInOrder) {
  ScratchDir dir;
  std::string content;
  for (int i = 0; content.size() < (5 << 19); ++i) {  // several pieces
    content += std::to_string(i) + ",";
  }
  write_file(dir.file("big.csv"), content);
  std::string collected;
  int pieces = 0;
  std::string err;
  ASSERT_TRUE(native_file_system().read_file_in_pieces(
      dir.file("big.csv"),
      [&](std::string_view piece, uint64_t file_size) {
        EXPECT_EQ(content.size(), file_size);
        collected += piece;
        ++pieces;
        return true;
      },
      &err));
  EXPECT_EQ(content, collected);
  EXPECT_GT(pieces, 1);

  // Stopping early, and a file that is not there.
  pieces = 0;
  ASSERT_TRUE(native_file_system().read_file_in_pieces(
      dir.file("big.csv"),
      [&](std::string_view, uint64_t) { return ++pieces < 1; }, &err));
  EXPECT_EQ(1, pieces);
  EXPECT_FALSE(native_file_system().read_file_in_pieces(
      dir.file("missing.csv"), [](std::string_view, uint64_t) { return true; },
      &err));
  EXPECT_FALSE(err.empty());
}

}  // namespace
}  // namespace tabrin
