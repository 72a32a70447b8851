// The end-to-end tests' expectations: the texts tabrin prints (from
// tests/support/expected_texts.h), the assertion that compares exact
// bytes, and the fixtures.
#ifndef TABRIN_TESTS_E2E_EXPECTED_OUTPUT_H_
#define TABRIN_TESTS_E2E_EXPECTED_OUTPUT_H_

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "tests/e2e/process.h"
#include "tests/support/expected_texts.h"

namespace tabrin {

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

// The titles of members_utf8.csv.
inline const Titles MEMBERS_TITLES = {"会員番号", "氏名", "メール"};

inline std::string fixture_bytes(std::string_view name) {
  return read_file(std::string(TABRIN_FIXTURES) + "/" + std::string(name));
}

// Copies the fixture `name` into `dir` under the same name. Records a test
// failure if it cannot.
inline void copy_fixture(const ScratchDir& dir, std::string_view name) {
  const std::filesystem::path from =
      std::filesystem::path(TABRIN_FIXTURES) / name;
  std::error_code ec;
  std::filesystem::copy_file(from, dir.file(name),
                             std::filesystem::copy_options::overwrite_existing,
                             ec);
  if (ec) {
    ADD_FAILURE() << "cannot copy fixture " << from << ": " << ec.message();
  }
}

}  // namespace tabrin

#endif  // TABRIN_TESTS_E2E_EXPECTED_OUTPUT_H_
