// Text encodings of the files tabrin reads. Inside the program all text is
// UTF-8; files may also come as Shift_JIS, or as Windows code page 932,
// which is what Excel on a Japanese Windows PC writes.
#ifndef TABRIN_TABLE_TEXT_ENCODING_H_
#define TABRIN_TABLE_TEXT_ENCODING_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tabrin {

// Returns the offset of the first byte that does not belong to a valid
// UTF-8 sequence, or nullopt when all of `bytes` is valid UTF-8. Overlong
// forms, surrogates (U+D800..U+DFFF), code points above U+10FFFF and a
// sequence cut short by the end of `bytes` are invalid. A byte-order mark
// is ordinary text here.
std::optional<size_t> find_invalid_utf8(std::string_view bytes);

// Decodes strict Shift_JIS (JIS X 0208, 0x5C and 0x7E as ASCII, half-width
// katakana 0xA1..0xDF) and appends the UTF-8 text to *out. Returns the
// offset of the first byte that cannot be decoded, or nullopt on success;
// on failure *out holds an unspecified prefix.
std::optional<size_t> decode_shift_jis(std::string_view bytes,
                                       std::string* out);

// Decodes Shift_JIS or code page 932 given piece by piece, as a file is
// read, so that a file's bytes need not be held whole beside their text.
class DoubleByteDecoder {
 public:
  static DoubleByteDecoder shift_jis();
  static DoubleByteDecoder cp932();

  // Appends the UTF-8 text of `piece` to *out; a two-byte code may be cut
  // between two pieces. Returns false at the first byte that cannot be
  // decoded; then nothing more may be fed.
  bool feed(std::string_view piece, std::string* out);
  // Returns false when the input ended inside a two-byte code.
  bool finish();
  // After a failure: the offset of the failing code's first byte, counted
  // from the start of the first piece.
  size_t bad_byte_offset() const { return bad_byte_offset_; }

 private:
  DoubleByteDecoder(const uint16_t* table,
                    const std::array<int16_t, 256>* leads)
      : table_(table), leads_(leads) {}

  const uint16_t* table_;
  const std::array<int16_t, 256>* leads_;
  size_t consumed_ = 0;  // bytes fed before the current piece
  bool has_pending_lead_ = false;
  char pending_lead_ = 0;  // a lead byte that ended the last piece
  size_t bad_byte_offset_ = 0;
};

// Decodes Windows code page 932 (Shift_JIS plus the NEC and IBM extensions
// and the user-defined area, mapped to U+E000..) as decode_shift_jis does.
std::optional<size_t> decode_cp932(std::string_view bytes, std::string* out);

}  // namespace tabrin

#endif  // TABRIN_TABLE_TEXT_ENCODING_H_
