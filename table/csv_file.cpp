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

using Decoder = std::optional<size_t> (*)(std::string_view, std::string*);

ReadResult read_decoded(FileSystem& fs, const std::string& file_path,
                        Decoder decode) {
  std::string bytes;
  std::string err;
  if (!fs.read_whole_file(file_path, &bytes, &err)) {
    return read_failure(std::move(err));
  }
  std::string text;
  // Japanese text grows by about half from two bytes to three.
  text.reserve(bytes.size() + bytes.size() / 2);
  if (std::optional<size_t> bad = decode(bytes, &text)) {
    return decoding_failure(*bad);
  }
  bytes = std::string();  // give the memory back before parsing
  return parse_into_result(std::move(text));
}

}  // namespace

ReadResult read_csv(FileSystem& fs, const std::string& file_path) {
  std::string bytes;
  std::string err;
  if (!fs.read_whole_file(file_path, &bytes, &err)) {
    return read_failure(std::move(err));
  }
  // UTF-8 is parsed where it lies: no copy.
  if (std::optional<size_t> bad = find_invalid_utf8(bytes)) {
    return decoding_failure(*bad);
  }
  return parse_into_result(std::move(bytes));
}

ReadResult read_csv_shift_jis(FileSystem& fs, const std::string& file_path) {
  return read_decoded(fs, file_path, decode_shift_jis);
}

ReadResult read_csv_cp932(FileSystem& fs, const std::string& file_path) {
  return read_decoded(fs, file_path, decode_cp932);
}

ReadResult load_table(FileSystem& fs, const std::string& file_path) {
  ReadResult result = read_csv(fs, file_path);
  if (result.status != ReadStatus::kNotThisEncoding) {
    return result;
  }
  result = read_csv_shift_jis(fs, file_path);
  if (result.status != ReadStatus::kNotThisEncoding) {
    return result;
  }
  return read_csv_cp932(fs, file_path);
}

bool write_csv(FileSystem& fs, const std::string& file_path, const Row& header,
               const RowList& data, std::string* err) {
  return fs.replace_file_content(
      file_path,
      [&](ByteSink& sink) { return format_csv(header, data, sink); }, err);
}

}  // namespace tabrin
