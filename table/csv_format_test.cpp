/*
 * Checks parse_csv and format_csv against tables of cases. The cases cover how text splits into
 * records, that the pieces of loaded cells rebuild each cell, that empty text clears a table, how
 * rows are written, that reading what was written gives the same rows, that a refusing sink stops
 * the write, and that loaded rows save the same bytes as copies holding their own cells, before
 * and after edits. records_of and formatted wrap the two calls so that every case compares plain
 * Row values.
 */
#include "table/csv_format.h"

#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/own_cells.h"

namespace tabrin {
namespace {

// All records of `text`, the title row first.
std::vector<Row> records_of(std::string_view text) {
  Table table;
  // A failed parse gives an empty list, which matches no split case, since each case holds at
  // least one record.
  if (!parse_csv(std::string(text), &table).ok()) {
    return {};
  }
  // The title row goes first, so a case's first record is the header and the rest follow
  // table.data in order.
  std::vector<Row> records{table.header};
  for (const RowView row : table.data) {
    records.emplace_back(row);
  }
  return records;
}

// The table as format_csv writes it.
std::string formatted(const Row& header, const RowList& data) {
  StringSink sink;
  // EXPECT rather than ASSERT, since gtest's ASSERT cannot be used in a function returning a
  // value; a failed write is reported and whatever reached the sink is still returned.
  EXPECT_TRUE(format_csv(header, data, sink).ok());
  return sink.text;
}

// Texts and the records they hold.
struct SplitCase {
  const char* name;
  std::string_view text;
  std::vector<Row> records;
};
// Two cases need care. "a\r\r\nb" gives an empty middle row because the first CR ends "a" and the
// CR LF then ends a record with no cells. "a\n\n" keeps one empty row because only the line end at
// the very end adds none.
const SplitCase SPLIT_CASES[] = {
    {"CR LF ends", "a,b\r\nc,d\r\n", {Row{"a", "b"}, Row{"c", "d"}}},
    {"LF ends, no final line end", "a,b\nc,d", {Row{"a", "b"}, Row{"c", "d"}}},
    {"CR alone ends a record", "a\rb\r", {Row{"a"}, Row{"b"}}},
    {"blank line is a row with no cells",
     "a\r\n\r\nb\r\n",
     {Row{"a"}, Row{}, Row{"b"}}},
    {"CR CR LF adds a row with no cells",
     "a\r\r\nb",
     {Row{"a"}, Row{}, Row{"b"}}},
    {"final blank line is kept", "a\n\n", {Row{"a"}, Row{}}},
    {"blank first line is an empty title row", "\r\na", {Row{}, Row{"a"}}},
    {"empty fields", "a,,\r\n,\r\n", {Row{"a", "", ""}, Row{"", ""}}},
    {"two quotes are one empty cell", "h\r\n\"\"\r\n", {Row{"h"}, Row{""}}},
    {"quoted CR LF, comma, doubled quote",
     "\"x\r\n,\"\"y\"\r\n",
     {Row{"x\r\n,\"y"}}},
    {"quoted lone LF and lone CR stay", "\"a\nb\rc\"", {Row{"a\nb\rc"}}},
    {"text after the closing quote is kept", "\"ab\"cd,e", {Row{"abcd", "e"}}},
    {"quotes after the closing quote are plain",
     "\"a\"b\"c\"",
     {Row{"ab\"c\""}}},
    {"quote inside an unquoted field is plain", "a\"b,c", {Row{"a\"b", "c"}}},
    {"quote after a space is plain", " \"a\"", {Row{" \"a\""}}},
    {"spaces are kept", " a , b ", {Row{" a ", " b "}}},
    {"backslash is ordinary", "a\\,\"b\\\"", {Row{"a\\", "b\\"}}},
    {"quoted field open at the end",
     "a\r\n\"b,c\r\n",
     {Row{"a"}, Row{"b,c\r\n"}}},
    {"lone quote at the end", "\"", {Row{""}}},
    {"comma at the end adds an empty field", "a,", {Row{"a", ""}}},
    {"byte-order mark stays in the first title",
     "\xEF\xBB\xBF\"T\",u",
     {Row{"\xEF\xBB\xBF\"T\"", "u"}}},
    {"UTF-8 text",
     "名前,住所\r\n山田,東京\r\n",
     {Row{"名前", "住所"}, Row{"山田", "東京"}}},
};

TEST(CsvFormat, SplitsRecords) {
  for (const SplitCase& c : SPLIT_CASES) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.records, records_of(c.text));
  }
}

