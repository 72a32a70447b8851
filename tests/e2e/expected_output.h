// What the end-to-end tests expect tabrin to print, written out here
// rather than taken from the program, so that a changed text or colour
// code fails them; and the assertion that compares exact bytes.
#ifndef TABRIN_TESTS_E2E_EXPECTED_OUTPUT_H_
#define TABRIN_TESTS_E2E_EXPECTED_OUTPUT_H_

#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "tests/e2e/process.h"

namespace tabrin {

inline const std::string GREEN = "\x1b[92m";
inline const std::string RED = "\x1b[91m";
inline const std::string RESET = "\x1b[0m";

inline std::string red(std::string_view text) {
  return RED + std::string(text) + RESET + "\n";
}

inline std::string green(std::string_view text) {
  return GREEN + std::string(text) + RESET;
}

// clang-format off
inline const std::string MENU_PROMPT = "1 = 検索／修正／削除   2 = 追加  3 = 上書きして終了  4 = 上書きせずに終了-> ";
// clang-format on

// One main-menu cycle up to its prompt, listing `titles`.
inline std::string main_menu(const std::vector<std::string>& titles) {
  std::string text =
      "\n"
      "このファイルの表題（1行目に格納されているデータ）は下記のとおりです。\n"
      "検索はすべての項目について縦断的に行います。\n"
      "\n";
  for (size_t i = 0; i < titles.size(); ++i) {
    text += std::to_string(i + 1) + " = " + titles[i] + "\n";
  }
  return text + "\n" + MENU_PROMPT;
}

// The line printed after every main-menu answer.
inline const std::string AFTER_ANSWER = "\n";
inline const std::string SAVED_AND_ENDED = "データを上書きして終了しました\n";
inline const std::string ENDED_WITHOUT_SAVING =
    "\nデータを変更せず、上書きせずに終了しました。\n\n";
inline const std::string INVALID_ANSWER =
    red("無効な入力です。もう一度入力してください。");
inline const std::string INPUT_ENDED =
    red("入力が終了したため、ファイルを上書きせずに終了しました。");

// EXPECT_PRED_FORMAT2 formatter for exact bytes. On a difference it shows,
// readably, the line where the two part and what follows on each side.
inline testing::AssertionResult same_bytes(const char* expected_expr,
                                           const char* actual_expr,
                                           std::string_view expected,
                                           std::string_view actual) {
  if (expected == actual) {
    return testing::AssertionSuccess();
  }
  size_t at = 0;
  while (at < expected.size() && at < actual.size() &&
         expected[at] == actual[at]) {
    ++at;
  }
  size_t line_start = expected.substr(0, at).rfind('\n');
  line_start = line_start == std::string_view::npos ? 0 : line_start + 1;
  return testing::AssertionFailure()
         << actual_expr << " differs from " << expected_expr << " at byte "
         << at << " (" << expected.size() << " bytes expected, "
         << actual.size() << " actual).\n--- expected, from the line where "
         << "they part:\n"
         << printable(expected.substr(line_start))
         << "\n--- actual, from the same place:\n"
         << printable(actual.substr(line_start)) << "\n---";
}

#define EXPECT_BYTES(expected, actual) \
  EXPECT_PRED_FORMAT2(same_bytes, expected, actual)

inline std::string fixture_bytes(std::string_view name) {
  return read_file(std::string(TABRIN_FIXTURES) + "/" + std::string(name));
}

}  // namespace tabrin

#endif  // TABRIN_TESTS_E2E_EXPECTED_OUTPUT_H_
