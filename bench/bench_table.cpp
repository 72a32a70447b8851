/*
 * Builds fixed CSV table text for the benchmarks and converts it to Shift_JIS. make_table_text
 * starts a fresh Numbers at state 1 and, for each row, uses it to choose from the name, place and
 * note arrays and to fill the numeric fields. to_shift_jis turns the Shift_JIS-to-Unicode table
 * into a reverse map on every call, then re-encodes UTF-8 one character at a time through that
 * map.
 */
#include "bench/bench_table.h"

#include <cstdint>
#include <cstdio>
#include <unordered_map>

#include "text/shift_jis_tables.h"

namespace tabrin {

namespace {

// The title row names ten columns and ends in CR LF, like every data row; the text starts with it.
constexpr std::string_view TITLES =
    "ID,氏名,フリガナ,郵便番号,住所,メールアドレス,電話番号,年齢,購入金額,"
    "備考\r\n";

// One person in three spellings: name fills the name column, kana the reading column, and latin
// the local part of the e-mail address.
struct Person {
  std::string_view name;
  std::string_view kana;
  std::string_view latin;
};

constexpr Person PEOPLE[] = {
    {"佐藤 太郎", "サトウ タロウ", "taro.sato"},
    {"鈴木 花子", "スズキ ハナコ", "hanako.suzuki"},
    {"高橋 健一", "タカハシ ケンイチ", "kenichi.takahashi"},
    {"田中 美咲", "タナカ ミサキ", "misaki.tanaka"},
    {"伊藤 翔太", "イトウ ショウタ", "shota.ito"},
    {"渡辺 陽菜", "ワタナベ ヒナ", "hina.watanabe"},
    {"山本 大輔", "ヤマモト ダイスケ", "daisuke.yamamoto"},
    {"中村 由美", "ナカムラ ユミ", "yumi.nakamura"},
};

constexpr std::string_view PLACES[] = {
    "東京都千代田区丸の内", "大阪市北区梅田",       "名古屋市中区栄",
    "札幌市中央区北一条西", "福岡市博多区博多駅前", "横浜市西区みなとみらい",
};

// The two empty entries make an empty note twice as likely as any other single note.
constexpr std::string_view NOTES[] = {
    "",
    "",
    "特になし",
    "午前中に連絡",
    "資料送付済み",
    "住所変更あり",
    "メールでの連絡を希望",
    "請求書は郵送",
};

// A note that needs quotes, as written: comma, doubled quotes, CR LF.
constexpr std::string_view QUOTED_NOTE =
    "\"至急、\"\"折り返し\"\"を希望, 担当: 営業部\r\n夕方以降に連絡\"";

// A small linear congruential generator: the same numbers everywhere.
class Numbers {
 public:
  // Advances the 64-bit state, keeps its top 31 bits (state >> 33) and reduces them modulo below,
  // which must not be zero.
  uint32_t next(uint32_t below) {
    state_ = state_ * 6364136223846793005u + 1442695040888963407u;
    return static_cast<uint32_t>(state_ >> 33) % below;
  }

 private:
  uint64_t state_ = 1;
};

// N comes from the array type, so the index from next(N) is always within items.
template <size_t N>
std::string_view pick(Numbers& numbers, const std::string_view (&items)[N]) {
  return items[numbers.next(N)];
}

}  // namespace

std::string make_table_text(size_t rows) {
  Numbers numbers;
  std::string text(TITLES);
  text.reserve(rows * 170);
  // For 100000 rows this is 12500, and the keyword goes into rows with i % 12500 == 6250, eight
  // rows in all. With fewer than 8 rows every row gets it, because i % 1 == 1 / 2 == 0.
  const size_t keyword_every = rows < 8 ? 1 : rows / 8;
  char line[160];
  for (size_t i = 0; i < rows; ++i) {
    const Person& person = PEOPLE[numbers.next(std::size(PEOPLE))];
    const std::string_view place = pick(numbers, PLACES);
    // The fields are an eight-digit id (row 1 gives 00000001), a postal code 100..999-0000..9999,
    // an address with block numbers, an e-mail address with a number, a phone number, an age from
    // 18 to 89 and an amount from 100 to 999999. The trailing comma leaves the note column to be
    // appended next.
    const int length = std::snprintf(
        line, sizeof line,
        "%08zu,%.*s,%.*s,%03u-%04u,%.*s%u-%u-%u,%.*s%u@example.co.jp,"
        "090-%04u-%04u,%u,%u,",
        i + 1, static_cast<int>(person.name.size()), person.name.data(),
        static_cast<int>(person.kana.size()), person.kana.data(),
        100 + numbers.next(900), numbers.next(10000),
        static_cast<int>(place.size()), place.data(), 1 + numbers.next(9),
        1 + numbers.next(29), 1 + numbers.next(19),
        static_cast<int>(person.latin.size()), person.latin.data(),
        numbers.next(1000), numbers.next(10000), numbers.next(10000),
        18 + numbers.next(72), 100 + numbers.next(999900));
    text.append(line, static_cast<size_t>(length));
    // Each row gets exactly one note: the keyword note, otherwise the quoted note about one time
    // in twenty, otherwise a picked note.
    if (i % keyword_every == keyword_every / 2) {
      text.append("紹介: ").append(BENCH_KEYWORD).append(" 様");
    } else if (numbers.next(20) == 0) {
      text.append(QUOTED_NOTE);
    } else {
      text.append(pick(numbers, NOTES));
    }
    text.append("\r\n");
  }
  return text;
}

std::string to_shift_jis(std::string_view utf8) {
  std::unordered_map<char32_t, uint16_t> codes;
  for (size_t lead = 0; lead < SHIFT_JIS_LEAD_COUNT; ++lead) {
    for (size_t trail = 0; trail < SHIFT_JIS_TRAIL_COUNT; ++trail) {
      const uint16_t c =
          SHIFT_JIS_TO_UNICODE[lead * SHIFT_JIS_TRAIL_COUNT + trail];
      // Lead indexes 0..30 give bytes 0x81..0x9F and 31 onward give 0xE0 onward. Trail indexes
      // 0..62 give 0x40..0x7E and 63 onward give 0x80 onward, so byte 0x7F is skipped.
      const unsigned lead_byte = lead < 31 ? 0x81 + lead : 0xC1 + lead;
      const unsigned trail_byte = trail < 63 ? 0x40 + trail : 0x41 + trail;
      // A zero entry has no character. When a code point appears twice, emplace keeps the first
      // code met.
      if (c != 0) {
        codes.emplace(c, static_cast<uint16_t>(lead_byte << 8 | trail_byte));
      }
    }
  }
  std::string out;
  out.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size();) {
    const auto b = static_cast<unsigned char>(utf8[i]);
    if (b < 0x80) {
      out.push_back(static_cast<char>(b));
      ++i;
      continue;
    }
    // The tables hold only characters of two and three bytes.
    const size_t length = b >= 0xE0 ? 3 : 2;
    // For "あ" (E3 81 82), c starts as 3, then becomes 0xC1, then 0x3042.
    char32_t c = b & (length == 3 ? 0x0F : 0x1F);
    for (size_t k = 1; k < length; ++k) {
      c = c << 6 | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    }
    // at throws std::out_of_range for a character that has no entry, so text outside the tables
    // cannot be converted.
    const uint16_t code = codes.at(c);
    out.push_back(static_cast<char>(code >> 8));
    out.push_back(static_cast<char>(code & 0xFF));
    i += length;
  }
  return out;
}

}  // namespace tabrin
