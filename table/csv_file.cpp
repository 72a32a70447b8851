#include "table/csv_file.h"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <utility>

#include "table/csv_format.h"
#include "table/table_texts.h"
#include "table/whole_text.h"
#include "text/shift_jis.h"
#include "text/utf8.h"

namespace tabrin {

namespace {

// Splits the decoded text into the table: the text is parsed where it
// lies, no copy.
bool parse_decoded(LoadedText text, DecodedTable* read, LoadFailure* failure) {
  if (text.view().empty()) {
    *failure = LoadFailure::no_title();
    return false;
  }
  const Status parsed = parse_csv(std::move(text), &read->table);
  if (!parsed.ok()) {
    *failure = LoadFailure::cannot_read(parsed.failure());
    return false;
  }
  read->is_decoded = true;
  return true;
}

// Reads the file through `decoder` (a Utf8Checker or a ShiftJisDecoder) and
// parses the text. The file is decoded as it is read, while each piece is
// still in the cache, and reading stops at the first byte the decoder
// refuses; its bytes are never held whole beside their text, so a
// Shift_JIS file of a million rows needs no more memory than its UTF-8
// text and its rows. `room` tells how much text a file of a given size
// gives, to reserve it at once.
template <typename Decoder>
bool read_decoded(TableFile& file, Decoder decoder,
                  uint64_t (*room)(uint64_t file_size), DecodedTable* read,
                  LoadFailure* failure, ProgressTask* progress) {
  *read = DecodedTable();
  std::string text;
  bool reserved = false;
  bool decodable = true;
  uint64_t bytes_read = 0;
  const Status was_read =
      file.read_in_pieces([&](std::string_view piece, uint64_t file_size) {
        if (!reserved && file_size > 0) {
          reserved = true;
          text.reserve(static_cast<size_t>(room(file_size)));
          prepare_large_buffer(text.data(), text.capacity());
        }
        decodable = decoder.feed(piece, &text, &read->bad_byte_pos);
        bytes_read += piece.size();
        if (progress != nullptr) {
          progress->advance(bytes_read, file_size);
        }
        return decodable;
      });
  if (!was_read.ok()) {
    *failure = LoadFailure::cannot_read(was_read.failure());
    return false;
  }
  if (!decodable || !decoder.finish(&read->bad_byte_pos)) {
    return true;
  }
  return parse_decoded(LoadedText(std::move(text)), read, failure);
}

// UTF-8 text is the file's bytes: one byte more, so that a file that grew a
// little needs no copy.
uint64_t utf8_room(uint64_t file_size) {
  return file_size + 1;
}

// Kanji grow by half from two bytes to three; only pages that are written
// take memory, so room to spare costs nothing.
uint64_t shift_jis_room(uint64_t file_size) {
  return file_size + file_size / 2 + 16;
}

// The failure of a file that reading as `encoding` got furthest in, up to
// the byte at `bad_byte_pos`. The file is read again up to there, for the
// line that byte is on and for what the file's first bytes show: only a
// file that cannot be loaded is read so, and the readings themselves count
// no lines. A read that fails now gives a kCannotRead.
LoadFailure locate_undecodable(TableFile& file, TextEncoding encoding,
                               uint64_t bad_byte_pos, ProgressTask* progress) {
  LineEndCounter lines;
  std::string first_bytes;
  uint64_t bytes_read = 0;
  const Status was_read = file.read_in_pieces([&](std::string_view piece,
                                                  uint64_t file_size) {
    if (first_bytes.size() < SIGNATURE_BYTES) {
      first_bytes.append(piece.substr(0, SIGNATURE_BYTES - first_bytes.size()));
    }
    if (bytes_read < bad_byte_pos) {
      lines.feed(
          piece.substr(0, static_cast<size_t>(std::min<uint64_t>(
                              piece.size(), bad_byte_pos - bytes_read))));
    }
    bytes_read += piece.size();
    if (progress != nullptr) {
      progress->advance(bytes_read, file_size);
    }
    return bytes_read < bad_byte_pos || first_bytes.size() < SIGNATURE_BYTES;
  });
  if (!was_read.ok()) {
    return LoadFailure::cannot_read(was_read.failure());
  }
  // The byte where the reading stopped is no LF: a CR just before it ends
  // a line.
  return LoadFailure::undecodable(
      encoding, lines.line_ends_before_other_byte() + 1, bad_byte_pos + 1,
      file_signature(first_bytes));
}

}  // namespace

bool read_csv(TableFile& file, DecodedTable* read, LoadFailure* failure,
              ProgressTask* progress) {
  *read = DecodedTable();
  LoadedText text;
  Status failed;
  switch (
      read_whole_utf8(file, &text, &read->bad_byte_pos, &failed, progress)) {
    case WholeTextEnd::kRead:
      return parse_decoded(std::move(text), read, failure);
    case WholeTextEnd::kUndecodable:
      return true;
    case WholeTextEnd::kFailed:
      *failure = LoadFailure::cannot_read(failed.failure());
      return false;
    case WholeTextEnd::kNotWhole:
      break;
  }
  return read_decoded(file, Utf8Checker(), utf8_room, read, failure, progress);
}

bool read_csv_shift_jis(TableFile& file, DecodedTable* read,
                        LoadFailure* failure, ProgressTask* progress) {
  return read_decoded(file, ShiftJisDecoder::shift_jis(), shift_jis_room, read,
                      failure, progress);
}

bool read_csv_cp932(TableFile& file, DecodedTable* read, LoadFailure* failure,
                    ProgressTask* progress) {
  return read_decoded(file, ShiftJisDecoder::cp932(), shift_jis_room, read,
                      failure, progress);
}

bool load_table(TableFile& file, Table* table, LoadFailure* failure,
                ProgressMeter* progress) {
  ProgressTask task(progress, texts::LOADING);
  const struct {
    TextEncoding encoding;
    bool (*read_as)(TableFile&, DecodedTable*, LoadFailure*, ProgressTask*);
  } readings[] = {{TextEncoding::kUtf8, read_csv},
                  {TextEncoding::kShiftJis, read_csv_shift_jis},
                  {TextEncoding::kCp932, read_csv_cp932}};
  DecodedTable read;
  TextEncoding furthest = TextEncoding::kUtf8;
  size_t furthest_pos = 0;
  for (const auto& reading : readings) {
    if (!reading.read_as(file, &read, failure, &task)) {
      return false;
    }
    if (read.is_decoded) {
      *table = std::move(read.table);
      return true;
    }
    if (reading.encoding == TextEncoding::kUtf8 ||
        read.bad_byte_pos > furthest_pos) {
      furthest = reading.encoding;
      furthest_pos = read.bad_byte_pos;
    }
  }
  *failure = locate_undecodable(file, furthest, furthest_pos, &task);
  return false;
}

namespace {

// Hands the bytes on and tells the progress, against the size the file is
// likely to have.
class ProgressSink : public ByteSink {
 public:
  ProgressSink(ByteSink& sink, ProgressTask& task, uint64_t likely_size)
      : sink_(sink), task_(task), likely_size_(likely_size) {}

  Status write(std::string_view bytes) override {
    Status written = sink_.write(bytes);
    if (written.ok()) {
      written_ += bytes.size();
      task_.advance(written_, std::max(written_, likely_size_));
    }
    return written;
  }

 private:
  ByteSink& sink_;
  ProgressTask& task_;
  uint64_t likely_size_;
  uint64_t written_ = 0;
};

}  // namespace

SaveOutcome write_csv(TableFile& file, const Row& header, const RowList& data,
                      OverChange over, ProgressMeter* progress) {
  ProgressTask task(progress, texts::SAVING);
  // The loaded text, as most of it is written again as it was.
  const uint64_t likely_size =
      data.loaded() != nullptr ? data.loaded()->text().size() : 0;
  return file.replace_content(
      [&](ByteSink& sink) {
        ProgressSink counted(sink, task, likely_size);
        return format_csv(header, data, counted);
      },
      over);
}

Status write_recovery_csv(TableFile& file, const Row& header,
                          const RowList& data, std::string* recovery_path,
                          RecoveryReport* report) {
  return file.write_recovery(
      [&](ByteSink& sink) { return format_csv(header, data, sink); },
      recovery_path, report);
}

}  // namespace tabrin
