// What opening, reading and saving do on every platform.
// file_system_posix_test.cpp and file_system_win32_test.cpp test what each
// platform adds.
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
  const std::unique_ptr<TableFile> file = loaded(path);
  ASSERT_NE(nullptr, file);
  std::string backup_path;
  std::string err;
  const auto fails_half_way = [](ByteSink& sink, std::string* write_err) {
    return sink.write("half", write_err) && false;
  };
  EXPECT_FALSE(file->replace_content(fails_half_way, &backup_path, &err));
  EXPECT_FALSE(err.empty());
  EXPECT_EQ("", backup_path);
  EXPECT_EQ("old", read_file(path));
  EXPECT_EQ(1u, dir.entries().size());
}

TEST(NativeFileSystem, ReadsInPiecesInOrderAndAgainFromTheStart) {
  ScratchDir dir;
  std::string content;
  for (int i = 0; content.size() < (5 << 19); ++i) {  // several pieces
    content += std::to_string(i) + ",";
  }
  write_file(dir.file("big.csv"), content);
  const std::unique_ptr<TableFile> file = open_table(dir.file("big.csv"));
  ASSERT_NE(nullptr, file);
  std::string collected;
  int pieces = 0;
  std::string err;
  ASSERT_TRUE(file->read_in_pieces(
      [&](std::string_view piece, uint64_t file_size) {
        EXPECT_EQ(content.size(), file_size);
        collected += piece;
        ++pieces;
        return true;
      },
      &err));
  EXPECT_EQ(content, collected);
  EXPECT_GT(pieces, 1);

  // Stopping early, then reading the same opened file again, from its
  // first byte, as a load that tries another encoding does.
  pieces = 0;
  ASSERT_TRUE(file->read_in_pieces(
      [&](std::string_view, uint64_t) { return ++pieces < 1; }, &err));
  EXPECT_EQ(1, pieces);
  EXPECT_EQ(content, read_all(*file));
}

TEST(NativeFileSystem, OpeningAMissingFileSaysWhyInJapanese) {
  ScratchDir dir;
  std::unique_ptr<TableFile> file;
  std::string err;
  EXPECT_FALSE(native_file_system().open_table_file(dir.file("missing.csv"),
                                                    &file, &err));
  EXPECT_EQ(nullptr, file);
  EXPECT_TRUE(err.starts_with("ファイルまたはフォルダが見つかりません（"))
      << err;
}

TEST(NativeFileSystem, SavesGoToTheFileFoundAtTheLoad) {
  ScratchDir dir;
  const std::string path = dir.file("t.csv");
  write_file(path, "old");
  const std::unique_ptr<TableFile> file = loaded(path);
  ASSERT_NE(nullptr, file);
  std::string err;
  ASSERT_TRUE(save_text(*file, "one\r\n", &err)) << err;
  EXPECT_EQ("one\r\n", read_file(path));
  // Another program replaced the file in between: it is still saved over.
  fs::remove(path);
  write_file(path, "someone else's");
  ASSERT_TRUE(save_text(*file, "two\r\n", &err)) << err;
  EXPECT_EQ("two\r\n", read_file(path));
  // And deleted it: it is made again.
  fs::remove(path);
  ASSERT_TRUE(save_text(*file, "three\r\n", &err)) << err;
  EXPECT_EQ("three\r\n", read_file(path));
  EXPECT_EQ(1u, dir.entries().size());
}

}  // namespace
}  // namespace tabrin
