#include "text/shift_jis.h"

#include <array>
#include <cstdint>
#include <cstring>

#include "text/byte_scan.h"
#include "text/shift_jis_tables.h"
#include "text/utf8.h"

namespace tabrin {

namespace {

// Collects UTF-8 in a small buffer and appends it to the string a block at
// a time: one append per character would cost more than the decoding.
class Utf8Sink {
 public:
  explicit Utf8Sink(std::string* out) : out_(out) {}
  ~Utf8Sink() { flush(); }

  // Short runs (a comma, a number) join the buffer; long ones go straight
  // to the string.
  void append_ascii(const char* bytes, size_t count) {
    if (count > sizeof buffer_ - used_) {
      flush();
      if (count > sizeof buffer_) {
        out_->append(bytes, count);
        return;
      }
    }
    std::memcpy(buffer_ + used_, bytes, count);
    used_ += count;
  }

  // Every character of the Shift_JIS tables is in the Basic Multilingual
  // Plane, so three bytes are enough.
  void append_bmp(uint16_t code_point) {
    if (used_ > sizeof buffer_ - 3) {
      flush();
    }
    // The position is kept in a local: stores through a char pointer may
    // alias any object, so `used_` would be reloaded after every byte.
    const size_t used = used_;
    used_ = used + encode_utf8(code_point, buffer_ + used);
  }

  void flush() {
    out_->append(buffer_, used_);
    used_ = 0;
  }

 private:
  std::string* out_;
  char buffer_[4096];
  size_t used_ = 0;
};

// What a byte >= 0x80 is as the first byte of a character: the index of a
// lead byte in a table of lead_count lead bytes, HALF_WIDTH_KANA for
// 0xA1..0xDF, or NO_CHARACTER. One look-up instead of a chain of range
// tests: this runs once per character of a Shift_JIS file.
constexpr int16_t HALF_WIDTH_KANA = -2;
constexpr int16_t NO_CHARACTER = -1;

constexpr std::array<int16_t, 256> make_lead_indexes(size_t lead_count) {
  std::array<int16_t, 256> indexes{};
  for (int byte = 0; byte < 256; ++byte) {
    int16_t index = NO_CHARACTER;
    if (byte >= 0x81 && byte <= 0x9F) {
      index = static_cast<int16_t>(byte - 0x81);
    } else if (byte >= 0xA1 && byte <= 0xDF) {
      index = HALF_WIDTH_KANA;
    } else if (byte >= 0xE0 && static_cast<size_t>(byte - 0xC1) < lead_count) {
      index = static_cast<int16_t>(byte - 0xC1);
    }
    indexes[byte] = index;
  }
  return indexes;
}

constexpr std::array<int16_t, 256> SHIFT_JIS_LEADS =
    make_lead_indexes(SHIFT_JIS_LEAD_COUNT);
constexpr std::array<int16_t, 256> CP932_LEADS =
    make_lead_indexes(CP932_LEAD_COUNT);

// Index of a trail byte in the tables, or NO_CHARACTER for a byte that
// cannot follow a lead byte (0x00..0x3F, 0x7F, 0xFD..0xFF).
constexpr std::array<int16_t, 256> make_trail_indexes() {
  std::array<int16_t, 256> indexes{};
  for (int byte = 0; byte < 256; ++byte) {
    int16_t index = NO_CHARACTER;
    if (byte >= 0x40 && byte <= 0x7E) {
      index = static_cast<int16_t>(byte - 0x40);
    } else if (byte >= 0x80 && byte <= 0xFC) {
      index = static_cast<int16_t>(byte - 0x41);
    }
    indexes[byte] = index;
  }
  return indexes;
}

constexpr std::array<int16_t, 256> TRAIL_INDEXES = make_trail_indexes();

// What decode_non_ascii returns besides a character's length.
constexpr size_t NOT_DECODABLE = 0;
constexpr size_t CUT_AT_END = SIZE_MAX;  // a lead byte ends the input

// Decodes the character at byte_pos, whose first byte is >= 0x80, into
// sink. Returns the number of bytes it takes, NOT_DECODABLE, or CUT_AT_END.
size_t decode_non_ascii(const unsigned char* p, size_t byte_pos, size_t size,
                        const uint16_t* table,
                        const std::array<int16_t, 256>& leads, Utf8Sink& sink) {
  const unsigned char byte = p[byte_pos];
  const int lead = leads[byte];
  if (lead == HALF_WIDTH_KANA) {
    sink.append_bmp(static_cast<uint16_t>(0xFF61 + (byte - 0xA1)));
    return 1;
  }
  if (lead == NO_CHARACTER) {
    return NOT_DECODABLE;
  }
  if (byte_pos + 1 == size) {
    return CUT_AT_END;
  }
  const int trail = TRAIL_INDEXES[p[byte_pos + 1]];
  if (trail == NO_CHARACTER) {
    return NOT_DECODABLE;
  }
  const uint16_t code_point =
      table[static_cast<size_t>(lead) * SHIFT_JIS_TRAIL_COUNT +
            static_cast<size_t>(trail)];
  if (code_point == 0) {
    return NOT_DECODABLE;
  }
  sink.append_bmp(code_point);
  return 2;
}

// Where decoding a piece stopped.
struct DecodeStop {
  enum Kind { kEnd, kNotDecodable, kCutAtEnd } kind;
  size_t byte_pos;  // of the character that stopped it
};

// Shift_JIS and code page 932 share their single bytes and their layout of
// two-byte codes; they differ only in the table and its lead bytes.
DecodeStop decode_double_byte(std::string_view bytes, const uint16_t* table,
                              const std::array<int16_t, 256>& leads,
                              std::string* out) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const size_t size = bytes.size();
  Utf8Sink sink(out);
  size_t byte_pos = 0;
  while (true) {
    const size_t ascii_end = skip_ascii(p, byte_pos, size);
    if (ascii_end != byte_pos) {
      sink.append_ascii(bytes.data() + byte_pos, ascii_end - byte_pos);
    }
    byte_pos = ascii_end;
    // Stay here through a run of kanji and kana, as the UTF-8 check does.
    while (byte_pos < size && p[byte_pos] >= 0x80) {
      const size_t length =
          decode_non_ascii(p, byte_pos, size, table, leads, sink);
      if (length == NOT_DECODABLE) {
        return {DecodeStop::kNotDecodable, byte_pos};
      }
      if (length == CUT_AT_END) {
        return {DecodeStop::kCutAtEnd, byte_pos};
      }
      byte_pos += length;
    }
    if (byte_pos == size) {
      return {DecodeStop::kEnd, size};
    }
  }
}

}  // namespace

