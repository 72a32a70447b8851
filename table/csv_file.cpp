#include "table/csv_file.h"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <utility>

#include "table/csv_format.h"
#include "text/shift_jis.h"
#include "text/utf8.h"

namespace tabrin {

namespace {

// Reads the file through `decoder` (a Utf8Checker or a ShiftJisDecoder) and
// parses the text. The file is decoded as it is read, while each piece is
// still in the cache, and reading stops at the first byte the decoder
// refuses; its bytes are never held whole beside their text, so a
// Shift_JIS file of a million rows needs no more memory than its UTF-8
// text and its rows. `room` tells how much text a file of a given size
// gives, to reserve it at once.
template <typename Decoder>
bool read_decoded(TableFile& file, const std::string& file_path,
                  Decoder decoder, uint64_t (*room)(uint64_t file_size),
                  DecodedTable* read, std::string* err,
                  ProgressTask* progress) {
  *read = DecodedTable();
  std::string text;
  bool reserved = false;
  bool decodable = true;
  uint64_t bytes_read = 0;
  std::string reason;
  const bool was_read = file.read_in_pieces(
      [&](std::string_view piece, uint64_t file_size) {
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
      },
      &reason);
  if (!was_read) {
    *err = cannot_load_message(file_path, reason);
    return false;
  }
  if (!decodable || !decoder.finish(&read->bad_byte_pos)) {
    return true;
  }
  if (text.empty()) {
    *err = file_path +
           " には表題行がありません。1行目に各項目のタイトルをカンマ（\",\"）"
           "で区切って書いてください。";
    return false;
  }
  // UTF-8 is parsed where it lies: no copy.
  if (!parse_csv(std::move(text), &read->table, &reason)) {
    *err = cannot_load_message(file_path, reason);
    return false;
  }
  read->is_decoded = true;
  return true;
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

}  // namespace

std::string cannot_load_message(const std::string& file_path,
                                std::string_view reason) {
  return file_path + " を読み込めません: " + std::string(reason);
}

bool read_csv(TableFile& file, const std::string& file_path, DecodedTable* read,
              std::string* err, ProgressTask* progress) {
  return read_decoded(file, file_path, Utf8Checker(), utf8_room, read, err,
                      progress);
}

bool read_csv_shift_jis(TableFile& file, const std::string& file_path,
                        DecodedTable* read, std::string* err,
                        ProgressTask* progress) {
  return read_decoded(file, file_path, ShiftJisDecoder::shift_jis(),
                      shift_jis_room, read, err, progress);
}

bool read_csv_cp932(TableFile& file, const std::string& file_path,
                    DecodedTable* read, std::string* err,
                    ProgressTask* progress) {
  return read_decoded(file, file_path, ShiftJisDecoder::cp932(), shift_jis_room,
                      read, err, progress);
}

bool load_table(TableFile& file, const std::string& file_path, Table* table,
                std::string* err, ProgressMeter* progress) {
  ProgressTask task(progress, "読み込み中");
  DecodedTable read;
  for (const auto read_as : {read_csv, read_csv_shift_jis, read_csv_cp932}) {
    if (!read_as(file, file_path, &read, err, &task)) {
      return false;
    }
    if (read.is_decoded) {
      *table = std::move(read.table);
      return true;
    }
  }
  *err = file_path +
         " は UTF-8 としても Shift_JIS としても読み込めません。"
         "読めない最初のバイトの位置: " +
         std::to_string(read.bad_byte_pos) + " バイト目（0 から数えます）";
  return false;
}

namespace {

// Hands the bytes on and tells the progress, against the size the file is
// likely to have.
class ProgressSink : public ByteSink {
 public:
  ProgressSink(ByteSink& sink, ProgressTask& task, uint64_t likely_size)
      : sink_(sink), task_(task), likely_size_(likely_size) {}

  bool write(std::string_view bytes, std::string* err) override {
    if (!sink_.write(bytes, err)) {
      return false;
    }
    written_ += bytes.size();
    task_.advance(written_, std::max(written_, likely_size_));
    return true;
  }

 private:
  ByteSink& sink_;
  ProgressTask& task_;
  uint64_t likely_size_;
  uint64_t written_ = 0;
};

}  // namespace

bool write_csv(TableFile& file, const Row& header, const RowList& data,
               std::string* backup_path, std::string* err,
               ProgressMeter* progress) {
  ProgressTask task(progress, "保存中");
  // The loaded text, as most of it is written again as it was.
  const uint64_t likely_size =
      data.loaded() != nullptr ? data.loaded()->text().size() : 0;
  return file.replace_content(
      [&](ByteSink& sink, std::string* write_err) {
        ProgressSink counted(sink, task, likely_size);
        return format_csv(header, data, counted, write_err);
      },
      backup_path, err);
}

bool write_recovery_csv(TableFile& file, const Row& header, const RowList& data,
                        std::string* recovery_path, std::string* err) {
  return file.write_recovery(
      [&](ByteSink& sink, std::string* write_err) {
        return format_csv(header, data, sink, write_err);
      },
      recovery_path, err);
}

}  // namespace tabrin
