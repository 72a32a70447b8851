// Texts the main menu prints about saves, each written once; a path or a
// reason goes between the pieces.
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

// clang-format on

}  // namespace tabrin::texts

#endif  // TABRIN_APP_APP_TEXTS_H_
