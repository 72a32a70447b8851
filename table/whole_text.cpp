#include "table/whole_text.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <memory>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include "files/content_hash.h"
#include "text/utf8.h"

namespace tabrin {

namespace {

// Read, then checked and hashed while still in the cache.
constexpr size_t PIECE_BYTES = size_t{1} << 18;
// A smaller file is read by one thread: a second costs more to start than
// it saves.
constexpr uint64_t TWO_HALVES_BYTES = uint64_t{4} << 20;
constexpr size_t NO_BAD_BYTE = SIZE_MAX;
constexpr uint64_t SECOND_PART_PERCENT = 50;

// Checks text[*checked, end) as UTF-8 where it lies. Unless `is_final`, a
// character that `end` cuts is left to the next check, from its first
// byte. Returns false with *bad_byte_pos at the first byte of no
// well-formed sequence.
bool check_utf8(const char* text, size_t* checked, size_t end, bool is_final,
                size_t* bad_byte_pos) {
  const std::string_view run(text + *checked, end - *checked);
  const size_t whole = is_final ? run.size() : cut_sequence_start(run);
  const size_t valid = valid_utf8_length(run.substr(0, whole));
  if (valid < whole) {
    *bad_byte_pos = *checked + valid;
    return false;
  }
  *checked += whole;
  return true;
}

// One part of the file, text[begin, end), read and checked by one thread.
// Its check starts at check_begin, the first byte of the part that can
// start a character (or a byte that shows the text before it is not
// UTF-8): bytes before it belong to the check of the part before.
struct Part {
  size_t begin = 0;
  size_t end = 0;
  size_t check_begin = 0;
  size_t checked = 0;  // checked up to here
  size_t bad_byte_pos = NO_BAD_BYTE;
  bool ended_early = false;  // the file ended before `end`
  Status failed;
  std::atomic<uint64_t> read_bytes{0};
};

// Where the check of a part that begins at `begin` starts: its first byte
// that is no continuation byte, looking at four at most. A character
// never has more than three continuation bytes, so four in a row are not
// UTF-8 wherever its characters begin, and the check of the part before,
// which goes up to here, finds the fault.
size_t check_start(const char* text, size_t begin, size_t end) {
  const size_t last = std::min(end, begin + 4);
  size_t at = begin;
  while (at < last &&
         is_utf8_continuation(static_cast<unsigned char>(text[at]))) {
    ++at;
  }
  return at;
}

// Reads and checks one part, and finds its records in each piece read.
// With `hashes`, its bytes go to the file's hash as they are read; `stop`
// set by the other thread ends the reading early; `after_piece` is called
// after each piece.
template <typename AfterPiece>
void read_one_part(TableFile& file, char* text, Part& part, bool checks_to_end,
                   bool hashes, RecordsAhead& records,
                   const std::atomic<bool>& stop, AfterPiece after_piece) {
  part.checked = part.check_begin = part.begin;
  // The first bytes of a part after the first must be read to tell where
  // its check begins.
  const size_t start_known =
      part.begin == 0 ? 0 : std::min(part.end, part.begin + 4);
  for (size_t at = part.begin; at < part.end;) {
    if (stop.load(std::memory_order_relaxed)) {
      return;
    }
    size_t got = 0;
    part.failed = file.read_part(at, text + at,
                                 std::min(PIECE_BYTES, part.end - at), &got);
    if (!part.failed.ok()) {
      return;
    }
    if (got == 0) {
      part.ended_early = true;
      return;
    }
    const size_t was_at = at;
    at += got;
    if (hashes) {
      file.hash_read(std::string_view(text + was_at, got));
    }
    part.read_bytes.store(at - part.begin, std::memory_order_relaxed);
    if (at < start_known) {
      continue;
    }
    if (was_at < start_known) {
      part.check_begin = part.checked = check_start(text, part.begin, part.end);
    }
    const bool is_final = checks_to_end && at == part.end;
    if (!check_utf8(text, &part.checked, at, is_final, &part.bad_byte_pos)) {
      return;
    }
    records.scan_to(text, at);
    after_piece();
  }
}

}  // namespace

WholeTextEnd read_whole_utf8(TableFile& file, LoadedText* text,
                             size_t* bad_byte_pos, Status* failed,
                             ProgressTask* progress) {
  *text = LoadedText();
  uint64_t file_size = 0;
  if (!file.begin_whole_read(&file_size).ok()) {
    return WholeTextEnd::kNotWhole;
  }
  // Each thread hashes its own part as it reads it: the first its bytes,
  // the second the sums of its blocks, which the hash then takes in order.
  const uint64_t second_from =
      file_size >= TWO_HALVES_BYTES && std::thread::hardware_concurrency() >= 2
          ? file_size - file_size / 100 * SECOND_PART_PERCENT
          : file_size;
  return read_whole_utf8_from(file, file_size, second_from, text, bad_byte_pos,
                              failed, progress);
}

WholeTextEnd read_whole_utf8_from(TableFile& file, uint64_t file_size,
                                  uint64_t second_from, LoadedText* text,
                                  size_t* bad_byte_pos, Status* failed,
                                  ProgressTask* progress) {
  *text = LoadedText();
  *bad_byte_pos = 0;
  *failed = Status();
  if (file_size == 0 || file_size >= SIZE_MAX / 2) {
    return WholeTextEnd::kNotWhole;
  }
  const size_t size = static_cast<size_t>(file_size);
  // One byte more, to find the end where it was.
  LargeBuffer bytes = allocate_large_buffer(size + 1);

  const bool in_two_parts = second_from > 0 && second_from < file_size;
  Part first;
  Part second;
  first.end = in_two_parts ? static_cast<size_t>(second_from) : size;
  second.begin = second.end = first.end;
  if (in_two_parts) {
    second.end = size;
  }
  std::optional<BlockSums> second_sums;
  if (in_two_parts) {
    second_sums.emplace(
        std::string_view(bytes.get() + second.begin, second.end - second.begin),
        second.begin);
  }
  // The first part's records from the title on; the second's from its
  // first line end, which starts a record unless it lies in a quoted
  // field (the index then does not meet them, and goes on to the end).
  TextAhead ahead;
  ahead.first = std::make_unique<RecordsAhead>(size, 0, first.end,
                                               RecordsAhead::From::kHere);
  if (in_two_parts) {
    ahead.second = std::make_unique<RecordsAhead>(
        size, second.begin, second.end, RecordsAhead::From::kAfterLineEnd);
  }
  std::atomic<bool> stop{false};
  std::exception_ptr second_failure;
  const auto read_second = [&] {
    try {
      read_one_part(
          file, bytes.get(), second, true, false, *ahead.second, stop, [&] {
            second_sums->sum_to(second.begin + second.read_bytes.load(
                                                   std::memory_order_relaxed));
          });
    } catch (...) {
      second_failure = std::current_exception();
    }
  };
  std::thread reader;
  if (in_two_parts) {
    try {
      reader = std::thread(read_second);
    } catch (const std::system_error&) {
      // No thread to be had: this one reads both parts.
    }
  }
  const auto tell_progress = [&] {
    if (progress != nullptr) {
      progress->advance(first.read_bytes.load(std::memory_order_relaxed) +
                            second.read_bytes.load(std::memory_order_relaxed),
                        file_size);
    }
  };
  try {
    read_one_part(file, bytes.get(), first, !in_two_parts, true, *ahead.first,
                  stop, tell_progress);
  } catch (...) {
    stop = true;
    if (reader.joinable()) {
      reader.join();
    }
    throw;
  }
  // A fault in the first part is the first of the file: the second part
  // no longer matters.
  if (!first.failed.ok() || first.bad_byte_pos != NO_BAD_BYTE ||
      first.ended_early) {
    stop = true;
  }
  if (reader.joinable()) {
    reader.join();
  } else if (in_two_parts && !stop) {
    read_second();
  }
  if (second_failure) {
    std::rethrow_exception(second_failure);
  }
  if (!first.failed.ok()) {
    *failed = first.failed;
    return WholeTextEnd::kFailed;
  }
  if (first.bad_byte_pos != NO_BAD_BYTE) {
    *bad_byte_pos = first.bad_byte_pos;
    return WholeTextEnd::kUndecodable;
  }
  if (first.ended_early) {
    return WholeTextEnd::kNotWhole;
  }
  if (in_two_parts) {
    if (!second.failed.ok()) {
      *failed = second.failed;
      return WholeTextEnd::kFailed;
    }
    if (second.ended_early) {
      return WholeTextEnd::kNotWhole;
    }
    // The characters that the middle cut, up to where the second part's
    // check began; then its own first fault, if any.
    if (!check_utf8(bytes.get(), &first.checked, second.check_begin, true,
                    bad_byte_pos)) {
      return WholeTextEnd::kUndecodable;
    }
    if (second.bad_byte_pos != NO_BAD_BYTE) {
      *bad_byte_pos = second.bad_byte_pos;
      return WholeTextEnd::kUndecodable;
    }
    file.hash_read(
        std::string_view(bytes.get() + second.begin, second.end - second.begin),
        *second_sums);
  }
  // The file must end where it ended when the read began.
  size_t beyond = 0;
  *failed = file.read_part(file_size, bytes.get() + size, 1, &beyond);
  if (!failed->ok()) {
    return WholeTextEnd::kFailed;
  }
  if (beyond != 0) {
    return WholeTextEnd::kNotWhole;
  }
  tell_progress();
  file.end_whole_read();
  *text = LoadedText(std::move(bytes), size, std::move(ahead));
  return WholeTextEnd::kRead;
}

}  // namespace tabrin
