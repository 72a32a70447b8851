/*
 * Checks describe_failure against a table of causes, system texts and the exact reasons expected.
 * The table covers kOther both with a system text and without one, and a cause whose system text
 * is empty.
 */
#include "app/failure_text.h"

#include <string>

#include <gtest/gtest.h>

namespace tabrin {
namespace {

// Every reason is a Japanese sentence; the system's own text follows it in
// full-width parentheses where the system gave one, never alone.
TEST(FailureText, EveryCauseIsWordedInJapanese) {
  // Each row becomes a Failure built from its cause and system text. The expected string holds the
  // full-width parentheses exactly as they must be shown.
  const struct {
    FailureCause cause;
    const char* system_text;
    const char* shown;
  } cases[] = {
      {FailureCause::kNotAFolder, "Not a directory",
       "パスの途中にフォルダではないものがあります（Not a directory）"},
      {FailureCause::kLinkLoop, "Too many levels of symbolic links",
       "シンボリックリンクが多すぎるか、循環しています（Too many levels of "
       "symbolic links）"},
      {FailureCause::kExists, "File exists",
       "同じ名前のファイルがすでにあります（File exists）"},
      {FailureCause::kCrossDevice, "Invalid cross-device link",
       "別のドライブやファイルシステムへは移せません（Invalid cross-device "
       "link）"},
      {FailureCause::kNotSupported, "Function not implemented",
       "ファイルシステムがこの操作に対応していません（Function not "
       "implemented）"},
      {FailureCause::kOldUnderBackupName, "",
       "ファイルの置き換えが途中で止まりました"},
      {FailureCause::kOther, "No such device or address",
       "システムがエラーを返しました（No such device or address）"},
      {FailureCause::kOther, "", "システムがエラーを返しました"},
      {FailureCause::kPermission, "Permission denied",
       "アクセスが許可されていません（Permission denied）"},
  };
  for (const auto& c : cases) {
    // Labels a mismatch with its expected text, so the row that failed can be told apart from the
    // others in the loop.
    SCOPED_TRACE(c.shown);
    EXPECT_EQ(c.shown, describe_failure(Failure{c.cause, c.system_text}));
  }
}

}  // namespace
}  // namespace tabrin
