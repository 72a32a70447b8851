#!/usr/bin/env python3
"""Writes a realistic tabrin table of any size, the same bytes every time.

Ten columns: an id, a name in kanji and in katakana, a postal code, an
address, an e-mail address, a telephone number, an age, an amount and a
free-text note. A row is about 160 bytes. About 5% of the notes hold a
comma, doubled quotes and a CR LF line break, so those cells are quoted. A
handful of rows carry the rare keyword (KEYWORD, in varying letter case) in
their note, for timing a search.

The UTF-8 file is exactly what tabrin writes when it saves the table: CR LF
after every record and quotes only where a field needs them. So a load and
save must leave it byte for byte as it was. With --encoding shift_jis the
same table is written in Shift_JIS; every character is taken from JIS X
0208 and from those that every Shift_JIS mapping agrees on, so tabrin's
save of it equals the UTF-8 file of the same --rows and --seed.

Usage: gen_table.py --rows N [--encoding utf-8|shift_jis] [--seed S] OUT
"""

import argparse
import random
import sys

KEYWORD = "Zephyrine"

FAMILY = [
    ("佐藤", "サトウ"), ("鈴木", "スズキ"), ("高橋", "タカハシ"),
    ("田中", "タナカ"), ("伊藤", "イトウ"), ("渡辺", "ワタナベ"),
    ("山本", "ヤマモト"), ("中村", "ナカムラ"), ("小林", "コバヤシ"),
    ("加藤", "カトウ"), ("吉田", "ヨシダ"), ("山田", "ヤマダ"),
    ("佐々木", "ササキ"), ("山口", "ヤマグチ"), ("松本", "マツモト"),
    ("井上", "イノウエ"), ("木村", "キムラ"), ("林", "ハヤシ"),
    ("清水", "シミズ"), ("森", "モリ"),
]
GIVEN = [
    ("太郎", "タロウ", "taro"), ("花子", "ハナコ", "hanako"),
    ("健一", "ケンイチ", "kenichi"), ("美咲", "ミサキ", "misaki"),
    ("翔太", "ショウタ", "shota"), ("陽菜", "ヒナ", "hina"),
    ("大輔", "ダイスケ", "daisuke"), ("愛", "アイ", "ai"),
    ("誠", "マコト", "makoto"), ("由美", "ユミ", "yumi"),
    ("直樹", "ナオキ", "naoki"), ("恵子", "ケイコ", "keiko"),
    ("拓也", "タクヤ", "takuya"), ("さくら", "サクラ", "sakura"),
    ("悠人", "ユウト", "yuto"), ("真由美", "マユミ", "mayumi"),
]
FAMILY_LATIN = {
    "佐藤": "sato", "鈴木": "suzuki", "高橋": "takahashi", "田中": "tanaka",
    "伊藤": "ito", "渡辺": "watanabe", "山本": "yamamoto",
    "中村": "nakamura", "小林": "kobayashi", "加藤": "kato",
    "吉田": "yoshida", "山田": "yamada", "佐々木": "sasaki",
    "山口": "yamaguchi", "松本": "matsumoto", "井上": "inoue",
    "木村": "kimura", "林": "hayashi", "清水": "shimizu", "森": "mori",
}
PLACES = [
    "東京都千代田区丸の内", "東京都新宿区西新宿", "大阪市北区梅田",
    "名古屋市中区栄", "札幌市中央区北一条西", "福岡市博多区博多駅前",
    "京都市下京区四条通", "横浜市西区みなとみらい", "仙台市青葉区一番町",
    "広島市中区紙屋町", "神戸市中央区三宮町", "さいたま市大宮区桜木町",
]
DOMAINS = ["example.co.jp", "example.ne.jp", "mail.example.com",
           "example.jp", "corp.example.org"]
NOTES = [
    "", "", "", "特になし", "午前中に連絡", "請求書は郵送", "担当者不在時は折り返し",
    "次回訪問は来月", "資料送付済み", "見積もり依頼あり", "ポイント会員",
    "土日の配達を希望", "メールでの連絡を希望", "住所変更あり",
]
# The notes that need quotes: a comma, doubled quotes and a CR LF.
QUOTED_NOTES = [
    '至急、"折り返し"を希望\r\n夕方以降に連絡',
    '"重要" 顧客, 年2回訪問\r\n担当: 営業部',
    '電話番号変更, 旧番号は "不通"\r\n確認済み',
]
TITLES = ["ID", "氏名", "フリガナ", "郵便番号", "住所", "メールアドレス",
          "電話番号", "年齢", "購入金額", "備考"]


def quote_field(field):
    """A field as tabrin writes it: quoted only when it must be."""
    if any(c in field for c in ',"\r\n'):
        return '"' + field.replace('"', '""') + '"'
    return field


def keyword_rows(rows):
    """The handful of rows (0-based data row numbers) holding KEYWORD."""
    count = min(8, rows)
    return {(2 * k + 1) * rows // (2 * count) for k in range(count)}


def make_row(rng, row_number, has_keyword):
    family, family_kana = rng.choice(FAMILY)
    given, given_kana, given_latin = rng.choice(GIVEN)
    note = rng.choice(QUOTED_NOTES) if rng.random() < 0.05 else rng.choice(NOTES)
    if has_keyword:
        spelling = [KEYWORD, KEYWORD.upper(), KEYWORD.lower()][row_number % 3]
        note = (note + " " if note else "") + "紹介: " + spelling + " 様"
    return [
        "%08d" % (row_number + 1),
        family + " " + given,
        family_kana + " " + given_kana,
        "%03d-%04d" % (rng.randrange(100, 1000), rng.randrange(10000)),
        "%s%d-%d-%d" % (rng.choice(PLACES), rng.randrange(1, 10),
                        rng.randrange(1, 30), rng.randrange(1, 20)),
        "%s.%s%d@%s" % (given_latin, FAMILY_LATIN[family],
                        rng.randrange(1000), rng.choice(DOMAINS)),
        "0%d0-%04d-%04d" % (rng.choice([7, 8, 9]), rng.randrange(10000),
                            rng.randrange(10000)),
        str(rng.randrange(18, 90)),
        str(rng.randrange(100, 1000000)),
        note,
    ]


def write_table(rows, encoding, seed, out):
    rng = random.Random(seed)
    marked = keyword_rows(rows)
    chunk = []

    def record(fields):
        chunk.append(",".join(quote_field(f) for f in fields) + "\r\n")

    record(TITLES)
    for row_number in range(rows):
        record(make_row(rng, row_number, row_number in marked))
        if len(chunk) >= 10000:
            out.write("".join(chunk).encode(encoding))
            chunk.clear()
    out.write("".join(chunk).encode(encoding))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--rows", type=int, required=True)
    parser.add_argument("--encoding", choices=["utf-8", "shift_jis"],
                        default="utf-8")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("out")
    args = parser.parse_args()
    with open(args.out, "wb") as out:
        write_table(args.rows, args.encoding, args.seed, out)
    return 0


if __name__ == "__main__":
    sys.exit(main())
