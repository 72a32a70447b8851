#include "console/row_display.h"

#include <algorithm>
#include <bit>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <exception>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "console/colors.h"
#include "text/utf8.h"
#include "text/vector_scan.h"

namespace tabrin {

namespace {

// Bytes [begin, end) of a text.
struct ByteRange {
  size_t begin;
  size_t end;
};

// Lower-cased a part at a time, a value needs little memory for its marks
// however long it is.
constexpr size_t LOWER_PART_BYTES = 64 * 1024;

// The end of a part of `text` that starts at `begin`: a character boundary
// after it, at most LOWER_PART_BYTES on where the characters allow.
size_t part_end(std::string_view text, size_t begin) {
  if (text.size() - begin <= LOWER_PART_BYTES) {
    return text.size();
  }
  size_t end = begin + LOWER_PART_BYTES;
  while (end > begin + 1 && is_utf8_continuation(text[end])) {
    --end;
  }
  return end;
}

// The whole characters of `text`, as it stands between `before` and
// `after`, that the first occurrence of `keyword` in its lower case covers.
std::optional<ByteRange> find_keyword(const KeywordMatcher& keyword,
                                      std::string_view before,
                                      std::string_view text,
                                      std::string_view after) {
  if (keyword.empty()) {
    return std::nullopt;
  }
  // The lower case of the part in hand, after the end of the one before it
  // where an occurrence may begin; and for each byte the offset in `text`
  // of the character it comes from.
  std::string lowered;
  std::vector<size_t> sources;
  std::vector<uint32_t> part_sources;
  const size_t carried = keyword.lower_size() - 1;
  for (size_t begin = 0; begin < text.size();) {
    const size_t end = part_end(text, begin);
    part_sources.clear();
    lower_with_sources(before, text, after, begin, end, &lowered,
                       &part_sources);
    for (const uint32_t source : part_sources) {
      sources.push_back(begin + source);
    }
    const size_t found = keyword.find_in(lowered);
    if (found != std::string_view::npos) {
      const size_t last = sources[found + keyword.lower_size() - 1];
      return ByteRange{sources[found],
                       last + decode_utf8(text, last).byte_count};
    }
    if (lowered.size() > carried) {
      const size_t dropped = lowered.size() - carried;
      lowered.erase(0, dropped);
      sources.erase(sources.begin(),
                    sources.begin() + static_cast<std::ptrdiff_t>(dropped));
    }
    begin = end;
  }
  return std::nullopt;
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
  const std::optional<ByteRange> mark1 = find_keyword(keyword1, "", value, "");
  if (!mark1) {
    if (const std::optional<ByteRange> mark2 =
            find_keyword(keyword2, "", value, "")) {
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
    if (const std::optional<ByteRange> mark2 =
            find_keyword(keyword2, piece.code_before, text, piece.code_after)) {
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

void show_row(Console& console, const Row& header, RowView row,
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

RowLister::RowLister(Console& console, const Row& header,
                     const KeywordMatcher& keyword1,
                     const KeywordMatcher& keyword2)
    : RowLister(&console, header, keyword1, keyword2) {}

RowLister::RowLister(const Row& header, const KeywordMatcher& keyword1,
                     const KeywordMatcher& keyword2)
    : RowLister(nullptr, header, keyword1, keyword2) {}

RowLister::RowLister(Console* console, const Row& header,
                     const KeywordMatcher& keyword1,
                     const KeywordMatcher& keyword2)
    : console_(console),
      header_(header),
      is_plain_(console == nullptr || !console->writes_to_terminal()),
      keyword1_(keyword1),
      keyword2_(keyword2),
      has_keyword_(!keyword1.empty() || !keyword2.empty()),
      buffer_(new char[BUFFER_BYTES + COPY_BLOCK]) {
  for (size_t i = 0; i < header.size(); ++i) {
    prefixes_ += std::to_string(i + 1) + ". " + std::string(header[i]) + " = ";
    prefix_ends_.push_back(prefixes_.size());
  }
  prefixes_.append(COPY_BLOCK, '\0');
}

bool RowLister::make_room(size_t bytes) {
  if (bytes <= capacity_ - used_) {
    return true;
  }
  if (console_ != nullptr) {
    finish();
    return bytes <= capacity_;
  }
  const size_t capacity = std::max(2 * capacity_, used_ + bytes);
  std::unique_ptr<char[]> grown(new char[capacity + COPY_BLOCK]);
  std::memcpy(grown.get(), buffer_.get(), used_);
  buffer_ = std::move(grown);
  capacity_ = capacity;
  return true;
}

void RowLister::append(std::string_view bytes) {
  if (!make_room(bytes.size())) {
    *console_ << bytes;
    return;
  }
  std::memcpy(buffer_.get() + used_, bytes.data(), bytes.size());
  used_ += bytes.size();
}

void RowLister::finish() {
  if (console_ != nullptr && used_ > 0) {
    *console_ << std::string_view(buffer_.get(), used_);
    used_ = 0;
  }
}

void RowLister::show_cell(size_t i, std::string_view value) {
  if (i < prefix_ends_.size()) {
    const size_t begin = i == 0 ? 0 : prefix_ends_[i - 1];
    append(std::string_view(prefixes_).substr(begin, prefix_ends_[i] - begin));
  } else {
    append(std::to_string(i + 1) + ".  = ");
  }
  size_t written = 0;
  if (has_keyword_) {
    for (const KeywordMarks::Code& code :
         mark_keywords(value, keyword1_, keyword2_)) {
      append(value.substr(written, code.at - written));
      append(code.code);
      written = code.at;
    }
  }
  append(value.substr(written));
  append("\n");
}

void RowLister::show(RowView row) {
  if (!is_plain_) {
    finish();
    show_row(*console_, header_, row, keyword1_, keyword2_);
    return;
  }
  for (size_t i = 0; i < row.size(); ++i) {
    show_cell(i, row[i]);
  }
}

namespace {

// Copies `size` bytes; where src has a whole block readable, as one
// block, which may write up to a block past dst + size.
char* copy_short(char* dst, const char* src, size_t size,
                 const char* readable_end) {
  constexpr size_t BLOCK = 32;
  if (size <= BLOCK && static_cast<size_t>(readable_end - src) >= BLOCK) {
    std::memcpy(dst, src, BLOCK);
  } else {
    std::memcpy(dst, src, size);
  }
  return dst + size;
}

// The commas of a record without quotes, 64 bytes at a time, each found
// with one bit operation: cells are short, so a record has many.
class CommaFinder {
 public:
  CommaFinder(const char* begin, const char* readable_end)
      : block_(begin), readable_end_(readable_end) {
    load();
  }

  // The first comma from where the last one was found, or `end` when
  // there is none before it.
  const char* next(const char* end) {
    while (marks_ == 0) {
      block_ += 64;
      if (block_ >= end) {
        return end;
      }
      load();
    }
    const char* const comma = block_ + std::countr_zero(marks_);
    marks_ &= marks_ - 1;
    return comma < end ? comma : end;
  }

 private:
  void load() {
    marks_ = comma_marks(block_, static_cast<size_t>(readable_end_ - block_));
  }

  const char* block_;  // the 64 bytes that marks_ covers
  const char* readable_end_;
  uint64_t marks_ = 0;
};

}  // namespace

// The listing of a whole table is mostly this: a few copies per cell into
// the buffer, with room made once per record.
bool RowLister::show_plain_record(std::string_view record,
                                  const char* readable_end) {
  const size_t room = record.size() + prefixes_.size() + 2 * COPY_BLOCK;
  if (has_keyword_ || !make_room(room)) {
    return false;
  }
  char* dst = buffer_.get() + used_;
  char* const start = dst;
  const char* const prefixes_end = prefixes_.data() + prefixes_.size();
  const char* p = record.data();
  const char* const end = p + record.size();
  CommaFinder commas(p, readable_end);
  for (size_t i = 0;; ++i) {
    if (i == prefix_ends_.size()) {
      return false;  // more cells than titles: the rare way
    }
    const size_t prefix_begin = i == 0 ? 0 : prefix_ends_[i - 1];
    dst = copy_short(dst, prefixes_.data() + prefix_begin,
                     prefix_ends_[i] - prefix_begin, prefixes_end);
    const char* const cell_end = commas.next(end);
    dst = copy_short(dst, p, static_cast<size_t>(cell_end - p), readable_end);
    *dst++ = '\n';
    if (cell_end == end) {
      break;
    }
    p = cell_end + 1;
  }
  used_ += static_cast<size_t>(dst - start);
  return true;
}

void RowLister::show_record(std::string_view record, const char* readable_end) {
  if (record.empty()) {
    return;  // a row with no cells
  }
  if (!is_plain_) {
    std::vector<std::string_view> cells;
    for (size_t comma = record.find(','); comma != std::string_view::npos;
         comma = record.find(',')) {
      cells.push_back(record.substr(0, comma));
      record.remove_prefix(comma + 1);
    }
    cells.push_back(record);
    const Row row(cells);
    show(row);
    return;
  }
  if (show_plain_record(record, readable_end)) {
    return;
  }
  for (size_t i = 0;; ++i) {
    const size_t comma = record.find(',');
    show_cell(i, record.substr(0, comma));
    if (comma == std::string_view::npos) {
      return;
    }
    record.remove_prefix(comma + 1);
  }
}

void list_in_parts(
    Console& console, const Row& header, const KeywordMatcher& keyword1,
    const KeywordMatcher& keyword2, size_t parts,
    const std::function<void(RowLister& lister, size_t part)>& show_part) {
  RowLister lister(console, header, keyword1, keyword2);
  const auto show_alone = [&] {
    for (size_t part = 0; part < parts; ++part) {
      show_part(lister, part);
    }
  };
  if (parts < 2 || console.writes_to_terminal() ||
      std::thread::hardware_concurrency() < 2) {
    show_alone();
    return;
  }
  // The odd parts are the second thread's, each kept by one of two
  // listers in turn until this thread has written it.
  struct Kept {
    std::unique_ptr<RowLister> lister;
    bool ready = false;
  };
  Kept kept[2];
  for (Kept& k : kept) {
    k.lister = std::make_unique<RowLister>(header, keyword1, keyword2);
  }
  std::mutex mutex;
  std::condition_variable changed;
  bool stopped = false;
  std::exception_ptr failure;
  const auto put_together = [&] {
    for (size_t part = 1; part < parts; part += 2) {
      Kept& k = kept[part / 2 % 2];
      {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return !k.ready || stopped; });
        if (stopped) {
          return;
        }
      }
      try {
        show_part(*k.lister, part);
      } catch (...) {
        const std::lock_guard<std::mutex> lock(mutex);
        failure = std::current_exception();
        stopped = true;
        changed.notify_all();
        return;
      }
      {
        const std::lock_guard<std::mutex> lock(mutex);
        k.ready = true;
      }
      changed.notify_all();
    }
  };
  std::thread helper;
  try {
    helper = std::thread(put_together);
  } catch (const std::system_error&) {
    show_alone();  // no thread to be had
    return;
  }
  // However this thread leaves, the other stops and is waited for.
  const auto stop = [&] {
    {
      const std::lock_guard<std::mutex> lock(mutex);
      stopped = true;
    }
    changed.notify_all();
    helper.join();
  };
  try {
    for (size_t part = 0; part < parts; part += 2) {
      show_part(lister, part);
      if (part + 1 == parts) {
        break;
      }
      Kept& k = kept[part / 2 % 2];
      {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return k.ready || stopped; });
        if (!k.ready) {
          break;  // the other thread failed
        }
      }
      lister.finish();
      console << k.lister->kept();
      k.lister->clear_kept();
      {
        const std::lock_guard<std::mutex> lock(mutex);
        k.ready = false;
      }
      changed.notify_all();
    }
  } catch (...) {
    stop();
    throw;
  }
  stop();
  if (failure) {
    std::rethrow_exception(failure);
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
