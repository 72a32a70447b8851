#include "console/row_display.h"

#include <optional>
#include <vector>

#include "console/colors.h"
#include "console/unicode_text.h"

namespace tabrin {

namespace {

// A stretch of text, in characters: [begin, end).
struct CharRange {
  size_t begin;
  size_t end;
};

bool overlaps(const CharRange& a, const CharRange& b) {
  return a.begin < b.end && b.begin < a.end;
}

// The characters of the first occurrence of `keyword` in `text`, ignoring
// case, that touches none of `excluded`.
std::optional<CharRange> find_keyword(std::string_view text,
                                      std::string_view keyword,
                                      const std::vector<CharRange>& excluded) {
  const std::string lower_keyword = to_lower_full(keyword);
  if (lower_keyword.empty()) {
    return std::nullopt;
  }
  std::string lower_text;
  std::vector<size_t> source_index;
  lower_with_source_index(text, &lower_text, &source_index);
  const size_t keyword_chars = count_code_points(lower_keyword);

  size_t byte_pos = 0;
  size_t char_pos = 0;  // characters of lower_text before byte_pos
  while (true) {
    const size_t found = lower_text.find(lower_keyword, byte_pos);
    if (found == std::string::npos) {
      return std::nullopt;
    }
    char_pos += count_code_points(
        std::string_view(lower_text).substr(byte_pos, found - byte_pos));
    if (char_pos + keyword_chars > source_index.size()) {
      return std::nullopt;  // only text that is not UTF-8 can get here
    }
    const CharRange range{source_index[char_pos],
                          source_index[char_pos + keyword_chars - 1] + 1};
    bool touches_excluded = false;
    for (const CharRange& other : excluded) {
      touches_excluded = touches_excluded || overlaps(range, other);
    }
    if (!touches_excluded) {
      return range;
    }
    // Go on from the next character.
    byte_pos = found + 1;
    while (byte_pos < lower_text.size() &&
           (static_cast<unsigned char>(lower_text[byte_pos]) & 0xC0) == 0x80) {
      ++byte_pos;
    }
    char_pos += 1;
  }
}

std::string wrap(std::string_view text, const CharRange& range) {
  const size_t begin = byte_offset_of(text, range.begin);
  const size_t end = byte_offset_of(text, range.end);
  std::string marked;
  marked.reserve(text.size() + bcolors::GREEN.size() + bcolors::RESET.size());
  marked.append(text.substr(0, begin));
  marked.append(bcolors::GREEN);
  marked.append(text.substr(begin, end - begin));
  marked.append(bcolors::RESET);
  marked.append(text.substr(end));
  return marked;
}

}  // namespace

std::string colorize_text(std::string_view text, std::string_view keyword) {
  const std::optional<CharRange> range = find_keyword(text, keyword, {});
  return range ? wrap(text, *range) : std::string(text);
}

std::string mark_keywords(std::string_view value, std::string_view keyword1,
                          std::string_view keyword2) {
  std::string text_color(value);
  // The colour codes added for keyword1, which keyword2 must not touch.
  std::vector<CharRange> codes;
  if (const std::optional<CharRange> range =
          find_keyword(text_color, keyword1, codes)) {
    text_color = wrap(text_color, *range);
    const size_t green = bcolors::GREEN.size();  // codes are ASCII
    const size_t reset = bcolors::RESET.size();
    codes.push_back({range->begin, range->begin + green});
    codes.push_back({range->end + green, range->end + green + reset});
  }
  if (const std::optional<CharRange> range =
          find_keyword(text_color, keyword2, codes)) {
    text_color = wrap(text_color, *range);
  }
  return text_color;
}

void show_row(Console& console, const Row& header, const Row& row,
              std::string_view keyword1, std::string_view keyword2) {
  const bool has_keyword = !keyword1.empty() || !keyword2.empty();
  for (size_t i = 0; i < row.size(); ++i) {
    console << i + 1 << ". " << (i < header.size() ? header[i] : "") << " = ";
    if (has_keyword) {
      console << mark_keywords(row[i], keyword1, keyword2);
    } else {
      console << row[i];
    }
    console << "\n";
  }
}

}  // namespace tabrin