// The pieces of a loaded row's cells, which screens show without copying
// a cell, make up the cells the row holds.
TEST(CsvFormat, CellPiecesMakeUpTheCells) {
  for (const SplitCase& c : SPLIT_CASES) {
    SCOPED_TRACE(c.name);
    Table table;
    // Putting a title row first moves every record of the case into table.data, where the cell
    // pieces are.
    ASSERT_TRUE(parse_csv("title\r\n" + std::string(c.text), &table).ok());
    ASSERT_NE(nullptr, table.data.loaded());
    ASSERT_EQ(c.records.size(), table.data.size());
    for (size_t i = 0; i < table.data.size(); ++i) {
      std::vector<std::string> cells;
      table.data.for_each_cell_piece(table.data.id_at(i).value(),
                                     [&](size_t cell, std::string_view piece) {
                                       // Pieces come in cell order, and a cell may come in several
                                       // pieces. An index equal to the count starts a new cell and
                                       // a smaller one is appended to the last cell. A row with no
                                       // cells calls nothing and stays Row{}.
                                       ASSERT_LE(cell, cells.size());
                                       if (cell == cells.size()) {
                                         cells.emplace_back();
                                       }
                                       cells.back().append(piece);
                                     });
      EXPECT_EQ(c.records[i], Row(cells));
    }
  }
}

TEST(CsvFormat, EmptyTextHasNoRecord) {
  // The table starts with a header and a row, so the test shows that an empty parse replaces them
  // rather than keeping them.
  Table table{Row{"old"}, RowList{Row{"rows"}}};
  EXPECT_TRUE(parse_csv("", &table).ok());
  EXPECT_EQ(Row{}, table.header);
  EXPECT_TRUE(table.data.empty());
}

