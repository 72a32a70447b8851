#include "table/row.h"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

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

TEST(Row, ViewRowsPointIntoTextAndCopyOnChange) {
  const std::string text = "abcde";
  const uint32_t ends[] = {2, 2, 5};
  Row row = Row::view(text.data(), ends, 3);
  EXPECT_EQ((Row{"ab", "", "cde"}), row);
  EXPECT_TRUE(row.set(1, "x"));
  EXPECT_EQ((Row{"ab", "x", "cde"}), row);
  EXPECT_EQ("abcde", text);
}

TEST(Row, HoldsUpTo4GiBOfText) {
  EXPECT_TRUE(Row::fits(UINT32_MAX));
  EXPECT_FALSE(Row::fits(uint64_t{UINT32_MAX} + 1));
}

#ifndef _WIN32
// A change that would make a row one byte too large is refused and leaves
// the row as it was.
TEST(Row, RefusesAChangeThatWouldNotFit) {
  const HugeText huge;
  ASSERT_TRUE(huge.mapped());
  Row row = huge.nearly_full_row();
  EXPECT_FALSE(row.set(1, "abc"));
  EXPECT_FALSE(row.push_back("abc"));
  EXPECT_EQ(2u, row.size());
  EXPECT_EQ(UINT32_MAX - 2, row[0].size());
  EXPECT_EQ("", row[1]);
}
#endif

TEST(RowList, RemovedRowsStayReadable) {
  RowList data{Row{"p"}, Row{"q"}};
  const RowId first_id = data.id_at(0);
  Row* first = &data.own(first_id);
  for (int i = 0; i < 1000; ++i) {  // growth must not move stored rows
    data.push_back(Row{std::to_string(i)});
  }
  data.erase(0);
  EXPECT_EQ((Row{"p"}), *first);
  EXPECT_TRUE(first->set(0, "changed"));
  EXPECT_EQ((Row{"changed"}), data.row(first_id));
  EXPECT_EQ((Row{"q"}), data[0]);
  EXPECT_EQ(1001u, data.size());
}

// What counts as a change of the table, for whether unsaved work is left:
// rows added and removed and cells set, and not a row taken to be changed.
TEST(RowList, CountsItsChanges) {
  RowList data{Row{"p"}, Row{"q"}};
  const uint64_t at_start = data.changes();
  data.own(data.id_at(0));
  EXPECT_EQ(at_start, data.changes());
  EXPECT_TRUE(data.set_cell(data.id_at(0), 2, "r"));
  EXPECT_EQ((Row{"p", "", "r"}), data[0]);
  const uint64_t after_set = data.changes();
  EXPECT_LT(at_start, after_set);
  data.erase(1);
  const uint64_t after_erase = data.changes();
  EXPECT_LT(after_set, after_erase);
  data.push_back(Row{"s"});
  EXPECT_LT(after_erase, data.changes());
}

#ifndef _WIN32
TEST(RowList, RefusesACellTheRowCannotHoldAndCountsNoChange) {
  const HugeText huge;
  ASSERT_TRUE(huge.mapped());
  RowList data;
  data.push_back(huge.nearly_full_row());
  const uint64_t before = data.changes();
  EXPECT_FALSE(data.set_cell(data.id_at(0), 2, "abc"));
  EXPECT_EQ(before, data.changes());
  EXPECT_EQ(2u, data.own(data.id_at(0)).size());
}
#endif

}  // namespace
}  // namespace tabrin
