/*
 * Tests loading and saving through FakeFileSystem. Files are put in fs.files by name. fs.reads
 * counts whole reads of a file, which shows how many encodings were tried. fs.piece_bytes cuts
 * reads into small pieces, so decoders and line counting see characters and line ends split
 * between pieces. fail_reads and fail_read_after make reads fail, and open_files shows the file
 * was closed.
 */
#include "table/csv_file.h"

#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/failure_printing.h"
#include "tests/support/fake_file_system.h"
#include "tests/support/undecodable_files.h"

namespace tabrin {

// For GoogleTest's messages: the fields of a failure.
void PrintTo(const LoadFailure& f, std::ostream* os) {
  *os << "{kind " << static_cast<int>(f.kind) << ", reason \"" << f.reason
      << "\", encoding " << static_cast<int>(f.encoding) << ", line " << f.line
      << ", byte " << f.byte_number << ", signature "
      << static_cast<int>(f.signature) << "}";
}

namespace {

// Opens the file `path` of the fake once, as the program does.
std::unique_ptr<TableFile> open(FakeFileSystem& fs, const std::string& path) {
  std::unique_ptr<TableFile> file;
  const Status opened = fs.open_table_file(path, &file);
  EXPECT_TRUE(opened.ok()) << opened;
  return file;
}

// Loads the file `path` of the fake as the program does: opened once,
// read, closed.
bool load(FakeFileSystem& fs, const std::string& path, Table* table,
          LoadFailure* failure) {
  std::unique_ptr<TableFile> file = open(fs, path);
  // The caller closes the file after load_table. ReadFailureStopsAtOnce relies on this when it
  // expects no open files.
  const bool loaded = load_table(*file, table, failure);
  file->close();
  return loaded;
}

TEST(LoadTable, TriesUtf8ThenShiftJisThenCodePage932) {
  const struct {
    const char* name;
    std::string bytes;
    Row header;
    // One read per encoding tried, plus one more when no encoding decodes the file and
    // locate_undecodable reads it again.
    int reads;
    std::optional<LoadFailure> failure;  // none: the file loads
  } cases[] = {
      {"UTF-8 even when it also reads as Shift_JIS",
       "\xC2\xB1\r\n",
       Row{"±"},
       1,
       {}},
      {"UTF-8 keeps the byte-order mark",
       "\xEF\xBB\xBF"
       "a,b",
       Row{"\xEF\xBB\xBF"
           "a",
           "b"},
       1,
       {}},
      {"Shift_JIS: kanji, half-width katakana, backslash, wave dash",
       "\x8A\xBF\x8E\x9A,\xB6\xC0,\\,\x81\x60",
       Row{"漢字", "ｶﾀ", "\\", "\u301C"},
       2,
       {}},
      {"code page 932: NEC, IBM and user-defined codes",
       "\x87\x40,\xFB\xFC,\xF0\x40,\x81\x60",
       Row{"①", "髙", "\uE000", "\uFF5E"},
       3,
       {}},
      {"none of them: code page 932 gets furthest; a fourth read locates it",
       "ab\x87\x40\xA0", Row{}, 4,
       LoadFailure::undecodable(TextEncoding::kCp932, 1, 5,
                                FileSignature::kNone)},
      {"empty file", "", Row{}, 1, LoadFailure::no_title()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeFileSystem fs;
    fs.files["t.csv"] = c.bytes;
    Table table;
    LoadFailure failure;
    // An empty optional means the load must succeed. When it fails, load_table leaves the table as
    // it was, so the header compared below is the empty Row{}.
    EXPECT_EQ(!c.failure, load(fs, "t.csv", &table, &failure));
    if (c.failure) {
      EXPECT_EQ(*c.failure, failure);
    }
    EXPECT_EQ(c.header, table.header);
    EXPECT_EQ(c.reads, fs.reads);
  }
}

// The message of a file that no encoding reads names the line and byte
// where the reading that got furthest stopped, lines counted as an editor
// counts them, wherever the pieces of the reads are cut.
TEST(LoadTable, LocatesWhereTheFurthestReadingStopped) {
  const UndecodableFile mixed = utf8_then_shift_jis_on_line_15();
  const UndecodableFile shift_jis = shift_jis_broken_on_line_900();
  const struct {
    const char* name;
    std::string bytes;
    TextEncoding encoding;
    uint64_t line;
    uint64_t byte_number;
  } cases[] = {
      {"UTF-8 gets furthest", mixed.bytes, TextEncoding::kUtf8, 15,
       mixed.bad_byte_pos + 1},
      {"Shift_JIS and code page 932 stop at one byte: the first is named",
       shift_jis.bytes, TextEncoding::kShiftJis, 900,
       shift_jis.bad_byte_pos + 1},
      {"the first byte", "\x80", TextEncoding::kUtf8, 1, 1},
      {"LF, CR LF, lone CR, CR CR LF", "a\nb\r\nc\rd\r\r\ne\x80",
       TextEncoding::kUtf8, 6, 13},
      {"a CR right before the byte ends a line", "a\r\x80", TextEncoding::kUtf8,
       2, 3},
      {"code page 932 gets furthest", "\x87\x40\n\x87\x40\xA0",
       TextEncoding::kCp932, 2, 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case runs with several piece sizes, so every line end, including a CR LF pair, gets
    // split between pieces.
    for (size_t piece_bytes : {0, 1, 2, 3, 5}) {
      SCOPED_TRACE(piece_bytes);
      FakeFileSystem fs;
      fs.piece_bytes = piece_bytes;
      fs.files["t.csv"] = c.bytes;
      Table table;
      LoadFailure failure;
      EXPECT_FALSE(load(fs, "t.csv", &table, &failure));
      EXPECT_EQ(LoadFailure::undecodable(c.encoding, c.line, c.byte_number,
                                         FileSignature::kNone),
                failure);
    }
  }
}

// The first read uses the fake's default pieces. It is the reference for reads in 1- to 5-byte
// pieces, which split every multi-byte character. Example: the two kanji take 6 bytes and the
// comma 1, so the unfinished sequence starts at position 7. In the overlong case one 3-byte kanji
// puts the refusal at 3.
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
    LoadFailure failure;
    ASSERT_TRUE(read_csv(*open(whole, "t.csv"), &expected, &failure))
        << failure.reason;
    EXPECT_EQ(c.is_decoded, expected.is_decoded);
    EXPECT_EQ(c.bad_byte_pos, expected.bad_byte_pos);
    for (size_t piece_bytes : {1, 2, 3, 4, 5}) {
      SCOPED_TRACE(piece_bytes);
      FakeFileSystem fs;
      fs.piece_bytes = piece_bytes;
      fs.files["t.csv"] = c.bytes;
      DecodedTable read;
      ASSERT_TRUE(read_csv(*open(fs, "t.csv"), &read, &failure))
          << failure.reason;
      EXPECT_EQ(expected.is_decoded, read.is_decoded);
      EXPECT_EQ(expected.bad_byte_pos, read.bad_byte_pos);
      EXPECT_EQ(expected.table.header, read.table.header);
      EXPECT_EQ(expected.table.data, read.table.data);
    }
  }
}

// In cut.csv the lead byte at position 2 has no byte after it, so the reading ends undecoded at 2
// even when that byte arrives as a piece of its own. bad.csv stops at 4 in every split.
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
    LoadFailure failure;
    ASSERT_TRUE(load(fs, "s.csv", &table, &failure)) << failure.reason;
    EXPECT_EQ((Row{"漢字", "ｶﾀ"}), table.header);
    EXPECT_EQ((RowList{Row{"\\", "\u301C"}}), table.data);
    ASSERT_TRUE(load(fs, "c.csv", &table, &failure)) << failure.reason;
    EXPECT_EQ((Row{"①", "髙"}), table.header);
    DecodedTable read;
    ASSERT_TRUE(read_csv_cp932(*open(fs, "bad.csv"), &read, &failure))
        << failure.reason;
    EXPECT_FALSE(read.is_decoded);
    EXPECT_EQ(4u, read.bad_byte_pos);
    ASSERT_TRUE(read_csv_cp932(*open(fs, "cut.csv"), &read, &failure))
        << failure.reason;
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
    Failure error;
  } cases[] = {
      {"at once", true, SIZE_MAX, PERMISSION_DENIED_FAILURE},
      {"part-way", false, 3, IO_ERROR_FAILURE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeFileSystem fs;
    fs.files["t.csv"] = "a,b\r\n";
    fs.piece_bytes = 2;
    fs.fail_reads = c.fail_reads;
    fs.fail_read_after = c.fail_read_after;
    Table table;
    LoadFailure failure;
    EXPECT_FALSE(load(fs, "t.csv", &table, &failure));
    EXPECT_EQ(LoadFailure::cannot_read(c.error), failure);
    EXPECT_EQ(1, fs.reads);
    EXPECT_EQ(0, fs.open_files);
  }
}

// The file is loaded by whichever reading decodes it and then saved with kNever. The save writes
// UTF-8 and turns each bare LF record end into CR LF. The quoted cell keeps its own CR LF. Loading
// the saved file must give the same header and rows.
TEST(WriteCsv, WritesUtf8WithCrLfAndReadsBackTheSame) {
  FakeFileSystem fs;
  fs.files["t.csv"] = "\x96\xBC\x91\x4F,\x94\xF5\x8D\x6C\n\xB1,\"a\r\nb\"\n";
  std::unique_ptr<TableFile> file = open(fs, "t.csv");
  Table loaded;
  LoadFailure failure;
  ASSERT_TRUE(load_table(*file, &loaded, &failure)) << failure.reason;
  file->close();
  const SaveOutcome saved =
      write_csv(*file, loaded.header, loaded.data, OverChange::kNever);
  ASSERT_TRUE(saved.saved()) << saved.failure;
  EXPECT_EQ("名前,備考\r\nｱ,\"a\r\nb\"\r\n", fs.files["t.csv"]);
  Table again;
  ASSERT_TRUE(load(fs, "t.csv", &again, &failure)) << failure.reason;
  EXPECT_EQ(loaded.header, again.header);
  EXPECT_EQ(loaded.data, again.data);
}

}  // namespace
}  // namespace tabrin
