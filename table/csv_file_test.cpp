#include "table/csv_file.h"

#include <string>

#include <gtest/gtest.h>

#include "tests/support/fake_file_system.h"

namespace tabrin {
namespace {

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
    EXPECT_EQ(c.err.empty(), load_table(fs, "t.csv", &table, &err));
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
    ASSERT_TRUE(read_csv(whole, "t.csv", &expected, &err)) << err;
    EXPECT_EQ(c.is_decoded, expected.is_decoded);
    EXPECT_EQ(c.bad_byte_pos, expected.bad_byte_pos);
    for (size_t piece_bytes : {1, 2, 3, 4, 5}) {
      SCOPED_TRACE(piece_bytes);
      FakeFileSystem fs;
      fs.piece_bytes = piece_bytes;
      fs.files["t.csv"] = c.bytes;
      DecodedTable read;
      ASSERT_TRUE(read_csv(fs, "t.csv", &read, &err)) << err;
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
    ASSERT_TRUE(load_table(fs, "s.csv", &table, &err)) << err;
    EXPECT_EQ((Row{"漢字", "ｶﾀ"}), table.header);
    EXPECT_EQ((RowList{Row{"\\", "\u301C"}}), table.data);
    ASSERT_TRUE(load_table(fs, "c.csv", &table, &err)) << err;
    EXPECT_EQ((Row{"①", "髙"}), table.header);
    DecodedTable read;
    ASSERT_TRUE(read_csv_cp932(fs, "bad.csv", &read, &err)) << err;
    EXPECT_FALSE(read.is_decoded);
    EXPECT_EQ(4u, read.bad_byte_pos);
    ASSERT_TRUE(read_csv_cp932(fs, "cut.csv", &read, &err)) << err;
    EXPECT_FALSE(read.is_decoded);
    EXPECT_EQ(2u, read.bad_byte_pos);
  }
}

TEST(LoadTable, ReadFailureStopsAtOnce) {
  FakeFileSystem fs;
  fs.files["t.csv"] = "a,b\r\n";
  fs.fail_reads = true;
  Table table;
  std::string err;
  EXPECT_FALSE(load_table(fs, "t.csv", &table, &err));
  EXPECT_EQ("t.csv を読み込めません: Permission denied", err);
  EXPECT_EQ(1, fs.reads);
}

TEST(WriteCsv, WritesUtf8WithCrLfAndReadsBackTheSame) {
  FakeFileSystem fs;
  fs.files["t.csv"] = "\x96\xBC\x91\x4F,\x94\xF5\x8D\x6C\n\xB1,\"a\r\nb\"\n";
  Table loaded;
  std::string err;
  ASSERT_TRUE(load_table(fs, "t.csv", &loaded, &err)) << err;
  ASSERT_TRUE(write_csv(fs, "t.csv", loaded.header, loaded.data, &err));
  EXPECT_EQ("名前,備考\r\nｱ,\"a\r\nb\"\r\n", fs.files["t.csv"]);
  Table again;
  ASSERT_TRUE(load_table(fs, "t.csv", &again, &err)) << err;
  EXPECT_EQ(loaded.header, again.header);
  EXPECT_EQ(loaded.data, again.data);
}

}  // namespace
}  // namespace tabrin
