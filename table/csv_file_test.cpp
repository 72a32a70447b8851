#include "table/csv_file.h"

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/fake_file_system.h"

namespace tabrin {
namespace {

// Loads the file `path` of the fake as the program does: opened once,
// read, closed.
ReadResult load(FakeFileSystem& fs, const std::string& path) {
  std::unique_ptr<TableFile> file;
  std::string err;
  EXPECT_TRUE(fs.open_table_file(path, &file, &err)) << err;
  ReadResult result = load_table(*file);
  file->close();
  return result;
}

TEST(LoadTable, TriesUtf8ThenShiftJisThenCodePage932) {
  const struct {
    const char* name;
    std::string bytes;
    ReadStatus status;
    Row header;
    int reads;
  } cases[] = {
      {"UTF-8 even when it also reads as Shift_JIS", "\xC2\xB1\r\n",
       ReadStatus::kOk, Row{"±"}, 1},
      {"UTF-8 keeps the byte-order mark",
       "\xEF\xBB\xBF"
       "a,b",
       ReadStatus::kOk,
       Row{"\xEF\xBB\xBF"
           "a",
           "b"},
       1},
      {"Shift_JIS: kanji, half-width katakana, backslash, wave dash",
       "\x8A\xBF\x8E\x9A,\xB6\xC0,\\,\x81\x60", ReadStatus::kOk,
       Row{"漢字", "ｶﾀ", "\\", "\u301C"}, 2},
      {"code page 932: NEC, IBM and user-defined codes",
       "\x87\x40,\xFB\xFC,\xF0\x40,\x81\x60", ReadStatus::kOk,
       Row{"①", "髙", "\uE000", "\uFF5E"}, 3},
      {"none of them", "ab,\xFD", ReadStatus::kNotThisEncoding, Row{}, 3},
      {"empty file", "", ReadStatus::kNoTitleRow, Row{}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeFileSystem fs;
    fs.files["t.csv"] = c.bytes;
    const ReadResult result = load(fs, "t.csv");
    EXPECT_EQ(c.status, result.status);
    EXPECT_EQ(c.header, result.table.header);
    EXPECT_EQ(c.reads, fs.reads);
  }
}

TEST(LoadTable, ReportsTheFirstByteCodePage932CannotRead) {
  FakeFileSystem fs;
  fs.files["t.csv"] = "ab\x87\x40\xA0";  // 0x8740 is ① in code page 932
  const ReadResult result = load(fs, "t.csv");
  EXPECT_EQ(ReadStatus::kNotThisEncoding, result.status);
  EXPECT_EQ(4u, result.bad_byte_offset);
}

TEST(LoadTable, Utf8CheckedInPiecesGivesTheSameResult) {
  const struct {
    const char* name;
    std::string bytes;
    ReadStatus status;
    size_t bad_byte_offset;
  } cases[] = {
      {"two-, three- and four-byte characters", "±,漢字\r\n𠮷,x\r\n",
       ReadStatus::kOk, 0},
      {"a sequence cut by the end", "漢字,\xE5\xAD",
       ReadStatus::kNotThisEncoding, 7},
      {"a stray continuation byte",
       "ab\x80"
       "cd",
       ReadStatus::kNotThisEncoding, 2},
      {"an overlong form", "漢\xC0\x80", ReadStatus::kNotThisEncoding, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeFileSystem whole;
    whole.files["t.csv"] = c.bytes;
    std::unique_ptr<TableFile> whole_file;
    std::string err;
    ASSERT_TRUE(whole.open_table_file("t.csv", &whole_file, &err));
    const ReadResult expected = read_csv(*whole_file);
    EXPECT_EQ(c.status, expected.status);
    EXPECT_EQ(c.bad_byte_offset, expected.bad_byte_offset);
    for (size_t piece_bytes : {1, 2, 3, 4, 5}) {
      SCOPED_TRACE(piece_bytes);
      FakeFileSystem fs;
      fs.piece_bytes = piece_bytes;
      fs.files["t.csv"] = c.bytes;
      std::unique_ptr<TableFile> file;
      ASSERT_TRUE(fs.open_table_file("t.csv", &file, &err));
      const ReadResult result = read_csv(*file);
      EXPECT_EQ(expected.status, result.status);
      EXPECT_EQ(expected.bad_byte_offset, result.bad_byte_offset);
      EXPECT_EQ(expected.table.header, result.table.header);
      EXPECT_EQ(expected.table.data, result.table.data);
    }
  }
}

TEST(LoadTable, ShiftJisReadInPiecesGivesTheSameTable) {
  // 漢字,ｶﾀ / ①,髙 (code page 932) / a lead byte cut off at the end.
  const std::string shift_jis = "\x8A\xBF\x8E\x9A,\xB6\xC0\r\n\\,\x81\x60\r\n";
  const std::string cp932 = "\x87\x40,\xFB\xFC\r\n";
  for (size_t piece_bytes : {1, 2, 3, 5}) {
    SCOPED_TRACE(piece_bytes);
    FakeFileSystem fs;
    fs.piece_bytes = piece_bytes;
    fs.files["s.csv"] = shift_jis;
    fs.files["c.csv"] = cp932;
    fs.files["bad.csv"] = "ab\x87\x40\xA0";
    fs.files["cut.csv"] = "a,\x8A";
    const ReadResult s = load(fs, "s.csv");
    EXPECT_EQ((Row{"漢字", "ｶﾀ"}), s.table.header);
    EXPECT_EQ((RowList{Row{"\\", "\u301C"}}), s.table.data);
    EXPECT_EQ((Row{"①", "髙"}), load(fs, "c.csv").table.header);
    EXPECT_EQ(4u, load(fs, "bad.csv").bad_byte_offset);
    EXPECT_EQ(2u, load(fs, "cut.csv").bad_byte_offset);
  }
}

// A read that fails, at once or part-way, is no reason to try another
// encoding: the load stops with the reason.
TEST(LoadTable, ReadFailureStopsAtOnce) {
  const struct {
    const char* name;
    bool fail_reads;
    size_t fail_read_after;
    std::string error;
  } cases[] = {
      {"at once", true, SIZE_MAX, PERMISSION_DENIED},
      {"part-way", false, 3, IO_ERROR},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeFileSystem fs;
    fs.files["t.csv"] = "a,b\r\n";
    fs.piece_bytes = 2;
    fs.fail_reads = c.fail_reads;
    fs.fail_read_after = c.fail_read_after;
    const ReadResult result = load(fs, "t.csv");
    EXPECT_EQ(ReadStatus::kReadFailed, result.status);
    EXPECT_EQ(c.error, result.error);
    EXPECT_EQ(1, fs.reads);
    EXPECT_EQ(0, fs.open_files);
  }
}

TEST(WriteCsv, WritesUtf8WithCrLfAndReadsBackTheSame) {
  FakeFileSystem fs;
  fs.files["t.csv"] = "\x96\xBC\x91\x4F,\x94\xF5\x8D\x6C\n\xB1,\"a\r\nb\"\n";
  ReadResult loaded = load(fs, "t.csv");
  ASSERT_EQ(ReadStatus::kOk, loaded.status);
  std::unique_ptr<TableFile> file;
  std::string err;
  ASSERT_TRUE(fs.open_table_file("t.csv", &file, &err));
  std::string backup_path;
  ASSERT_TRUE(write_csv(*file, loaded.table.header, loaded.table.data,
                        &backup_path, &err));
  EXPECT_EQ("名前,備考\r\nｱ,\"a\r\nb\"\r\n", fs.files["t.csv"]);
  const ReadResult again = load(fs, "t.csv");
  EXPECT_EQ(loaded.table.header, again.table.header);
  EXPECT_EQ(loaded.table.data, again.table.data);
}

}  // namespace
}  // namespace tabrin
