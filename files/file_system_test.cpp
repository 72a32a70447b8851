// What opening, reading and saving do on every platform.
// files/posix/file_system_test.cpp and files/win32/file_system_test.cpp test
// what each platform adds.
#include "files/file_system.h"

#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "files/side_files.h"
#include "tests/support/scratch_files.h"

namespace tabrin {
namespace {

// A writer that puts four bytes into the sink and then reports kIoError; the save must end failed
// with the old content untouched, and the single entry left in the folder shows that no side file
// stayed behind.
TEST(NativeFileSystem, FailedWriteKeepsTheOldFile) {
  ScratchDir dir;
  const std::string path = dir.file("t.csv");
  write_file(path, "old");
  const std::unique_ptr<TableFile> file = loaded(path);
  ASSERT_NE(nullptr, file);
  const auto fails_half_way = [](ByteSink& sink) {
    Status written = sink.write("half");
    // When the sink itself refused "half", its own status is passed on, as a ContentWriter must;
    // otherwise kIoError stands for a failure after the bytes went in.
    return written.ok() ? Status(FailureCause::kIoError) : written;
  };
  const SaveOutcome saved =
      file->replace_content(fails_half_way, OverChange::kWhenWarned);
  EXPECT_EQ(SaveEnd::kFailed, saved.end);
  EXPECT_EQ(Failure({FailureCause::kIoError, ""}), saved.failure);
  EXPECT_EQ(FileAfterFailure::kAsBefore, saved.file);
  EXPECT_EQ("old", read_file(path));
  EXPECT_EQ(1u, dir.entries().size());
}

TEST(NativeFileSystem, ReadsInPiecesInOrderAndAgainFromTheStart) {
  ScratchDir dir;
  std::string content;
  // Grows the text until it reaches 5 << 19 = 2,621,440 bytes, enough that read_in_pieces hands it
  // over in more than one piece, which the check on `pieces` below needs.
  for (int i = 0; content.size() < (5 << 19); ++i) {  // several pieces
    content += std::to_string(i) + ",";
  }
  write_file(dir.file("big.csv"), content);
  const std::unique_ptr<TableFile> file = open_table(dir.file("big.csv"));
  ASSERT_NE(nullptr, file);
  std::string collected;
  int pieces = 0;
  ASSERT_TRUE(
      file->read_in_pieces([&](std::string_view piece, uint64_t file_size) {
            // Every piece carries the size the file had when it was opened, the same for the whole
            // read.
            EXPECT_EQ(content.size(), file_size);
            collected += piece;
            ++pieces;
            return true;
          })
          .ok());
  EXPECT_EQ(content, collected);
  EXPECT_GT(pieces, 1);

  // Stopping early, then reading the same opened file again, from its
  // first byte, as a load that tries another encoding does.
  pieces = 0;
  // The taker returns false after its first piece (++pieces gives 1, and 1 < 1 is false), so the
  // read stops at once yet still succeeds; read_all must then get everything from the first byte
  // again.
  ASSERT_TRUE(file->read_in_pieces(
                      [&](std::string_view, uint64_t) { return ++pieces < 1; })
                  .ok());
  EXPECT_EQ(1, pieces);
  EXPECT_EQ(content, read_all(*file));
}

// A missing path must fail with kNotFound, keep the system's own text for the message and leave
// the output pointer null.
TEST(NativeFileSystem, OpeningAMissingFileSaysWhy) {
  ScratchDir dir;
  std::unique_ptr<TableFile> file;
  const Status opened =
      native_file_system().open_table_file(dir.file("missing.csv"), &file);
  EXPECT_EQ(nullptr, file);
  ASSERT_FALSE(opened.ok());
  EXPECT_EQ(FailureCause::kNotFound, opened.failure().cause);
  EXPECT_FALSE(opened.failure().system_text.empty());
}

TEST(NativeFileSystem, SavesGoToTheFileFoundAtTheLoad) {
  ScratchDir dir;
  const std::string path = dir.file("t.csv");
  write_file(path, "old");
  const std::unique_ptr<TableFile> file = loaded(path);
  ASSERT_NE(nullptr, file);
  std::string err;
  // The first save finds the file as it was loaded, so it writes in place of "old".
  ASSERT_TRUE(save_text(*file, "one\r\n", &err)) << err;
  EXPECT_EQ("one\r\n", read_file(path));
  // Another program replaced the file in between: the save writes nothing
  // over it, until asked again.
  fs::remove(path);
  // Removing the file and writing it again gives the path a new file with other bytes, so the next
  // save must refuse and leave it as it is.
  write_file(path, "someone else's");
  EXPECT_FALSE(save_text(*file, "two\r\n", &err));
  EXPECT_EQ("changed by another program", err);
  EXPECT_EQ("someone else's", read_file(path));
  // The same call made again writes over the change it refused just before.
  ASSERT_TRUE(save_text(*file, "two\r\n", &err)) << err;
  EXPECT_EQ("two\r\n", read_file(path));
  // And deleted it: it is made again.
  fs::remove(path);
  ASSERT_TRUE(save_text(*file, "three\r\n", &err)) << err;
  EXPECT_EQ("three\r\n", read_file(path));
  // Only t.csv remains: none of the three saves left a backup or any other file beside it.
  EXPECT_EQ(1u, dir.entries().size());
}

// What another program may do to the file while it is loaded, and whether
// a save then writes over it unasked. Only a change of the bytes stops it.
TEST(NativeFileSystem, OnlyAnotherProgramsChangeOfTheBytesStopsASave) {
  // Multibyte UTF-8 text with CRLF line ends; each case alters it in one way after the load, and
  // `stops` says whether the next save must refuse.
  const std::string old_bytes = "名前\r\n山田\r\n";
  const struct {
    const char* name;
    std::function<void(const std::string& path, const ScratchDir& dir)> act;
    bool stops;
  } cases[] = {
      {"a row added in place",
       [&](const std::string& path, const ScratchDir&) {
         std::ofstream(native_path(path), std::ios::binary | std::ios::app)
             << "佐藤\r\n";
       },
       true},
      {"the same size, other bytes, in place",
       [&](const std::string& path, const ScratchDir&) {
         // Keeps the size, so only the times and the hash can tell this file from the loaded one.
         write_file(path, "名前\r\n川田\r\n");
       },
       true},
      {"replaced by a rename",
       [&](const std::string& path, const ScratchDir& dir) {
         write_file(dir.file("new.tmp"), old_bytes + "佐藤\r\n");
         fs::rename(native_path(dir.file("new.tmp")), native_path(path));
       },
       true},
      {"replaced by a rename with the same bytes",
       [&](const std::string& path, const ScratchDir& dir) {
         // The rename brings a new file with the old bytes; its stamp differs, and the equal hash
         // lets the save go ahead.
         write_file(dir.file("new.tmp"), old_bytes);
         fs::rename(native_path(dir.file("new.tmp")), native_path(path));
       },
       false},
      {"only touched",
       [&](const std::string& path, const ScratchDir&) {
         // Moves only the modification time 5 s ahead; the stamp no longer matches, and the
         // unchanged bytes let the save through.
         fs::last_write_time(
             native_path(path),
             fs::last_write_time(native_path(path)) + std::chrono::seconds(5));
       },
       false},
      {"deleted",
       [&](const std::string& path, const ScratchDir&) {
         // With the file gone the save makes it again, as in the test above.
         fs::remove(native_path(path));
       },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    const std::string path = dir.file("t.csv");
    write_file(path, old_bytes);
    const std::unique_ptr<TableFile> file = loaded(path);
    ASSERT_NE(nullptr, file);
    c.act(path, dir);
    // Keeps what the other program left, so that a refused save can be shown to have written
    // nothing; a deleted file counts as empty.
    const std::string before_save =
        fs::exists(native_path(path)) ? read_file(path) : "";
    std::string err;
    EXPECT_EQ(!c.stops, save_text(*file, "new\r\n", &err)) << err;
    if (c.stops) {
      EXPECT_EQ(before_save, read_file(path));
      // Asked again, it writes over the change.
      ASSERT_TRUE(save_text(*file, "new\r\n", &err)) << err;
    }
    EXPECT_EQ("new\r\n", read_file(path));
    // One entry: no backup or temporary file of the save stayed beside the table.
    EXPECT_EQ(1u, dir.entries().size());
  }
}

// A recovery file is whole under its name beside the table; a second one
// never replaces the first; the table is untouched.
TEST(NativeFileSystem, RecoveryFilesBesideTheTable) {
  ScratchDir dir;
  const std::string path = dir.file("会員名簿.csv");
  write_file(path, "old");
  const std::unique_ptr<TableFile> file = loaded(path);
  ASSERT_NE(nullptr, file);
  std::vector<std::string> written;
  // Writes two recovery files in turn from the same loaded table, each with its own text.
  for (const std::string text : {"one\r\n", "two\r\n"}) {
    std::string recovery_path;
    const Status kept =
        file->write_recovery(writes(text), &recovery_path, nullptr);
    ASSERT_TRUE(kept.ok()) << kept;
    const fs::path recovery = native_path(recovery_path);
    // fs::equivalent compares the two folders as files, so a different spelling of the same folder
    // still passes.
    EXPECT_TRUE(fs::equivalent(native_path(dir.path()), recovery.parent_path()))
        << recovery_path;
    // The name, parsed against the table's stem, must read as a recovery file.
    EXPECT_EQ(SideFileKind::kRecovery,
              side_file_kind(utf8_path(recovery.filename()),
                             side_file_stem("会員名簿.csv")))
        << recovery_path;
    EXPECT_EQ(text, read_file(recovery_path));
    written.push_back(recovery_path);
  }
  EXPECT_NE(written[0], written[1]);
  EXPECT_EQ("old", read_file(path));
  // The table and two recovery files: the second did not replace the first, and nothing else was
  // left.
  EXPECT_EQ(3u, dir.entries().size());
}

}  // namespace
}  // namespace tabrin
