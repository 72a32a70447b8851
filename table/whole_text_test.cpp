#include "table/whole_text.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "table/csv_file.h"
#include "table/csv_format.h"
#include "table/loaded_records.h"
#include "tests/support/fake_file_system.h"

namespace tabrin {
namespace {

std::unique_ptr<TableFile> open(FakeFileSystem& fs, const std::string& path) {
  std::unique_ptr<TableFile> file;
  EXPECT_TRUE(fs.open_table_file(path, &file).ok());
  return file;
}

// A file read in two parts gives the verdict of one reading, wherever the
// second part begins: inside a character, at continuation bytes that no
// character can have, after the first bad byte.
TEST(WholeText, TwoPartsGiveTheVerdictOfOneReading) {
  static const struct {
    const char* what;
    std::string_view bytes;
    uint64_t second_from;
    bool is_utf8;
    size_t bad_byte_pos;
  } cases[] = {
      {"a kanji cut after its first byte", "t\r\n\xe6\xbc\xa2,x\r\n", 4, true,
       0},
      {"a kanji cut before its last byte", "t\r\n\xe6\xbc\xa2,x\r\n", 5, true,
       0},
      {"four continuation bytes at the cut", "ab\x80\x80\x80\x80z", 2, false,
       2},
      {"a lead byte at the cut, cut short", "ab\xe6\xbc,z", 2, false, 2},
      {"a bad byte in the second part", "title\r\nab\xff", 3, false, 9},
      {"a bad byte in each: the first counts", "\xff title\r\nab\xff", 6, false,
       0},
      {"a character cut short by the end", "title\r\n\xe6\xbc", 3, false, 7},
      {"one byte in the second part", "title\r\nx", 7, true, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeFileSystem fs;
    fs.piece_bytes = 2;  // short reads, the cut anywhere in them
    fs.files["t.csv"] = std::string(c.bytes);
    std::unique_ptr<TableFile> file = open(fs, "t.csv");
    uint64_t size = 0;
    ASSERT_TRUE(file->begin_whole_read(&size).ok());
    LoadedText text;
    size_t bad = 0;
    Status failed;
    const WholeTextEnd end = read_whole_utf8_from(
        *file, size, c.second_from, &text, &bad, &failed, nullptr);
    if (c.is_utf8) {
      EXPECT_EQ(end, WholeTextEnd::kRead);
      EXPECT_EQ(text.view(), c.bytes);
    } else {
      EXPECT_EQ(end, WholeTextEnd::kUndecodable);
      EXPECT_EQ(bad, c.bad_byte_pos);
    }
  }
}

// The index in two parts is the index of one reading, wherever the
// second part begins: inside a quoted field that holds line ends and
// commas, after a quote inside an unquoted field, between CR and LF.
TEST(LoadedRecords, TwoPartsBegunAnywhereGiveTheRecordsOfOneReading) {
  static const std::string_view texts[] = {
      "t\r\na,\"x\r\ny\r\nz\",b\r\nc\r\n\"\"\r\n",
      "t\na\"b\nc,\"d\ne\"\"f\"\ng\r\n\r\nh",
      "t\r\n\"open\r\nto the end",
      "t\r\"a\"\"\r\"\r,\r\n\r\r\n",
      // Begun at the second quote, a quoted field runs past three records.
      "t\n\"a\n\"\nx\ny\n\"b\nc\"\nz\n",
  };
  for (const std::string_view text : texts) {
    const size_t begin = scan_record(text, 0).next;
    const auto one = LoadedRecords::index_in_two(LoadedText(std::string(text)),
                                                 begin, text.size());
    ASSERT_NE(one, nullptr);
    for (size_t second_from = begin; second_from <= text.size();
         ++second_from) {
      SCOPED_TRACE(testing::Message()
                   << testing::PrintToString(text) << " from " << second_from);
      const auto two = LoadedRecords::index_in_two(
          LoadedText(std::string(text)), begin, second_from);
      ASSERT_NE(two, nullptr);
      ASSERT_EQ(two->count(), one->count());
      for (uint64_t id = 0; id < one->count(); ++id) {
        EXPECT_EQ(two->start_of(id), one->start_of(id)) << id;
      }
      EXPECT_EQ(two->is_written_block(0), one->is_written_block(0));
    }
  }
}

// A table large enough to be read and indexed on two threads loads as its
// text parses in one reading: with quoted cells of several lines all
// through it; with one quoted cell of megabytes across the middle, whose
// end comes many pieces after its start; with nothing but line ends, more
// records than the reading keeps ahead.
TEST(WholeText, ALargeTableLoadsAsItsTextParses) {
  std::string mixed = "id,note\r\n";
  for (int i = 0; mixed.size() < (size_t{6} << 20); ++i) {
    mixed +=
        std::to_string(i) + (i % 3 == 0 ? ",\"\xe8\xa1\x8c\r\n2,\"\"x\"\"\"\r\n"
                                        : ",a\"b\xe6\xbc\xa2\n");
  }
  std::string long_cell = "id,note\r\n";
  for (int i = 0; long_cell.size() < (size_t{2} << 20); ++i) {
    long_cell += std::to_string(i) + ",x\r\n";
  }
  long_cell += "big,\"" + std::string(size_t{3} << 20, '\n') + "\"\r\n";
  for (int i = 0; long_cell.size() < (size_t{7} << 20); ++i) {
    long_cell += std::to_string(i) + ",y\r\n";
  }
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"quoted cells of several lines", mixed},
      {"one quoted cell of 3 MB", long_cell},
      {"nothing but line ends", "title\n" + std::string(size_t{6} << 20, '\n')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeFileSystem fs;
    fs.files["t.csv"] = c.text;
    Table loaded;
    LoadFailure failure;
    std::unique_ptr<TableFile> file = open(fs, "t.csv");
    ASSERT_TRUE(load_table(*file, &loaded, &failure));
    Table parsed;
    ASSERT_TRUE(parse_csv(c.text, &parsed).ok());
    EXPECT_EQ(loaded.header, parsed.header);
    EXPECT_EQ(loaded.data.size(), parsed.data.size());
    EXPECT_TRUE(loaded.data == parsed.data);
  }
}

}  // namespace
}  // namespace tabrin
