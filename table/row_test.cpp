#include "table/row.h"

#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <gtest/gtest.h>

#include "table/csv_format.h"
#include "table/table.h"
#ifndef _WIN32
#include "tests/support/huge_text.h"
#endif

namespace tabrin {
namespace {

TEST(Row, ReadsLikeAListOfStrings) {
  const Row row{"名前", "", "a,b"};
  ASSERT_EQ(3u, row.size());
  EXPECT_EQ("名前", row[0]);
  EXPECT_EQ("", row[1]);
  EXPECT_EQ("a,b", row[2]);
  EXPECT_EQ((std::vector<std::string_view>{"名前", "", "a,b"}),
            std::vector<std::string_view>(row.begin(), row.end()));
  EXPECT_TRUE(Row{}.empty());
}

TEST(Row, EqualityNeedsTheSameCellsInTheSameOrder) {
  EXPECT_EQ((Row{"a", "b"}), (Row{"a", "b"}));
  EXPECT_NE((Row{"a", "b"}), (Row{"b", "a"}));
  EXPECT_NE((Row{"ab"}), (Row{"a", "b"}));
  EXPECT_NE((Row{""}), Row{});
}

TEST(Row, ChangesLeaveOtherCellsAndCopiesAlone) {
  Row row{"a", "b", "c"};
  const Row copy = row;
  EXPECT_TRUE(row.set(1, "新しい\n値"));
  EXPECT_TRUE(row.set(0, row[2]));  // a value taken from the row itself
  EXPECT_EQ((Row{"c", "新しい\n値", "c"}), row);
  EXPECT_EQ((Row{"a", "b", "c"}), copy);
  row.extend_to(5);
  EXPECT_EQ((Row{"c", "新しい\n値", "c", "", ""}), row);
  row.extend_to(2);
  EXPECT_EQ(5u, row.size());
  EXPECT_TRUE(row.push_back("z"));
  EXPECT_EQ("z", row[5]);
}

TEST(Row, ViewsReadTextInPlaceAndCopiesOwnTheirCells) {
  const std::string text = "abcde";
  const uint32_t ends[] = {2, 2, 5};
  const RowView view(text.data(), ends, 3);
  EXPECT_EQ((Row{"ab", "", "cde"}), view);
  Row row(view);
  EXPECT_TRUE(row.set(1, "x"));
  EXPECT_EQ((Row{"ab", "x", "cde"}), row);
  EXPECT_EQ((Row{"ab", "", "cde"}), view);
  EXPECT_EQ("abcde", text);
}

// A view is taken of a row that lives on, never of a temporary one, whose
// cells would go with it; ids and positions never stand for each other.
static_assert(std::is_convertible_v<const Row&, RowView>);
static_assert(!std::is_convertible_v<Row&&, RowView>);
static_assert(!std::is_convertible_v<RowView, Row>);
static_assert(!std::is_convertible_v<size_t, RowId>);
static_assert(!std::is_convertible_v<RowId, size_t>);

TEST(Row, HoldsUpTo4GiBOfText) {
  EXPECT_TRUE(Row::fits(UINT32_MAX));
  EXPECT_FALSE(Row::fits(uint64_t{UINT32_MAX} + 1));
}

#ifndef _WIN32
// A change that would make a row one byte too large is refused and leaves
// the row as it was.
TEST(Row, RefusesAChangeThatWouldNotFit) {
  Row row = nearly_full_row();
  ASSERT_EQ(2u, row.size());
  EXPECT_FALSE(row.set(1, "abc"));
  EXPECT_FALSE(row.push_back("abc"));
  EXPECT_EQ(2u, row.size());
  EXPECT_EQ(UINT32_MAX - 2, row[0].size());
  EXPECT_EQ("", row[1]);
}
#endif

TEST(RowList, RemovedRowsStayReadable) {
  RowList data{Row{"p"}, Row{"q"}};
  const RowId first_id = data.id_at(0).value();
  Row* first = &data.own(first_id);
  for (int i = 0; i < 1000; ++i) {  // growth must not move stored rows
    data.push_back(Row{std::to_string(i)});
  }
  ASSERT_TRUE(data.erase(0));
  EXPECT_EQ((Row{"p"}), *first);
  EXPECT_TRUE(first->set(0, "changed"));
  EXPECT_EQ((Row{"changed"}), data.row(first_id));
  EXPECT_EQ((Row{"q"}), data.at(0));
  EXPECT_EQ(1001u, data.size());
}

// What counts as a change of the table, for whether unsaved work is left:
// rows added and removed and cells set, and not a row taken to be changed.
TEST(RowList, CountsItsChanges) {
  RowList data{Row{"p"}, Row{"q"}};
  const uint64_t at_start = data.changes();
  data.own(data.id_at(0).value());
  EXPECT_EQ(at_start, data.changes());
  EXPECT_TRUE(data.set_cell(data.id_at(0).value(), 2, "r"));
  EXPECT_EQ((Row{"p", "", "r"}), data.at(0));
  const uint64_t after_set = data.changes();
  EXPECT_LT(at_start, after_set);
  ASSERT_TRUE(data.erase(1));
  const uint64_t after_erase = data.changes();
  EXPECT_LT(after_set, after_erase);
  data.push_back(Row{"s"});
  EXPECT_LT(after_erase, data.changes());
}

// Positions count the rows now in the list, and move when one before them
// is removed; ids stay with their rows. A position past the end finds
// nothing and changes nothing.
TEST(RowList, PositionsPastTheEndFindNothing) {
  Table table;
  ASSERT_TRUE(parse_csv("t\na\nb\nc\nd\n", &table).ok());
  RowList& data = table.data;
  data.push_back(Row{"e"});
  ASSERT_TRUE(data.erase(2));  // c: the loaded ids now run 0-1 and 3
  const uint64_t changes = data.changes();
  const struct {
    size_t position;
    std::optional<RowId> id;
  } cases[] = {{0, RowId{0}},           {1, RowId{1}},     {2, RowId{3}},
               {3, RowId{4}},           {4, std::nullopt}, {5, std::nullopt},
               {SIZE_MAX, std::nullopt}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.position);
    EXPECT_TRUE(c.id == data.id_at(c.position));
    EXPECT_EQ(c.id.has_value(), data.at(c.position).has_value());
  }
  EXPECT_FALSE(data.erase(4));
  EXPECT_FALSE(data.erase(SIZE_MAX));
  EXPECT_FALSE(data.erase(data.end()));
  EXPECT_EQ(changes, data.changes());
  EXPECT_EQ((RowList{Row{"a"}, Row{"b"}, Row{"d"}, Row{"e"}}), data);
  EXPECT_TRUE(RowId{4} == data.last_id());
  EXPECT_FALSE(RowList().last_id().has_value());
  EXPECT_FALSE(RowList().id_at(0).has_value());
}

// A row is handed on as text only where that text is the row: loaded,
// unchanged and without quotes. A changed row handed on as its old text
// would show and find what is no longer in it; a quoted one, its quotes.
TEST(RowReader, HandsOnTextOnlyWhereItIsTheRow) {
  Table table;
  ASSERT_TRUE(parse_csv("t\r\na,b\r\n\"q\",c\r\n\r\nx,y\r\nlast", &table).ok());
  RowList& data = table.data;
  ASSERT_TRUE(data.set_cell(data.id_at(3).value(), 0, "changed"));
  data.push_back(Row{"added"});
  const struct {
    const char* name;
    const char* text;  // the text handed on, or null where cells are
    Row cells;
  } cases[] = {
      {"a record of plain cells", "a,b", {}},
      {"a record with a quote", nullptr, Row{"q", "c"}},
      {"a record with no cells", "", {}},
      {"a loaded row changed", nullptr, Row{"changed", "y"}},
      {"the last record, without a line end", "last", {}},
      {"an added row", nullptr, Row{"added"}},
  };
  ASSERT_EQ(std::size(cases), data.size());
  RowReader reader(data);
  for (size_t position = 0; position < data.size(); ++position) {
    const auto& c = cases[position];
    SCOPED_TRACE(c.name);
    std::optional<std::string> text;
    std::optional<Row> cells;
    reader.read(
        data.id_at(position).value(),
        [&](std::string_view joined, const char* readable_end) {
          EXPECT_LE(joined.data() + joined.size(), readable_end);
          text = std::string(joined);
        },
        [&](RowView row) { cells = Row(row); });
    if (c.text != nullptr) {
      ASSERT_TRUE(text.has_value());
      EXPECT_EQ(c.text, *text);
      EXPECT_FALSE(cells.has_value());
    } else {
      ASSERT_TRUE(cells.has_value());
      EXPECT_EQ(c.cells, *cells);
      EXPECT_FALSE(text.has_value());
    }
  }
}

#ifndef _WIN32
TEST(RowList, RefusesACellTheRowCannotHoldAndCountsNoChange) {
  RowList data;
  data.push_back(nearly_full_row());
  const RowId id = data.id_at(0).value();
  ASSERT_EQ(2u, data.own(id).size());
  const uint64_t before = data.changes();
  EXPECT_FALSE(data.set_cell(id, 2, "abc"));
  EXPECT_EQ(before, data.changes());
  EXPECT_EQ(2u, data.own(id).size());
}
#endif

}  // namespace
}  // namespace tabrin
