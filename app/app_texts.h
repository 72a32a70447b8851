// The texts the program shell prints: the help text, a missing file, the
// main menu and how a session ends, the messages of a load that gives no
// table and of saves, what earlier runs left beside the table, another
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

// The help text (--help, or not one argument): HELP, the address of the
// guide, then HELP_END.
inline constexpr std::string_view HELP =
    "\n"
    "このプログラムはマトリックス形式の csv ファイルを読み込んで\n"
    "２行目以下のデータの検索・修正・追加・削除を行うためのものです。\n"
    "csv ファイルの１行目はデータのタイトル行になります。\n"
    "１行目のタイトル業は、各項目カンマ（\",\"）で区切られている必要があります。\n"
    "２行目以下のデータもカンマ（\",\"）で区切られている必要があります。\n"
    "データの項目数（タイトル数）と２行目以下の列数は同じでなければなりません。\n"
    "テキストエディタまたは Excel などで１行目のタイトル業だけ作成して csv\n"
    "ファイルして保存すれば、その時点からこのプログラムが使えるようになります。\n"
    "セルに相当する各項目のデータは、ダブルクォーテーションで囲まれていれば、\n"
    "その中に改行を含んでいても構いません。\n"
    "\n"
    "使用法: tabrin csvfile.csv\n"
    "\n"
    "詳しくは ";
inline constexpr std::string_view HELP_END =
    "\n"
    "\n"
    "を参照してください。\n"
    "\n";

// The file named on the command line is not there: its path, then:
inline constexpr std::string_view FILE_MISSING = " は存在しません。\n";

// The main menu: MENU_TITLES, the titles of the table one per line, then
// the prompt.
inline constexpr std::string_view MENU_TITLES =
    "\n"
    "このファイルの表題（1行目に格納されているデータ）は下記のとおりです。\n"
    "検索はすべての項目について縦断的に行います。\n"
    "\n";
inline constexpr std::string_view MENU_PROMPT = "1 = 検索／修正／削除   2 = 追加  3 = 上書きして終了  4 = 上書きせずに終了-> ";
// After what the end-of-input key is for, in red, when it is pressed at the
// main menu. It names both ways out, so that nobody leaves with 4 thinking
// it keeps changes.
inline constexpr std::string_view MENU_WAY_OUT = "終了するには、メインメニューで 3（上書きして終了）か 4（上書きせずに終了）を入力してください。";
// Back from the add screen, once the rows are saved: the path, then:
inline constexpr std::string_view ROWS_ADDED = " にデータを追加しました。\n";
// Answer 3, once the table is saved.
inline constexpr std::string_view SAVED_AND_ENDED = "データを上書きして終了しました\n";
// Answer 4.
inline constexpr std::string_view ENDED_WITHOUT_SAVING = "\nデータを変更せず、上書きせずに終了しました。\n\n";
// In red, when input ends at a prompt.
inline constexpr std::string_view INPUT_ENDED = "入力が終了したため、ファイルを上書きせずに終了しました。";

// Another program changed the file after it was read: nothing was saved.
// After answer 3, the path, then:
inline constexpr std::string_view CHANGED_BY_OTHER = " は、読み込んだ後に別のプログラムで変更されています。今保存すると、その変更は上書きされて失われます。それでも上書きして保存するには、メインメニューでもう一度 3 を入力してください。";
// After the add screen, the path, then:
inline constexpr std::string_view CHANGED_BY_OTHER_ROWS_NOT_SAVED = " は、読み込んだ後に別のプログラムで変更されているため、追加したデータはまだ保存していません。その変更を上書きして保存するには、メインメニューで 3 を入力してください。";

// A save that failed, in red: the path, SAVE_FAILED, the reason,
// SAVE_FAILED_END, then what the file holds now.
inline constexpr std::string_view SAVE_FAILED = " に保存できませんでした: ";
inline constexpr std::string_view SAVE_FAILED_END = "。";
// The file is as it was.
inline constexpr std::string_view FILE_AS_BEFORE = "ファイルは保存前の内容のままです。";
// The file may be damaged: this, the path of the backup of its old
// content, then OLD_CONTENT_KEPT_AFTER.
inline constexpr std::string_view FILE_MAY_BE_DAMAGED = "ファイルが壊れているおそれがあります。保存前の内容は ";
inline constexpr std::string_view OLD_CONTENT_KEPT_AFTER = " に残してあります。";
// Nothing is at the file's name: this, the path of its old content, then
// OLD_CONTENT_MOVED_AFTER.
inline constexpr std::string_view FILE_GONE_OLD_CONTENT_AT = "元の名前にはいまファイルがありません。保存前の内容は ";
inline constexpr std::string_view OLD_CONTENT_MOVED_AFTER = " に移っています。";
// The file holds the new content, but its folder could not be flushed.
inline constexpr std::string_view NEW_CONTENT_NOT_FLUSHED = "ファイルには新しい内容を書き込みましたが、停電などがあると保存前の内容に戻るおそれがあります。";


