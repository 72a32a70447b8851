// The help text the tests expect, apart from the other texts: it names the
// documentation address of the build (TABRIN_DOC_URL), which only the
// files that include this header are compiled with, so that the others
// build the same in every build folder.
#ifndef TABRIN_TESTS_SUPPORT_EXPECTED_HELP_TEXT_H_
#define TABRIN_TESTS_SUPPORT_EXPECTED_HELP_TEXT_H_

#include <string>

namespace tabrin {

// The 18 lines of the help text, one literal each. The documentation
// address is the one that a program of this build names when no installed
// guide is beside it, as in the build tree (TABRIN_DOC_URL).
// clang-format off
inline const std::string HELP_TEXT =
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
    "詳しくは " TABRIN_DOC_URL "\n"
    "\n"
    "を参照してください。\n"
    "\n";
// clang-format on

}  // namespace tabrin

#endif  // TABRIN_TESTS_SUPPORT_EXPECTED_HELP_TEXT_H_
