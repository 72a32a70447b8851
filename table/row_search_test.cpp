/*
 * Tests find_matches in two ways. A table of cases over rows with their own cells checks AND and
 * OR, empty keywords, matches across the spaces between cells, case folding and operators other
 * than 1 and 2. A loaded CSV text larger than one search batch is then searched both as loaded
 * rows and as copies with their own cells, and both must give the same rows.
 */
#include "table/row_search.h"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "table/csv_format.h"
#include "tests/support/own_cells.h"

namespace tabrin {
namespace {

// Names each found row by its first cell, in the order of the ids, so each case can list rows by
// their number cell.
std::vector<std::string> first_cells(const RowList& data,
                                     const RowIdRuns& ids) {
  std::vector<std::string> cells;
  ids.for_each([&](RowId id) { cells.emplace_back(data.row(id)[0]); });
  return cells;
}

TEST(FindMatches, AndOrAcrossJoinedCells) {
  // Row 5 holds Greek capitals and a full-width letter, so that case folding is tested beyond
  // ASCII.
  RowList data{Row{"1", "xAB", "cdx"}, Row{"2", "ab"}, Row{"3", "CD"},
               Row{"4", "xb", "cx"}, Row{"5", "ΑΣ", "Ｘ"}};
  const struct {
    const char* name;
    std::string keyword1;
    std::string keyword2;
    int64_t op;
    std::vector<std::string> rows;
  } cases[] = {
      {"AND may use two cells", "ab", "CD", 1, {"1"}},
      {"OR", "ab", "cd", 2, {"1", "2", "3"}},
      {"one keyword", "ab", "", 1, {"1", "2"}},
      {"one keyword with OR", "ab", "", 2, {"1", "2"}},
      {"empty keyword matches every row", "", "", 1, {"1", "2", "3", "4", "5"}},
      {"a space matches between cells", "b c", "", 1, {"1", "4"}},
      {"the number joins the cells too", "1 x", "", 1, {"1"}},
      {"final sigma and full-width letters fold", "ας ｘ", "", 1, {"5"}},
      {"operator 4 matches nothing", "ab", "cd", 4, {}},
      {"a huge operator matches nothing", "ab", "cd", INT64_MAX, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const KeywordMatcher keyword1(c.keyword1);
    const KeywordMatcher keyword2(c.keyword2);
    EXPECT_EQ(c.rows,
              first_cells(data, find_matches(data, keyword1, keyword2, c.op)));
  }
}

// Loaded rows are searched in the file's text, many at once; rows of cells
// of their own one by one. Both must find the same rows.
TEST(FindMatches, LoadedRowsMatchAsTheirCells) {
  // Records with quoted line breaks, doubled quotes, no cells, a lone CR ending, quotes inside a
  // cell and an unclosed quote.
  const std::string records[] = {
      "a,\"x\ny\",b\r\n",
      "\"k\r\ney\",x\n",
      "key,\"q\"\"\",ΑΣ\r\n",
      "\r\n",
      "\"\"\r",
      "x\"key\"y,\"a,b\"tail\r\n",
      "ΚΕΥ,Σ\n",
      "ke,y\r\n",
      "\"k\"ey,\"unclosed\r\n,k\r",
      "plain,row,of,cells\r\n",
  };
  std::string text = "t1,t2\r\n";
  // Past one batch of rows, so that rows lie on both sides of its end.
  while (text.size() < (1u << 20) + (1u << 16)) {
    for (const std::string& record : records) {
      text += record;
    }
  }
  text += "last,key";
  Table loaded;
  ASSERT_TRUE(parse_csv(text, &loaded).ok());
  RowList own_cells = with_own_cells(loaded.data);
  // The same position is erased in both lists, so the two keep matching ids and both have a gap.
  ASSERT_TRUE(loaded.data.erase(5));
  ASSERT_TRUE(own_cells.erase(5));
  size_t changed = 20;
  // Rows with no cells are passed over, since set(0, …) needs a cell 0.
  while (loaded.data.at(changed).value().empty()) {
    ++changed;
  }
  ASSERT_TRUE(
      loaded.data.own(loaded.data.id_at(changed).value()).set(0, "KEY2"));
  ASSERT_TRUE(own_cells.own(own_cells.id_at(changed).value()).set(0, "KEY2"));
  const struct {
    std::string keyword1;
    std::string keyword2;
    int64_t op;
  } cases[] = {{"key", "", 1},  {"key", "y", 1},  {"k", "ey", 2},
               {"ας", "", 1},   {"y b", "", 1},   {"e y", "", 2},
               {"key2", "", 1}, {"a b", "q\"", 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keyword1 + " / " + c.keyword2);
    const KeywordMatcher keyword1(c.keyword1);
    const KeywordMatcher keyword2(c.keyword2);
    const RowIdRuns found = find_matches(loaded.data, keyword1, keyword2, c.op);
    // Each case must find some row, so equal results are never both empty.
    EXPECT_FALSE(found.empty());
    std::vector<uint64_t> loaded_ids;
    found.for_each([&](RowId id) { loaded_ids.push_back(id.value); });
    std::vector<uint64_t> own_ids;
    find_matches(own_cells, keyword1, keyword2, c.op).for_each([&](RowId id) {
      // Ids of rows with their own cells start at loaded_count(), so subtracting it gives the ids
      // of the matching loaded rows.
      own_ids.push_back(id.value - own_cells.loaded_count());
    });
    EXPECT_EQ(own_ids, loaded_ids);
  }
}

}  // namespace
}  // namespace tabrin
