// The texts the program shell prints: the messages of a load that gives
// no table and of saves, what earlier runs left beside the table, another
// program that may have it open, the unsaved changes kept when a session
// ends without a choice, the end when memory runs out, and the last line
// in a console window of tabrin's own. Paths and names go between the
// pieces as Console::shown_name shows them.
#ifndef TABRIN_APP_APP_TEXTS_H_
#define TABRIN_APP_APP_TEXTS_H_

#include <string_view>

namespace tabrin::texts {

// Each text stays one literal, as the user sees it.
// clang-format off

// Another program changed the file after it was read: nothing was saved.
// After answer 3, the path, then:
inline constexpr std::string_view CHANGED_BY_OTHER = " は、読み込んだ後に別のプログラムで変更されています。今保存すると、その変更は上書きされて失われます。それでも上書きして保存するには、メインメニューでもう一度 3 を入力してください。";
// After the add screen, the path, then:
inline constexpr std::string_view CHANGED_BY_OTHER_ROWS_NOT_SAVED = " は、読み込んだ後に別のプログラムで変更されているため、追加したデータはまだ保存していません。その変更を上書きして保存するには、メインメニューで 3 を入力してください。";

// The file holds the new content, but its folder could not be flushed.
inline constexpr std::string_view NEW_CONTENT_NOT_FLUSHED = "ファイルには新しい内容を書き込みましたが、停電などがあると保存前の内容に戻るおそれがあります。";


// A file the save made and could not remove: the text, its path, and the
// reason after it.
inline constexpr std::string_view BACKUP_LEFT = "保存前の内容のバックアップ ";
inline constexpr std::string_view NEW_VERSION_LEFT = "保存しようとした内容の一時ファイル ";
inline constexpr std::string_view NOT_REMOVED = " を削除できませんでした: ";
inline constexpr std::string_view REMOVE_IF_UNNEEDED = "。不要なら削除してください。";

// Why a file could not be read or saved, or its text holds no table: the
// cause, then the system's own text in full-width parentheses where it gave
// one. A failure of another cause is told by the system's text alone.
inline constexpr std::string_view CAUSE_PERMISSION = "アクセスが許可されていません";
inline constexpr std::string_view CAUSE_DISK_FULL = "ディスクの空き容量が足りません";
inline constexpr std::string_view CAUSE_QUOTA = "ディスク使用量の上限（クォータ）に達しています";
inline constexpr std::string_view CAUSE_READ_ONLY_FILE_SYSTEM = "読み取り専用のファイルシステムです";
inline constexpr std::string_view CAUSE_NAME_TOO_LONG = "ファイル名またはパスが長すぎます";
inline constexpr std::string_view CAUSE_IN_USE = "ファイルが他のプログラムで使用中です";
inline constexpr std::string_view CAUSE_IO_ERROR = "入出力エラーが発生しました";
inline constexpr std::string_view CAUSE_OUT_OF_MEMORY = "メモリが足りません";
inline constexpr std::string_view CAUSE_FILE_TOO_LARGE = "ファイルが大きすぎます";
inline constexpr std::string_view CAUSE_NOT_FOUND = "ファイルまたはフォルダが見つかりません";
inline constexpr std::string_view CAUSE_NOT_REGULAR_FILE = "通常のファイルではありません";
inline constexpr std::string_view CAUSE_LINK_IN_PLACE = "読み込んだ後にシンボリックリンクに置き換えられています";
inline constexpr std::string_view CAUSE_INTERRUPTED = "処理が中断されました";
inline constexpr std::string_view CAUSE_NOT_SUPPORTED = "ファイルシステムがこの操作に対応していません";
inline constexpr std::string_view CAUSE_NO_HOME = "ホームフォルダが分かりません";
inline constexpr std::string_view CAUSE_REPLACED_WHILE_OPENING = "読み込んでいる間にファイルが置き換えられました";
inline constexpr std::string_view CAUSE_ROW_TOO_LARGE = "4 GiB を超える行があります";
// In the parentheses after it, each folder tried as "FOLDER: reason",
// parted by BACKUP_FOLDERS_APART.
inline constexpr std::string_view CAUSE_NO_BACKUP = "バックアップを作れませんでした";
inline constexpr std::string_view BACKUP_FOLDERS_APART = "、";
// Around the system's own text.
inline constexpr std::string_view SYSTEM_TEXT_OPEN = "（";
inline constexpr std::string_view SYSTEM_TEXT_CLOSE = "）";

// After the path, then the reason.
inline constexpr std::string_view CANNOT_LOAD = " を読み込めません: ";
// After the path.
inline constexpr std::string_view NO_TITLE = " には表題行がありません。1行目に各項目のタイトルをカンマ（\",\"）で区切って書いてください。";

// A file that is text in none of the encodings: the path, this, then where
// the reading that got furthest stopped, as
// "<encoding> として読むと <line> 行目（<byte> バイト目）で読めなくなります。".
inline constexpr std::string_view IN_NO_ENCODING = " は UTF-8 としても Shift_JIS としても読み込めません。";
inline constexpr std::string_view READ_AS = " として読むと ";
inline constexpr std::string_view AT_LINE = " 行目（";
inline constexpr std::string_view AT_BYTE = " バイト目）で読めなくなります。";
inline constexpr std::string_view UTF8_NAME = "UTF-8";
inline constexpr std::string_view SHIFT_JIS_NAME = "Shift_JIS";
inline constexpr std::string_view CP932_NAME = "コードページ 932（Windows の Shift_JIS）";

// One more line, when the file's first bytes show what it is.
inline constexpr std::string_view ZIP_HINT = "このファイルは ZIP 形式（Excel の .xlsx などのブック）です。表計算ソフトで開き、CSV として保存してください（Excel では「CSV UTF-8 (コンマ区切り)」）。";
inline constexpr std::string_view UTF16_HINT = "このファイルは UTF-16 のテキスト（Excel の「Unicode テキスト」）です。Excel などで開き、「CSV UTF-8 (コンマ区切り)」で保存してください。";
inline constexpr std::string_view OLD_OFFICE_HINT = "このファイルは CSV ではなく、古い形式の Excel のブック（.xls）などです。Excel で開き、「CSV UTF-8 (コンマ区切り)」で保存してください。";
// "このファイルは CSV ではなく、<what>です。"
inline constexpr std::string_view NOT_CSV = "このファイルは CSV ではなく、";
inline constexpr std::string_view NOT_CSV_END = "です。";
inline constexpr std::string_view PDF_NAME = "PDF ファイル";
inline constexpr std::string_view PNG_NAME = "PNG 画像";
inline constexpr std::string_view JPEG_NAME = "JPEG 画像";
inline constexpr std::string_view GIF_NAME = "GIF 画像";
inline constexpr std::string_view BMP_NAME = "BMP 画像";
inline constexpr std::string_view TIFF_NAME = "TIFF 画像";
inline constexpr std::string_view WEBP_NAME = "WebP 画像";
inline constexpr std::string_view HEIF_NAME = "HEIC または AVIF 画像";

// The last line in a console window that closes when tabrin ends.
inline constexpr std::string_view PRESS_ENTER_TO_CLOSE = "Enter キーを押すと閉じます。";

// At start, in red: the files an interrupted run left, one line each
// ("  PATH（what it holds）"), between these two lines.
inline constexpr std::string_view LEFTOVERS_FOUND = "以前の tabrin の実行が途中で終わり、次のファイルが残っています。";
inline constexpr std::string_view LEFTOVERS_LEFT_ALONE = "これらのファイルはそのままにしてあります。tabrin などで開いて確かめ、残すか削除するかを決めてください。";
// What each holds.
inline constexpr std::string_view LEFTOVER_BACKUP = "中断された保存の前の内容";
inline constexpr std::string_view LEFTOVER_NEW_VERSION = "置き換えられないままになった、完全な新しい内容";
inline constexpr std::string_view LEFTOVER_UNFINISHED = "途中で終わった保存の内容（欠けているおそれがあります）";
// Followed by the time it was written, then LEFTOVER_RECOVERY_AFTER.
inline constexpr std::string_view LEFTOVER_RECOVERY_BEFORE = "保存されなかった変更、";
inline constexpr std::string_view LEFTOVER_RECOVERY_AFTER = " の時点";
// After the path of a side file that a tabrin running now holds, in red.
inline constexpr std::string_view LEFTOVER_BEING_WRITTEN = " は、いま別の tabrin が書き込んでいるところです。";

// In red, after the file check and before each save: the table's path,
// then MAY_BE_OPEN, the lock file's path, then the user and the time in
// brackets, then LOCK_FILE_AFTER.
inline constexpr std::string_view MAY_BE_OPEN = " はほかのプログラムで開かれているかもしれません。ロックファイル ";
inline constexpr std::string_view LOCK_FILE_AFTER = "があります。";

// In red, once the unsaved changes are in a recovery file: the text before
// the file's path, then after it.
inline constexpr std::string_view RECOVERY_WRITTEN_BEFORE = "保存していない変更を ";
inline constexpr std::string_view RECOVERY_WRITTEN_AFTER = " に残しました。";
// In red, when they could not be kept, followed by the reason and "。".
inline constexpr std::string_view RECOVERY_FAILED = "保存していない変更を残せませんでした: ";

// In red, when the program cannot go on (memory ran out), followed by
// what ran out.
inline constexpr std::string_view CANNOT_GO_ON = "処理を続けられないため終了します: ";

// clang-format on

}  // namespace tabrin::texts

#endif  // TABRIN_APP_APP_TEXTS_H_