TEST(CsvFormat, WritesRecords) {
  // One empty cell is written as two quotes because an empty line reads back as a row with no
  // cells. Two empty cells need no quotes, since their comma already shows two fields.
  const struct {
    const char* name;
    Row header;
    RowList data;
    std::string_view text;
  } cases[] = {
      {"plain fields, CR LF after every record",
       Row{"a", "b"},
       {Row{"c", "d"}},
       "a,b\r\nc,d\r\n"},
      {"lone empty field is two quotes", Row{"h"}, {Row{""}}, "h\r\n\"\"\r\n"},
      {"row with no cells is an empty line",
       Row{"h"},
       {Row{}, Row{"x"}},
       "h\r\n\r\nx\r\n"},
      {"two empty fields are their comma",
       Row{"h"},
       {Row{"", ""}},
       "h\r\n,\r\n"},
      {"empty title row", Row{}, {}, "\r\n"},
      {"comma, quote, CR, LF need quotes",
       Row{"h"},
       {Row{"a,b", "c\"d", "e\rf", "g\nh", "i\r\nj"}},
       "h\r\n\"a,b\",\"c\"\"d\",\"e\rf\",\"g\nh\",\"i\r\nj\"\r\n"},
      {"spaces and backslashes need none",
       Row{"h"},
       {Row{"  ", "a\\b", " x "}},
       "h\r\n  ,a\\b, x \r\n"},
      {"byte-order mark with quotes",
       Row{"\xEF\xBB\xBF\"T\""},
       {},
       "\"\xEF\xBB\xBF\"\"T\"\"\"\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.text, formatted(c.header, c.data));
  }
}

TEST(CsvFormat, ReadingWhatWasWrittenGivesTheSameTable) {
  const struct {
    const char* name;
    Row header;
    RowList data;
  } cases[] = {
      {"line ends inside cells",
       Row{"名前", "備考"},
       {Row{"山田", "一行目\r\n二行目"}, Row{"a", "x\ny\rz\r\n"}}},
      {"empty shapes", Row{}, {Row{}, Row{""}, Row{"", ""}, Row{"", "", ""}}},
      {"quotes everywhere",
       Row{"\"", "\"\""},
       {Row{" \"a\"", "\"b", "c\""}, Row{"\",\"", "\r"}}},
      {"mark and quoted title", Row{"\xEF\xBB\xBF\"T\"", "u"}, {Row{"1", "2"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Table table;
    // "empty shapes" checks that Row{} and Row{""} stay apart after the round trip, and "line ends
    // inside cells" that a quoted CR, LF and CR LF come back exactly as held.
    ASSERT_TRUE(parse_csv(formatted(c.header, c.data), &table).ok());
    EXPECT_EQ(c.header, table.header);
    EXPECT_EQ(c.data, table.data);
  }
}

// A sink that takes a few bytes and then refuses.
class FailingSink : public ByteSink {
 public:
  Status write(std::string_view) override {
    // The first call succeeds and every later one fails with kDiskFull.
    if (++calls_ < 2) {
      return Status();
    }
    return Failure{FailureCause::kDiskFull, "disk full"};
  }

 private:
  int calls_ = 0;
};

TEST(CsvFormat, StopsWhenTheSinkFails) {
  RowList data;
  const std::string big(300000, 'x');
  for (int i = 0; i < 10; ++i) {
    data.push_back(Row{big});
  }
  FailingSink sink;
  const Status written = format_csv(Row{"h"}, data, sink);
  ASSERT_FALSE(written.ok());
  // The status returned must be the sink's own failure, as its text shows.
  EXPECT_EQ("disk full", written.failure().system_text);
}

}  // namespace
}  // namespace tabrin

namespace tabrin {
namespace {

// A loaded table is saved partly as its text lies (rows and whole blocks
// of rows already in written form) and partly row by row: the bytes must
// be those of the same rows held as cells of their own, whatever was
// changed, removed or added.
TEST(CsvFormat, LoadedRowsSaveAsTheirCells) {
  // The first three records are written exactly as format_csv writes their cells. Others, such as
  // "lf,only\n", "cr,only\r" and "\"plain\",s\r\n", are not, so their rows cannot be saved as they
  // lie.
  const std::string records[] = {
      "a,b\r\n",
      "\"x,y\",z\r\n",
      "\"p\"\"q\",r\r\n",
      "\"plain\",s\r\n",
      "lf,only\n",
      "cr,only\r",
      "\r\n",
      "\"\"\r\n",
      ",,\r\n",
      "a\"b,c\r\n",
      "\"2\r\nlines\"\r\n",
  };
  for (const bool written_form_only : {true, false}) {
    SCOPED_TRACE(written_form_only ? "written form" : "mixed");
    std::string text = "t1,t2\r\n";
    // With all eleven records, i % 11 cycles through them about 36 times. With only the first
    // three, every row is in written form.
    for (int i = 0; i < 400; ++i) {
      // The first three records are in written form, the others not all.
      text += records[i % (written_form_only ? 3 : std::size(records))];
    }
    text += "last,row";  // no line end: a save adds one
    Table loaded;
    ASSERT_TRUE(parse_csv(text, &loaded).ok());
    // The copy's rows hold their own cells, so formatting it gives the bytes a row-by-row save
    // writes; these are the reference the loaded rows must match.
    RowList own_cells = with_own_cells(loaded.data);
    EXPECT_EQ(formatted(loaded.header, own_cells),
              formatted(loaded.header, loaded.data));
    // Both lists get the same edits: a cell of row 70 changed, rows 200 then 130 removed, and one
    // row added. Removing the higher index first keeps 130 naming the same row.
    for (RowList* data : {&loaded.data, &own_cells}) {
      ASSERT_TRUE(data->own(data->id_at(70).value()).set(0, "changed"));
      ASSERT_TRUE(data->erase(200));
      ASSERT_TRUE(data->erase(130));
      data->push_back(Row{"added", "\"quoted\""});
    }
    EXPECT_EQ(formatted(loaded.header, own_cells),
              formatted(loaded.header, loaded.data));
  }
}

}  // namespace
}  // namespace tabrin