// A file the save made and could not remove: the text, its path,
// NOT_REMOVED, the reason, then REMOVE_IF_UNNEEDED; for a backup that
// could not be made whole, UNFINISHED_BACKUP_END.
inline constexpr std::string_view BACKUP_LEFT = "保存前の内容のバックアップ ";
inline constexpr std::string_view NEW_VERSION_LEFT = "保存しようとした内容の一時ファイル ";
inline constexpr std::string_view UNFINISHED_BACKUP_LEFT = "作りかけのバックアップ ";
inline constexpr std::string_view NOT_REMOVED = " を削除できませんでした: ";
inline constexpr std::string_view REMOVE_IF_UNNEEDED = "。不要なら削除してください。";
inline constexpr std::string_view UNFINISHED_BACKUP_END = "。内容が欠けているおそれがあり、保存前の内容としては使えません。削除してかまいません。";
// A backup deleted that another program keeps open: BACKUP_LEFT, its
// path, then:
inline constexpr std::string_view GOES_WHEN_CLOSED = " は、ほかのプログラムが開いているため、そのプログラムがファイルを閉じるまで残ります。";

// After the message of a save or load that another program's holding of
// the file stopped: who may hold it, where a lock file names someone
// (the user, HOLDER_LOCK_FILE, the lock file's path, HOLDER_AFTER), then
// what to do.
inline constexpr std::string_view HOLDER_LOCK_FILE = " さんが開いているかもしれません（ロックファイル ";
inline constexpr std::string_view HOLDER_AFTER = "）。";
inline constexpr std::string_view CLOSE_AND_SAVE_AGAIN = "そのプログラムでファイルを閉じてから、メインメニューで 3 を入力して保存し直してください。";
inline constexpr std::string_view CLOSE_AND_START_AGAIN = "そのプログラムでファイルを閉じてから、tabrin をもう一度起動してください。";

// Why a file could not be read or saved, or its text holds no table: the
// cause, then the system's own text in full-width parentheses where it gave
// one. A cause of its own for every error users meet; CAUSE_OTHER for the
// rest, the system's text then saying which.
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
inline constexpr std::string_view CAUSE_NOT_A_FOLDER = "パスの途中にフォルダではないものがあります";
inline constexpr std::string_view CAUSE_LINK_LOOP = "シンボリックリンクが多すぎるか、循環しています";
inline constexpr std::string_view CAUSE_EXISTS = "同じ名前のファイルがすでにあります";
inline constexpr std::string_view CAUSE_CROSS_DEVICE = "別のドライブやファイルシステムへは移せません";
inline constexpr std::string_view CAUSE_OTHER = "システムがエラーを返しました";
inline constexpr std::string_view CAUSE_REPLACED_NOT_REMOVED = "元のファイルを移動できず、新しい内容のファイルと置き換えられませんでした";
inline constexpr std::string_view CAUSE_REPLACEMENT_NOT_MOVED = "新しい内容のファイルの名前を元の名前に変えられませんでした";
inline constexpr std::string_view CAUSE_OLD_UNDER_BACKUP_NAME = "ファイルの置き換えが途中で止まりました";
// In the parentheses after it, each folder tried as "FOLDER: reason",
// parted by FOLDERS_APART.
inline constexpr std::string_view CAUSE_NO_BACKUP = "バックアップを作れませんでした";
inline constexpr std::string_view FOLDERS_APART = "、";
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

