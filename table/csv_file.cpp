#include "table/csv_file.h"

#include <optional>
#include <utility>

#include "table/csv_format.h"
#include "table/text_encoding.h"

namespace tabrin {

namespace {

ReadResult parse_into_result(std::string text) {
  ReadResult result;
  switch (parse_csv(std::move(text), &result.table)) {
    case ParseStatus::kOk:
      break;
    case ParseStatus::kNoRecord:
      result.status = ReadStatus::kNoTitleRow;
      break;
    case ParseStatus::kRowTooLarge:
      result.status = ReadStatus::kRowTooLarge;
      break;
  }
  return result;
}

ReadResult read_failure(std::string error) {
  ReadResult result;
  result.status = ReadStatus::kReadFailed;
  result.error = std::move(error);
  return result;
}

ReadResult decoding_failure(size_t offset) {
  ReadResult result;
  result.status = ReadStatus::kNotThisEncoding;
  result.bad_byte_offset = offset;
  return result;
}

// Decodes the file as it is read, so that its bytes are never held whole
// beside their text: a Shift_JIS file of a million rows needs no more
// memory than its UTF-8 text and its rows.
ReadResult read_decoded(TableFile& file, DoubleByteDecoder decoder) {
  std::string text;
  bool reserved = false;
  bool decodable = true;
  std::string err;
  const bool was_read = file.read_in_pieces(
      [&](std::string_view piece, uint64_t file_size) {
        if (!reserved && file_size > 0) {
          reserved = true;
          // Kanji grow by half from two bytes to three; only pages that
          // are written take memory, so room to spare costs nothing.
          text.reserve(static_cast<size_t>(file_size + file_size / 2 + 16));
          prepare_large_buffer(text.data(), text.capacity());
        }
        decodable = decoder.feed(piece, &text);
        return decodable;
      },
      &err);
  if (!was_read) {
    return read_failure(std::move(err));
  }
  if (!decodable || !decoder.finish()) {
    return decoding_failure(decoder.bad_byte_offset());
  }
  return parse_into_result(std::move(text));
}

// The end of the last UTF-8 character of `bytes` after `from` that cannot
// be cut short by what comes next: a sequence that may go on in the next
// piece is left for then.
size_t end_of_whole_characters(std::string_view bytes, size_t from) {
  size_t start = bytes.size();
  while (start > from && bytes.size() - start < 3 &&
         (static_cast<unsigned char>(bytes[start - 1]) & 0xC0) == 0x80) {
    --start;
  }
  if (start > from && static_cast<unsigned char>(bytes[start - 1]) >= 0xC0) {
    return start - 1;
  }
  return bytes.size();
}

}  // namespace

ReadResult read_csv(TableFile& file) {
  // The file is checked piece by piece as it comes in, while the piece is
  // still in the cache, and reading stops at the first byte that is not
  // UTF-8: a Shift_JIS file is then read twice only in its first piece.
  std::string bytes;
  bool reserved = false;
  size_t checked = 0;  // bytes known to be valid UTF-8
  std::optional<size_t> bad;
  const auto check_up_to = [&](size_t end) {
    bad = find_invalid_utf8(
        std::string_view(bytes).substr(checked, end - checked));
    if (bad) {
      *bad += checked;
    }
    checked = end;
    return !bad;
  };
  std::string err;
  const bool was_read = file.read_in_pieces(
      [&](std::string_view piece, uint64_t file_size) {
        if (!reserved) {
          reserved = true;
          // One byte more, so that a file that grew a little needs no copy.
          bytes.reserve(static_cast<size_t>(file_size) + 1);
          prepare_large_buffer(bytes.data(), bytes.capacity());
        }
        bytes.append(piece);
        return check_up_to(end_of_whole_characters(bytes, checked));
      },
      &err);
  if (!was_read) {
    return read_failure(std::move(err));
  }
  if (bad || !check_up_to(bytes.size())) {
    return decoding_failure(*bad);
  }
  // UTF-8 is parsed where it lies: no copy.
  return parse_into_result(std::move(bytes));
}

ReadResult read_csv_shift_jis(TableFile& file) {
  return read_decoded(file, DoubleByteDecoder::shift_jis());
}

ReadResult read_csv_cp932(TableFile& file) {
  return read_decoded(file, DoubleByteDecoder::cp932());
}

ReadResult load_table(TableFile& file) {
  ReadResult result = read_csv(file);
  if (result.status != ReadStatus::kNotThisEncoding) {
    return result;
  }
  result = read_csv_shift_jis(file);
  if (result.status != ReadStatus::kNotThisEncoding) {
    return result;
  }
  return read_csv_cp932(file);
}

bool write_csv(TableFile& file, const Row& header, const RowList& data,
               std::string* backup_path, std::string* err) {
  return file.replace_content(
      [&](ByteSink& sink) { return format_csv(header, data, sink); },
      backup_path, err);
}

}  // namespace tabrin
