// The texts the program shell prints: the messages of a load that gives
// no table (the path before each is the file's, as the output shows
// names), and the last line in a console window of tabrin's own.
#ifndef TABRIN_APP_APP_TEXTS_H_
#define TABRIN_APP_APP_TEXTS_H_

#include <string_view>

namespace tabrin::texts {

// Each text stays one literal, as the user sees it.
// clang-format off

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
