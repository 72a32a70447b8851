// The texts the program shell prints: the messages of a load that gives
// no table and of saves (the path before each is the file's, as the output
// shows names; a reason goes between the pieces), and the last line in a
// console window of tabrin's own.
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

// No backup could be made: the folders tried, each with its reason.
inline constexpr std::string_view NO_BACKUP = "バックアップを作れませんでした（";
inline constexpr std::string_view NO_BACKUP_END = "）";

// A file the save made and could not remove: the text, its path, and the
// reason after it.
inline constexpr std::string_view BACKUP_LEFT = "保存前の内容のバックアップ ";
inline constexpr std::string_view NEW_VERSION_LEFT = "保存しようとした内容の一時ファイル ";
inline constexpr std::string_view NOT_REMOVED = " を削除できませんでした: ";
inline constexpr std::string_view REMOVE_IF_UNNEEDED = "。不要なら削除してください。";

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

// clang-format on

}  // namespace tabrin::texts

#endif  // TABRIN_APP_APP_TEXTS_H_
