#include "console/row_display.h"

#include <cstdint>
#include <optional>
#include <vector>

#include "console/colors.h"
#include "text/utf8.h"

namespace tabrin {

namespace {

// Text lower-cased, and for each of its bytes the offset in the original
// of the character it comes from.
struct LowerText {
  std::string text;
  std::vector<uint32_t> sources;
};

LowerText lower(std::string_view before, std::string_view text,
                std::string_view after) {
  LowerText lowered;
  lower_with_sources(before, text, after, &lowered.text, &lowered.sources);
  return lowered;
}

// Bytes [begin, end) of a text.
struct ByteRange {
  size_t begin;
  size_t end;
};

// The whole characters of `text` that the first occurrence of `keyword` in
// its lower case covers.
std::optional<ByteRange> find_keyword(const KeywordMatcher& keyword,
                                      std::string_view text,
                                      const LowerText& lowered) {
  if (keyword.empty()) {
    return std::nullopt;
  }
  const size_t found = keyword.find_in(lowered.text);
  if (found == std::string_view::npos) {
    return std::nullopt;
  }
  const size_t last = lowered.sources[found + keyword.lower_size() - 1];
  return ByteRange{lowered.sources[found],
                   last + decode_utf8(text, last).byte_count};
}

void append_marked(std::string_view text, const ByteRange& range,
                   std::string* out) {
  out->append(text.substr(0, range.begin));
  out->append(bcolors::GREEN);
  out->append(text.substr(range.begin, range.end - range.begin));
  out->append(bcolors::RESET);
  out->append(text.substr(range.end));
}

}  // namespace

std::string colorize_text(std::string_view value,
                          const KeywordMatcher& keyword1,
                          const KeywordMatcher& keyword2) {
  const LowerText lower_value = lower("", value, "");
  const std::optional<ByteRange> mark1 =
      find_keyword(keyword1, value, lower_value);
  std::string text_color;
  text_color.reserve(value.size() +
                     2 * (bcolors::GREEN.size() + bcolors::RESET.size()));
  if (!mark1) {
    const std::optional<ByteRange> mark2 =
        find_keyword(keyword2, value, lower_value);
    if (!mark2) {
      return std::string(value);
    }
    append_marked(value, *mark2, &text_color);
    return text_color;
  }
  // The mark of keyword1 cuts the value into three pieces, with a colour
  // code between each two. Keyword2 is looked for in each piece as it
  // stands between the codes (beside one, a capital sigma may end a word
  // where it does not in the value alone), and marked at its first
  // occurrence.
  const struct {
    std::string_view code_before;
    std::string_view text;
    std::string_view code_after;
  } pieces[] = {
      {"", value.substr(0, mark1->begin), bcolors::GREEN},
      {bcolors::GREEN, value.substr(mark1->begin, mark1->end - mark1->begin),
       bcolors::RESET},
      {bcolors::RESET, value.substr(mark1->end), ""},
  };
  bool keyword2_marked = keyword2.empty();
  for (const auto& piece : pieces) {
    text_color.append(piece.code_before);
    std::optional<ByteRange> mark2;
    if (!keyword2_marked) {
      mark2 =
          find_keyword(keyword2, piece.text,
                       lower(piece.code_before, piece.text, piece.code_after));
    }
    if (mark2) {
      append_marked(piece.text, *mark2, &text_color);
      keyword2_marked = true;
    } else {
      text_color.append(piece.text);
    }
  }
  return text_color;
}

void show_row(Console& console, const Row& header, const Row& row,
              const KeywordMatcher& keyword1, const KeywordMatcher& keyword2) {
  const bool has_keyword = !keyword1.empty() || !keyword2.empty();
  for (size_t i = 0; i < row.size(); ++i) {
    console << i + 1 << ". " << (i < header.size() ? header[i] : "") << " = ";
    if (has_keyword) {
      console << colorize_text(row[i], keyword1, keyword2);
    } else {
      console << row[i];
    }
    console << "\n";
  }
}

void show_titles(Console& console, const Row& header,
                 std::string_view between) {
  for (size_t i = 0; i < header.size(); ++i) {
    console << i + 1 << between << header[i] << "\n";
  }
  console << "\n";
}

}  // namespace tabrin
