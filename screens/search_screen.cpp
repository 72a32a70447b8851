#include "screens/search_screen.h"

#include <cstdint>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/answers.h"
#include "console/console_texts.h"
#include "console/row_display.h"
#include "screens/modify_dialog.h"
#include "screens/screen_texts.h"
#include "table/row_search.h"
#include "text/unicode_text.h"

namespace tabrin {

namespace {

// A blank line, the separator line and an empty line, printed between results and before a full
// listing.
void print_separator_block(Console& console) {
  console << "\n" << texts::SEPARATOR_LINE << "\n\n";
}

// Operator 1 is the default, used whenever no second keyword was given.
struct Keywords {
  std::string keyword1;
  std::string keyword2;
  int64_t op = 1;
};

// The keywords of one search, lower-cased once: they select the rows and
// mark them.
struct Matchers {
  explicit Matchers(const Keywords& keywords)
      : keyword1(keywords.keyword1), keyword2(keywords.keyword2) {}
  const KeywordMatcher keyword1;
  const KeywordMatcher keyword2;
};

// kAskAgain restarts the whole cycle, titles included, after an operator that is not a number.
enum class Asked { kSearch, kLeave, kAskAgain, kInputEnded };

// Steps 1 to 5 of a search cycle: the titles, the keywords, the operator.
Asked ask_keywords(Console& console, const Row& header, Keywords* keywords) {
  show_titles(console, header, ". ");
  std::optional<std::string> answer = console.read_answer(
      texts::KEYWORD1_PROMPT,
      {texts::END_KEY_ENDS_VALUES, texts::KEYWORD1_WAY_BACK});
  if (!answer) {
    return Asked::kInputEnded;
  }
  // Per the tests, a keyword of only U+3000 and a tab trims to empty.
  keywords->keyword1 = trim_keyword(*answer);
  keywords->keyword2.clear();
  // An empty first keyword skips the second one, and a search with no keyword lists every row.
  if (!keywords->keyword1.empty()) {
    answer = console.read_answer(
        texts::KEYWORD2_PROMPT,
        {texts::END_KEY_ENDS_VALUES, texts::KEYWORD2_WAY_BACK});
    if (!answer) {
      return Asked::kInputEnded;
    }
    keywords->keyword2 = trim_keyword(*answer);
  }
  console << "\n";
  keywords->op = 1;
  // With fewer than two keywords the operator is not asked, and op stays 1.
  if (keywords->keyword2.empty()) {
    return Asked::kSearch;
  }
  answer = console.read_answer(
      texts::OPERATOR_PROMPT,
      {texts::END_KEY_ENDS_VALUES, texts::OPERATOR_WAY_BACK});
  if (!answer) {
    return Asked::kInputEnded;
  }
  const std::optional<int64_t> op = parse_number_answer(*answer);
  if (!op) {
    print_red(console, texts::INVALID_ANSWER);
    return Asked::kAskAgain;
  }
  // Only 3 leaves. Any other number, 4 for example, goes on to find_matches, which in the tests
  // then finds nothing.
  if (*op == 3) {
    return Asked::kLeave;
  }
  console << "\n";
  keywords->op = *op;
  return Asked::kSearch;
}

enum class Browsed { kNextSearch, kLeave, kInputEnded };

// Answer "2": every result from the first, each followed by a separator.
void list_all(Console& console, const Row& header, const RowList& data,
              const RowIdRuns& results, const Matchers& keywords) {
  print_separator_block(console);
  std::string separator_block = "\n";
  separator_block.append(texts::SEPARATOR_LINE).append("\n\n");
  // In parts of a few thousand results, which two threads can put
  // together at once.
  constexpr size_t PART_RESULTS = 1024;
  list_in_parts(
      console, header, keywords.keyword1, keywords.keyword2,
      (results.size() + PART_RESULTS - 1) / PART_RESULTS,
      [&](RowLister& lister, size_t part) {
        // Each part gets its own reader of the table.
        RowReader rows(data);
        results.slice(part * PART_RESULTS, (part + 1) * PART_RESULTS)
            .for_each([&](RowId id) {
              // A row comes through one of two callbacks, as a span of cell text or as a row view;
              // either way the lister shows it the same.
              rows.read(
                  id,
                  [&](std::string_view cells, const char* readable_end) {
                    lister.show_record(cells, readable_end);
                  },
                  [&](RowView row) { lister.show(row); });
              // The separator follows every result, the last one included.
              lister.text(separator_block);
            });
      });
  print_red(console, texts::LISTING_DONE);
  console << "\n";
}

enum class Shown { kNext, kStop, kLeave, kInputEnded };

// Step 8 for one result: show it and act on the answer. `comes_next` is
// what follows it: another result, or after the last a new search.
Shown show_result(Console& console, const Row& header, RowList& data, RowId id,
                  const RowIdRuns& results, const Matchers& keywords,
                  ComesNext comes_next) {
  // The number of titles is the upper bound for the item numbers of the modify dialog.
  const size_t koumokusuu = header.size();  // number of titles
  // The reader, and so the row's view, lasts for this call alone: the
  // answer may change the row.
  show_row(console, header, RowReader(data).view(id), keywords.keyword1,
           keywords.keyword2);
  console << "\n";
  const std::optional<std::string> choice = console.read_answer(
      texts::ROW_PROMPT,
      {texts::END_KEY_ENDS_VALUES, comes_next == ComesNext::kNextResult
                                       ? texts::ROW_WAY_BACK_NEXT_ROW
                                       : texts::ROW_WAY_BACK_LAST_ROW});
  if (!choice) {
    return Shown::kInputEnded;
  }
  // Answers are compared exactly: " 5" and full-width "５" fall to the last branch and stop the
  // list.
  if (*choice == "5") {
    console << "\n";
    return Shown::kLeave;
  } else if (*choice == "4") {
    RowReader reader(data);
    // Removes the first row equal to the one shown, which may be an earlier copy of it and not
    // this result.
    delete_first_equal_row(data, reader.view(id));
    console << texts::DELETED;
  } else if (*choice == "3") {
    if (modify_fields(console, header, data, id, koumokusuu, comes_next) ==
        ScreenEnd::kInputEnded) {
      return Shown::kInputEnded;
    }
  } else if (*choice == "2") {
    // After the full listing the screen is left, not the next result.
    list_all(console, header, data, results, keywords);
    return Shown::kLeave;
  } else if (*choice == "1" || choice->empty()) {
    print_separator_block(console);
  } else {
    print_red(console, texts::LIST_STOPPED);
    console << "\n";
    return Shown::kStop;
  }
  return Shown::kNext;
}

// Step 8: the results one at a time.
Browsed browse_results(Console& console, const Row& header, RowList& data,
                       const RowIdRuns& results, const Matchers& keywords) {
  const std::vector<RowIdRuns::Run>& runs = results.runs();
  for (size_t run = 0; run < runs.size(); ++run) {
    for (RowId id = runs[run].begin; id < runs[run].end; ++id) {
      // Runs are half-open, so the last id of the last run is its end minus one; only that result
      // gets the new-search notice.
      const bool last =
          run + 1 == runs.size() && id.value + 1 == runs[run].end.value;
      switch (
          show_result(console, header, data, id, results, keywords,
                      last ? ComesNext::kNewSearch : ComesNext::kNextResult)) {
        case Shown::kInputEnded:
          return Browsed::kInputEnded;
        case Shown::kLeave:
          return Browsed::kLeave;
        case Shown::kStop:
          // A stopped list ends this search but not the screen.
          print_red(console, texts::SEARCH_DONE);
          return Browsed::kNextSearch;
        case Shown::kNext:
          break;
      }
    }
  }
  print_red(console, texts::SEARCH_DONE);
  return Browsed::kNextSearch;
}

}  // namespace

// Scans from the front, so of several equal rows the earliest goes; no equal row leaves `data` as
// it was.
void delete_first_equal_row(RowList& data, RowView row) {
  for (RowList::const_iterator it = data.begin(); it != data.end(); ++it) {
    if (*it == row) {
      data.erase(it);
      // Returns at once: `it` is no longer valid after erase.
      return;
    }
  }
}

// Each cycle starts from fresh keywords. The screen ends only on kLeave or kInputEnded; a failed
// search, no match, or a finished or stopped list all start a new cycle.
ScreenEnd search_and_modify(Console& console, const Row& header,
                            RowList& data) {
  while (true) {
    Keywords keywords;
    switch (ask_keywords(console, header, &keywords)) {
      case Asked::kInputEnded:
        return ScreenEnd::kInputEnded;
      case Asked::kLeave:
        return ScreenEnd::kLeft;
      case Asked::kAskAgain:
        continue;
      case Asked::kSearch:
        break;
    }
    const Matchers matchers(keywords);
    RowIdRuns results;
    try {
      results =
          find_matches(data, matchers.keyword1, matchers.keyword2, keywords.op);
    } catch (const std::bad_alloc&) {
      // The table is as it was: the user may search again, or save.
      print_red(console, texts::SEARCH_NO_MEMORY);
      continue;
    }
    if (results.empty()) {
      print_red(console, texts::NO_MATCH);
      continue;
    }
    switch (browse_results(console, header, data, results, matchers)) {
      case Browsed::kInputEnded:
        return ScreenEnd::kInputEnded;
      case Browsed::kLeave:
        return ScreenEnd::kLeft;
      case Browsed::kNextSearch:
        break;
    }
  }
}

}  // namespace tabrin
