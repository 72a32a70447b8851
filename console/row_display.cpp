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

}  // namespace

KeywordMarks mark_keywords(std::string_view value,
                           const KeywordMatcher& keyword1,
                           const KeywordMatcher& keyword2) {
  KeywordMarks marks;
  const auto add_mark = [&marks](size_t offset, const ByteRange& range) {
    marks.add(offset + range.begin, bcolors::GREEN);
    marks.add(offset + range.end, bcolors::RESET);
  };
  const LowerText lower_value = lower("", value, "");
  const std::optional<ByteRange> mark1 =
      find_keyword(keyword1, value, lower_value);
  if (!mark1) {
    if (const std::optional<ByteRange> mark2 =
            find_keyword(keyword2, value, lower_value)) {
      add_mark(0, *mark2);
    }
    return marks;
  }
  // The mark of keyword1 cuts the value into three pieces, with a colour
  // code between each two. Keyword2 is looked for in each piece as it
  // stands between the codes (beside one, a capital sigma may end a word
  // where it does not in the value alone), and marked at its first
  // occurrence.
  const struct {
    std::string_view code_before;
    size_t begin;
    size_t end;
    std::string_view code_after;
  } pieces[] = {
      {"", 0, mark1->begin, bcolors::GREEN},
      {bcolors::GREEN, mark1->begin, mark1->end, bcolors::RESET},
      {bcolors::RESET, mark1->end, value.size(), ""},
  };
  bool keyword2_marked = keyword2.empty();
  for (const auto& piece : pieces) {
    if (!piece.code_before.empty()) {
      marks.add(piece.begin, piece.code_before);
    }
    if (keyword2_marked) {
      continue;
    }
    const std::string_view text =
        value.substr(piece.begin, piece.end - piece.begin);
    if (const std::optional<ByteRange> mark2 = find_keyword(
            keyword2, text, lower(piece.code_before, text, piece.code_after))) {
      add_mark(piece.begin, *mark2);
      keyword2_marked = true;
    }
  }
  return marks;
}

std::string colorize_text(std::string_view value,
                          const KeywordMatcher& keyword1,
                          const KeywordMatcher& keyword2) {
  const KeywordMarks marks = mark_keywords(value, keyword1, keyword2);
  std::string text_color;
  text_color.reserve(value.size() +
                     2 * (bcolors::GREEN.size() + bcolors::RESET.size()));
  size_t written = 0;
  for (const KeywordMarks::Code& code : marks) {
    text_color.append(value.substr(written, code.at - written));
    text_color.append(code.code);
    written = code.at;
  }
  text_color.append(value.substr(written));
  return text_color;
}

void show_row(Console& console, const Row& header, const Row& row,
              const KeywordMatcher& keyword1, const KeywordMatcher& keyword2) {
  const bool has_keyword = !keyword1.empty() || !keyword2.empty();
  for (size_t i = 0; i < row.size(); ++i) {
    console << i + 1 << ". " << inert(i < header.size() ? header[i] : "")
            << " = ";
    const std::string_view value = row[i];
    size_t written = 0;
    if (has_keyword) {
      // The value's own text between the codes, each piece as text: the
      // codes are tabrin's.
      for (const KeywordMarks::Code& code :
           mark_keywords(value, keyword1, keyword2)) {
        console << inert(value.substr(written, code.at - written),
                         value.substr(code.at).starts_with('\n'))
                << code.code;
        written = code.at;
      }
    }
    console << inert(value.substr(written)) << "\n";
  }
}

void show_titles(Console& console, const Row& header,
                 std::string_view between) {
  for (size_t i = 0; i < header.size(); ++i) {
    console << i + 1 << between << inert(header[i]) << "\n";
  }
  console << "\n";
}

}  // namespace tabrin
