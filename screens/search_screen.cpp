#include "screens/search_screen.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <string>

#include "console/answers.h"
#include "console/row_display.h"
#include "screens/modify_dialog.h"
#include "screens/screen_texts.h"
#include "text/unicode_text.h"

namespace tabrin {

namespace {

void print_separator_block(Console& console) {
  console << "\n" << texts::SEPARATOR_LINE << "\n\n";
}

// The cells of a row joined by single spaces and lower-cased, built in one
// buffer that is reused for every row of a search.
class LowerRowText {
 public:
  std::string_view of(const Row& row) {
    const size_t bound =
        lower_full_bound(row.text_bytes()) + row.size() + row.size() / 2;
    if (buffer_.size() < bound) {
      buffer_.resize(std::max(bound, 2 * buffer_.size()));
    }
    char* const begin = buffer_.data();
    char* end = begin;
    for (size_t i = 0; i < row.size(); ++i) {
      if (i > 0) {
        *end++ = ' ';
      }
      end = lower_full_to(row[i], end);
    }
    return std::string_view(begin, static_cast<size_t>(end - begin));
  }

 private:
  std::string buffer_;
};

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

enum class Asked { kSearch, kLeave, kAskAgain, kInputEnded };

// Steps 1 to 5 of a search cycle: the titles, the keywords, the operator.
Asked ask_keywords(Console& console, const Row& header, Keywords* keywords) {
  show_titles(console, header, ". ");
  std::optional<std::string> answer =
      console.read_answer(texts::KEYWORD1_PROMPT);
  if (!answer) {
    return Asked::kInputEnded;
  }
  keywords->keyword1 = trim_keyword(*answer);
  keywords->keyword2.clear();
  if (!keywords->keyword1.empty()) {
    answer = console.read_answer(texts::KEYWORD2_PROMPT);
    if (!answer) {
      return Asked::kInputEnded;
    }
    keywords->keyword2 = trim_keyword(*answer);
  }
  console << "\n";
  keywords->op = 1;
  if (keywords->keyword2.empty()) {
    return Asked::kSearch;
  }
  answer = console.read_answer(texts::OPERATOR_PROMPT);
  if (!answer) {
    return Asked::kInputEnded;
  }
  const std::optional<int64_t> op = parse_number_answer(*answer);
  if (!op) {
    print_red(console, texts::INVALID_ANSWER);
    return Asked::kAskAgain;
  }
  if (*op == 3) {
    return Asked::kLeave;
  }
  console << "\n";
  keywords->op = *op;
  return Asked::kSearch;
}

enum class Browsed { kNextSearch, kLeave, kInputEnded };

// Answer "2": every result from the first, each followed by a separator.
void list_all(Console& console, const Row& header,
              const std::vector<Row*>& results, const Matchers& keywords) {
  print_separator_block(console);
  for (const Row* row : results) {
    show_row(console, header, *row, keywords.keyword1, keywords.keyword2);
    print_separator_block(console);
  }
  print_red(console, texts::LISTING_DONE);
  console << "\n";
}

// Step 8: the results one at a time.
Browsed browse_results(Console& console, const Row& header, RowList& data,
                       const std::vector<Row*>& results,
                       const Matchers& keywords) {
  const size_t koumokusuu = header.size();  // number of titles
  for (Row* row : results) {
    show_row(console, header, *row, keywords.keyword1, keywords.keyword2);
    console << "\n";
    const std::optional<std::string> choice =
        console.read_answer(texts::ROW_PROMPT);
    if (!choice) {
      return Browsed::kInputEnded;
    }
    if (*choice == "5") {
      console << "\n";
      return Browsed::kLeave;
    } else if (*choice == "4") {
      delete_first_equal_row(data, *row);
      console << texts::DELETED;
    } else if (*choice == "3") {
      if (modify_fields(console, header, *row, koumokusuu) ==
          ScreenEnd::kInputEnded) {
        return Browsed::kInputEnded;
      }
    } else if (*choice == "2") {
      list_all(console, header, results, keywords);
      return Browsed::kLeave;
    } else if (*choice == "1" || choice->empty()) {
      print_separator_block(console);
    } else {
      print_red(console, texts::LIST_STOPPED);
      console << "\n";
      break;
    }
  }
  print_red(console, texts::SEARCH_DONE);
  return Browsed::kNextSearch;
}

}  // namespace

std::vector<Row*> find_matches(RowList& data, const KeywordMatcher& keyword1,
                               const KeywordMatcher& keyword2, int64_t op) {
  std::vector<Row*> results;
  if (op != 1 && op != 2) {
    return results;
  }
  LowerRowText lower_row;
  for (Row& row : data) {
    const std::string_view row_str = lower_row.of(row);
    const bool has1 = keyword1.empty() || keyword1.occurs_in(row_str);
    const bool matches =
        op == 1 ? has1 && (keyword2.empty() || keyword2.occurs_in(row_str))
                : has1 || (!keyword2.empty() && keyword2.occurs_in(row_str));
    if (matches) {
      results.push_back(&row);
    }
  }
  return results;
}

void delete_first_equal_row(RowList& data, const Row& row) {
  for (size_t i = 0; i < data.size(); ++i) {
    if (data[i] == row) {
      data.erase(i);
      return;
    }
  }
}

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
    const std::vector<Row*> results =
        find_matches(data, matchers.keyword1, matchers.keyword2, keywords.op);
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
