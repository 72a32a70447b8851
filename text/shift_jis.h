// Shift_JIS and Windows code page 932 to UTF-8, for files that Excel or an
// editor wrote on a Japanese PC. Inside tabrin all text is UTF-8.
#ifndef TABRIN_TEXT_SHIFT_JIS_H_
#define TABRIN_TEXT_SHIFT_JIS_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tabrin {

// A table entry in its UTF-8 form, made once from the generated tables.
struct EncodedChar;

// Decodes Shift_JIS or code page 932 given piece by piece, as a file is
// read, so that a file's bytes need not be held whole beside their text.
class ShiftJisDecoder {
 public:
  // Strict Shift_JIS: JIS X 0208, 0x5C and 0x7E as ASCII, half-width
  // katakana 0xA1..0xDF.
  static ShiftJisDecoder shift_jis();
  // Code page 932: Shift_JIS with the code page's own mappings, the NEC and
  // IBM extensions and the user-defined area (mapped to U+E000..).
  static ShiftJisDecoder cp932();

  // Appends the UTF-8 text of `piece` to *text; a two-byte code may be cut
  // between two pieces. Returns false at the first byte that cannot be
  // decoded, with the position of the code it starts, counted from the
  // start of the first piece, in *bad_byte_pos; nothing more may be fed
  // then.
  bool feed(std::string_view piece, std::string* text, size_t* bad_byte_pos);
  // Returns false, with *bad_byte_pos, when the input ended inside a
  // two-byte code.
  bool finish(size_t* bad_byte_pos) const;

 private:
  ShiftJisDecoder(const EncodedChar* table,
                  const std::array<int16_t, 256>* leads)
      : table_(table), leads_(leads) {}

  const EncodedChar* table_;
  const std::array<int16_t, 256>* leads_;
  size_t consumed_ = 0;  // bytes fed before the current piece
  bool has_pending_lead_ = false;
  char pending_lead_ = 0;  // a lead byte that ended the last piece
};

}  // namespace tabrin

#endif  // TABRIN_TEXT_SHIFT_JIS_H_
