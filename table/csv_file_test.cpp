#include "table/csv_file.h"

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/fake_file_system.h"

namespace tabrin {
namespace {

// Opens the file `path` of the fake once, as the program does.
std::unique_ptr<TableFile> open(FakeFileSystem& fs, const std::string& path) {
  std::unique_ptr<TableFile> file;
  std::string err;
  EXPECT_TRUE(fs.open_table_file(path, &file, &err)) << err;
  return file;
}

// Loads the file `path` of the fake as the program does: opened once,
// read, closed.
bool load(FakeFileSystem& fs, const std::string& path, Table* table,
          std::string* err) {
  std::unique_ptr<TableFile> file = open(fs, path);
  const bool loaded = load_table(*file, path, table, err);
  file->close();
  return loaded;
}

TEST(LoadTable, TriesUtf8ThenShiftJisThenCodePage932) {
  const struct {
    const char* name;
    std::string bytes;
    Row header;
    int reads;
    std::string err;  // empty: the file loads
  } cases[] = {
      {"UTF-8 even when it also reads as Shift_JIS", "\xC2\xB1\r\n", Row{"±"},
       1, ""},
      {"UTF-8 keeps the byte-order mark",
       "\xEF\xBB\xBF"
       "a,b",
       Row{"\xEF\xBB\xBF"
           "a",
           "b"},
       1, ""},
      {"Shift_JIS: kanji, half-width katakana, backslash, wave dash",
       "\x8A\xBF\x8E\x9A,\xB6\xC0,\\,\x81\x60",
       Row{"漢字", "ｶﾀ", "\\", "\u301C"}, 2, ""},
      {"code page 932: NEC, IBM and user-defined codes",
       "\x87\x40,\xFB\xFC,\xF0\x40,\x81\x60",
       Row{"①", "髙", "\uE000", "\uFF5E"}, 3, ""},
      {"none of them: the first byte code page 932 cannot read",
       "ab\x87\x40\xA0", Row{}, 3,
       "t.csv は UTF-8 としても Shift_JIS としても読み込めません。"
       "読めない最初のバイトの位置: 4 バイト目（0 から数えます）"},
      {"empty file", "", Row{}, 1,
       "t.csv には表題行がありません。1行目に各項目のタイトルをカンマ（\",\"）"
       "で区切って書いてください。"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeFileSystem fs;
    fs.files["t.csv"] = c.bytes;
    Table table;
    std::string err;
    EXPECT_EQ(c.err.empty(), load(fs, "t.csv", &table, &err));
    EXPECT_EQ(c.err, err);
    EXPECT_EQ(c.header, table.header);
    EXPECT_EQ(c.reads, fs.reads);
  }
}

TEST(LoadTable, Utf8CheckedInPiecesGivesTheSameResult) {
  const struct {
    const char* name;
    std::string bytes;
    bool is_decoded;
    size_t bad_byte_pos;
  } cases[] = {
      {"two-, three- and four-byte characters", "±,漢字\r\n𠮷,x\r\n", true, 0},
      {"a sequence cut by the end", "漢字,\xE5\xAD", false, 7},
      {"a stray continuation byte",
       "ab\x80"
       "cd",
       false, 2},
      {"an overlong form", "漢\xC0\x80", false, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeFileSystem whole;
    whole.files["t.csv"] = c.bytes;
    DecodedTable expected;
    std::string err;
    ASSERT_TRUE(read_csv(*open(whole, "t.csv"), "t.csv", &expected, &err))
        << err;
    EXPECT_EQ(c.is_decoded, expected.is_decoded);
    EXPECT_EQ(c.bad_byte_pos, expected.bad_byte_pos);
    for (size_t piece_bytes : {1, 2, 3, 4, 5}) {
      SCOPED_TRACE(piece_bytes);
      FakeFileSystem fs;
      fs.piece_bytes = piece_bytes;
      fs.files["t.csv"] = c.bytes;
      DecodedTable read;
      ASSERT_TRUE(read_csv(*open(fs, "t.csv"), "t.csv", &read, &err)) << err;
      EXPECT_EQ(expected.is_decoded, read.is_decoded);
      EXPECT_EQ(expected.bad_byte_pos, read.bad_byte_pos);
      EXPECT_EQ(expected.table.header, read.table.header);
      EXPECT_EQ(expected.table.data, read.table.data);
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
    Table table;
    std::string err;
    ASSERT_TRUE(load(fs, "s.csv", &table, &err)) << err;
    EXPECT_EQ((Row{"漢字", "ｶﾀ"}), table.header);
    EXPECT_EQ((RowList{Row{"\\", "\u301C"}}), table.data);
    ASSERT_TRUE(load(fs, "c.csv", &table, &err)) << err;
    EXPECT_EQ((Row{"①", "髙"}), table.header);
    DecodedTable read;
    ASSERT_TRUE(read_csv_cp932(*open(fs, "bad.csv"), "bad.csv", &read, &err))
        << err;
    EXPECT_FALSE(read.is_decoded);
    EXPECT_EQ(4u, read.bad_byte_pos);
    ASSERT_TRUE(read_csv_cp932(*open(fs, "cut.csv"), "cut.csv", &read, &err))
        << err;
    EXPECT_FALSE(read.is_decoded);
    EXPECT_EQ(2u, read.bad_byte_pos);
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
    Table table;
    std::string err;
    EXPECT_FALSE(load(fs, "t.csv", &table, &err));
    EXPECT_EQ("t.csv を読み込めません: " + c.error, err);
    EXPECT_EQ(1, fs.reads);
    EXPECT_EQ(0, fs.open_files);
  }
}

TEST(WriteCsv, WritesUtf8WithCrLfAndReadsBackTheSame) {
  FakeFileSystem fs;
  fs.files["t.csv"] = "\x96\xBC\x91\x4F,\x94\xF5\x8D\x6C\n\xB1,\"a\r\nb\"\n";
  std::unique_ptr<TableFile> file = open(fs, "t.csv");
  Table loaded;
  std::string err;
  ASSERT_TRUE(load_table(*file, "t.csv", &loaded, &err)) << err;
  file->close();
  const SaveOutcome saved =
      write_csv(*file, loaded.header, loaded.data, OverChange::kNever);
  ASSERT_TRUE(saved.saved()) << saved.reason;
  EXPECT_EQ("名前,備考\r\nｱ,\"a\r\nb\"\r\n", fs.files["t.csv"]);
  Table again;
  ASSERT_TRUE(load(fs, "t.csv", &again, &err)) << err;
  EXPECT_EQ(loaded.header, again.header);
  EXPECT_EQ(loaded.data, again.data);
}

}  // namespace
}  // namespace tabrin