ShiftJisDecoder ShiftJisDecoder::shift_jis() {
  return ShiftJisDecoder(SHIFT_JIS_TO_UNICODE, &SHIFT_JIS_LEADS);
}

ShiftJisDecoder ShiftJisDecoder::cp932() {
  return ShiftJisDecoder(CP932_TO_UNICODE, &CP932_LEADS);
}

bool ShiftJisDecoder::feed(std::string_view piece, std::string* text,
                           size_t* bad_byte_pos) {
  if (piece.empty()) {
    return true;
  }
  if (has_pending_lead_) {
    // The code that the last piece cut in two.
    const char code[2] = {pending_lead_, piece[0]};
    const DecodeStop stop =
        decode_double_byte(std::string_view(code, 2), table_, *leads_, text);
    if (stop.kind != DecodeStop::kEnd) {
      *bad_byte_pos = consumed_ - 1;
      return false;
    }
    has_pending_lead_ = false;
    piece.remove_prefix(1);
    ++consumed_;
  }
  const DecodeStop stop = decode_double_byte(piece, table_, *leads_, text);
  if (stop.kind == DecodeStop::kNotDecodable) {
    *bad_byte_pos = consumed_ + stop.byte_pos;
    return false;
  }
  if (stop.kind == DecodeStop::kCutAtEnd) {
    has_pending_lead_ = true;
    pending_lead_ = piece[stop.byte_pos];
  }
  consumed_ += piece.size();
  return true;
}

bool ShiftJisDecoder::finish(size_t* bad_byte_pos) const {
  if (has_pending_lead_) {
    *bad_byte_pos = consumed_ - 1;
    return false;
  }
  return true;
}

}  // namespace tabrin
