/*
 * Turns a failure cause and the system's text into the reason shown to the user. A cause with a
 * Japanese phrase is shown as that phrase, followed by the system's text in full-width parentheses
 * when there is any; otherwise only the system's text is shown.
 */
#include "table/failure_reason.h"

namespace tabrin {

namespace {

// kOther, and any value outside the listed ones, falls through to the empty string, which
// describe_failure takes as having no phrase.
std::string_view japanese_cause(FailureCause cause) {
  switch (cause) {
    case FailureCause::kOther:
      break;
    case FailureCause::kPermission:
      return "アクセスが許可されていません";
    case FailureCause::kDiskFull:
      return "ディスクの空き容量が足りません";
    case FailureCause::kQuota:
      return "ディスク使用量の上限（クォータ）に達しています";
    case FailureCause::kReadOnlyFileSystem:
      return "読み取り専用のファイルシステムです";
    case FailureCause::kNameTooLong:
      return "ファイル名またはパスが長すぎます";
    case FailureCause::kInUse:
      return "ファイルが他のプログラムで使用中です";
    case FailureCause::kIoError:
      return "入出力エラーが発生しました";
    case FailureCause::kOutOfMemory:
      return "メモリが足りません";
    case FailureCause::kFileTooLarge:
      return "ファイルが大きすぎます";
    case FailureCause::kNotFound:
      return "ファイルまたはフォルダが見つかりません";
    case FailureCause::kNotRegularFile:
      return "通常のファイルではありません";
    case FailureCause::kLinkInPlace:
      return "読み込んだ後にシンボリックリンクに置き換えられています";
    case FailureCause::kInterrupted:
      return "処理が中断されました";
    case FailureCause::kNotSupported:
      return "ファイルシステムがこの操作に対応していません";
    case FailureCause::kNoHome:
      return "ホームフォルダが分かりません";
  }
  return "";
}

}  // namespace

std::string describe_failure(FailureCause cause, std::string_view system_text) {
  const std::string_view japanese = japanese_cause(cause);
  // With no phrase, the system's text is returned alone, even when it is empty.
  if (japanese.empty()) {
    return std::string(system_text);
  }
  std::string reason(japanese);
  // Empty system text adds no parentheses: kPermission with "" gives just "アクセスが許可されていません".
  if (!system_text.empty()) {
    reason.append("（").append(system_text).append("）");
  }
  return reason;
}

std::string out_of_memory_reason(std::string_view what) {
  // `what` takes the place of the system's text, so the exception's message shows in the
  // parentheses.
  return describe_failure(FailureCause::kOutOfMemory, what);
}

}  // namespace tabrin