// At start, in red: the files an interrupted run left, one line each,
// between these two lines.
inline constexpr std::string_view LEFTOVERS_FOUND = "以前の tabrin の実行が途中で終わり、次のファイルが残っています。";
inline constexpr std::string_view LEFTOVERS_LEFT_ALONE = "これらのファイルはそのままにしてあります。tabrin などで開いて確かめ、残すか削除するかを決めてください。";
// A line: LEFTOVER_LINE_START, the path, LEFTOVER_HOLDS_BEFORE, what it
// holds, LEFTOVER_LINE_END.
inline constexpr std::string_view LEFTOVER_LINE_START = "  ";
inline constexpr std::string_view LEFTOVER_HOLDS_BEFORE = "（";
inline constexpr std::string_view LEFTOVER_LINE_END = "）\n";
// What each holds.
inline constexpr std::string_view LEFTOVER_BACKUP = "中断された保存の前の内容";
inline constexpr std::string_view LEFTOVER_NEW_VERSION = "置き換えられないままになった、完全な新しい内容";
inline constexpr std::string_view LEFTOVER_UNFINISHED = "途中で終わった保存の内容（欠けているおそれがあります）";
// Followed by the time it was written, then LEFTOVER_RECOVERY_AFTER.
inline constexpr std::string_view LEFTOVER_RECOVERY_BEFORE = "保存されなかった変更、";
inline constexpr std::string_view LEFTOVER_RECOVERY_AFTER = " の時点";
// After a recovery file's line, one more: how to write its content into
// the table, which keeps the table's owner, permissions and ACL. Followed
// by the command and a line feed, or where a name cannot be given as a
// command, LEFTOVER_PUT_BACK_BY_HAND.
inline constexpr std::string_view LEFTOVER_PUT_BACK = "    表に書き戻すには（表の所有者と権限はそのまま）: ";
inline constexpr std::string_view LEFTOVER_PUT_BACK_BY_HAND = "    表に書き戻すには、上のファイルを表のファイルに上書きコピーしてください（表の所有者と権限はそのまま残ります）。\n";
// After what it holds, for a file that could not be opened to read.
inline constexpr std::string_view LEFTOVER_UNREADABLE = "、読み取れません";
// After the path of a side file that a tabrin running now holds, in red.
inline constexpr std::string_view LEFTOVER_BEING_WRITTEN = " は、いま別の tabrin が書き込んでいるところです。";

// In red, after the file check and before each save: the table's path,
// MAY_BE_OPEN, the lock file's path, LOCK_DETAILS_BEFORE, the user and
// LOCK_USER_AFTER where the lock file names one (LOCK_UNREADABLE and
// LOCK_USER_AFTER where it could not be read), the time it was made,
// LOCK_DETAILS_AFTER, LOCK_FILE_AFTER, then the next step.
inline constexpr std::string_view MAY_BE_OPEN = " はほかのプログラムで開かれているかもしれません。ロックファイル ";
inline constexpr std::string_view LOCK_DETAILS_BEFORE = "（";
inline constexpr std::string_view LOCK_USER_AFTER = "、";
inline constexpr std::string_view LOCK_UNREADABLE = "読み取れないため使用者は不明";
inline constexpr std::string_view LOCK_DETAILS_AFTER = "）";
inline constexpr std::string_view LOCK_FILE_AFTER = "があります。";
// Then the next step. At the start: close the file there before saving.
// Windows refuses the save while that program holds the file; elsewhere
// tabrin can warn only of a save that program made first.
#ifdef _WIN32
inline constexpr std::string_view LOCK_NEXT_AT_START = "メインメニューで 3 を入力する前に、そのプログラムでファイルを閉じてください。開いたままでは保存できません。";
#else
inline constexpr std::string_view LOCK_NEXT_AT_START = "メインメニューで 3 を入力する前に、そのプログラムでファイルを閉じてください。tabrin が警告できるのは、そのプログラムが先に保存したときだけです。";
#endif
// Before a save: a save there afterwards would overwrite this one.
inline constexpr std::string_view LOCK_NEXT_AT_SAVE = "そのプログラムでは保存せずにファイルを閉じてください。そこで保存すると、tabrin が保存した内容は上書きされます。";

// In red, once the unsaved changes are in a recovery file: the text before
// the file's path, then after it.
inline constexpr std::string_view RECOVERY_WRITTEN_BEFORE = "保存していない変更を ";
inline constexpr std::string_view RECOVERY_WRITTEN_AFTER = " に残しました。";
// After RECOVERY_WRITTEN_AFTER, where the system cannot tell where the
// table's folder is now: the path is where it was at the load.
inline constexpr std::string_view RECOVERY_FOLDER_MAY_HAVE_MOVED = "これは読み込んだときの表のフォルダの場所です。フォルダがその後移動されていれば、移動先のフォルダにあります。";
// In red, when they could not be kept: RECOVERY_FAILED, each folder tried
// as "FOLDER: reason" parted by FOLDERS_APART (or the reason alone where no
// folder was tried), then RECOVERY_FAILED_END.
inline constexpr std::string_view RECOVERY_FAILED = "保存していない変更を残せませんでした: ";
inline constexpr std::string_view RECOVERY_FAILED_END = "。";

// In red, when the program cannot go on (memory ran out), followed by
// what ran out.
inline constexpr std::string_view CANNOT_GO_ON = "処理を続けられないため終了します: ";

// clang-format on

}  // namespace tabrin::texts

#endif  // TABRIN_APP_APP_TEXTS_H_
