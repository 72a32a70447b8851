#include "text/shift_jis.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "text/byte_scan.h"
#include "text/shift_jis_tables.h"
#include "text/utf8.h"

namespace tabrin {

// Every character of the tables is in the Basic Multilingual Plane, so
// three bytes hold its UTF-8 form; the fourth says how many it takes (0:
// no character). Four bytes are copied at once, and the position moves on
// by the length.
struct EncodedChar {
  char bytes[3];
  uint8_t length;
};
static_assert(sizeof(EncodedChar) == 4);

namespace {

// Collects UTF-8 in a small buffer and appends it to the string a block at
// a time: one append per character would cost more than the decoding. The
// owner flushes it at the end: an append may run out of memory, which a
// destructor could not report.
class Utf8Sink {
 public:
  explicit Utf8Sink(std::string* out) : out_(out) {}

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

  // Room for `bytes` more bytes at the returned position; commit() says
  // how far they were filled.
  char* room(size_t bytes) {
    if (bytes > sizeof buffer_ - used_) {
      flush();
    }
    return buffer_ + used_;
  }
  void commit(const char* end) { used_ = static_cast<size_t>(end - buffer_); }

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

EncodedChar encode_bmp(uint16_t code_point) {
  EncodedChar encoded = {};
  if (code_point != 0) {
    char utf8[4];
    encoded.length = static_cast<uint8_t>(encode_utf8(code_point, utf8));
    std::memcpy(encoded.bytes, utf8, encoded.length);
  }
  return encoded;
}

std::vector<EncodedChar> encode_table(const uint16_t* table, size_t entries) {
  std::vector<EncodedChar> encoded(entries);
  for (size_t i = 0; i < entries; ++i) {
    encoded[i] = encode_bmp(table[i]);
  }
  return encoded;
}

// The half-width katakana 0xA1..0xDF, U+FF61..U+FF9F.
std::vector<EncodedChar> encode_half_width_kana() {
  std::vector<EncodedChar> encoded;
  for (uint16_t code_point = 0xFF61; code_point <= 0xFF9F; ++code_point) {
    encoded.push_back(encode_bmp(code_point));
  }
  return encoded;
}

// Where decoding a piece stopped.
struct DecodeStop {
  enum Kind { kEnd, kNotDecodable, kCutAtEnd } kind;
  size_t byte_pos;  // of the character that stopped it
};

// Characters decoded between two checks of the sink's room.
constexpr size_t CHARS_PER_ROOM = 256;

// Shift_JIS and code page 932 share their single bytes and their layout of
// two-byte codes; they differ only in the table and its lead bytes.
DecodeStop decode_into_sink(std::string_view bytes, const EncodedChar* encoded,
                            const std::array<int16_t, 256>& leads,
                            Utf8Sink& sink) {
  static const std::vector<EncodedChar> half_width_kana =
      encode_half_width_kana();
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const size_t size = bytes.size();
  size_t byte_pos = 0;
  while (true) {
    const size_t ascii_end = skip_ascii(p, byte_pos, size);
    if (ascii_end != byte_pos) {
      sink.append_ascii(bytes.data() + byte_pos, ascii_end - byte_pos);
    }
    byte_pos = ascii_end;
    // Stay here through a run of kanji and kana, as the UTF-8 check does.
    while (byte_pos < size && p[byte_pos] >= 0x80) {
      char* dst = sink.room(sizeof(EncodedChar) * CHARS_PER_ROOM);
      for (size_t n = 0;
           n < CHARS_PER_ROOM && byte_pos < size && p[byte_pos] >= 0x80; ++n) {
        const unsigned char byte = p[byte_pos];
        const int lead = leads[byte];
        EncodedChar c;
        if (lead == HALF_WIDTH_KANA) {
          c = half_width_kana[byte - 0xA1];
          byte_pos += 1;
        } else {
          if (lead == NO_CHARACTER) {
            sink.commit(dst);
            return {DecodeStop::kNotDecodable, byte_pos};
          }
          if (byte_pos + 1 == size) {
            sink.commit(dst);
            return {DecodeStop::kCutAtEnd, byte_pos};
          }
          const int trail = TRAIL_INDEXES[p[byte_pos + 1]];
          c = trail == NO_CHARACTER
                  ? EncodedChar{}
                  : encoded[static_cast<size_t>(lead) * SHIFT_JIS_TRAIL_COUNT +
                            static_cast<size_t>(trail)];
          if (c.length == 0) {
            sink.commit(dst);
            return {DecodeStop::kNotDecodable, byte_pos};
          }
          byte_pos += 2;
        }
        std::memcpy(dst, &c, sizeof c);
        dst += c.length;
      }
      sink.commit(dst);
    }
    if (byte_pos == size) {
      return {DecodeStop::kEnd, size};
    }
  }
}

DecodeStop decode_double_byte(std::string_view bytes,
                              const EncodedChar* encoded,
                              const std::array<int16_t, 256>& leads,
                              std::string* out) {
  Utf8Sink sink(out);
  const DecodeStop stop = decode_into_sink(bytes, encoded, leads, sink);
  sink.flush();
  return stop;
}

}  // namespace

ShiftJisDecoder ShiftJisDecoder::shift_jis() {
  static const std::vector<EncodedChar> encoded = encode_table(
      SHIFT_JIS_TO_UNICODE, SHIFT_JIS_LEAD_COUNT * SHIFT_JIS_TRAIL_COUNT);
  return ShiftJisDecoder(encoded.data(), &SHIFT_JIS_LEADS);
}

ShiftJisDecoder ShiftJisDecoder::cp932() {
  static const std::vector<EncodedChar> encoded =
      encode_table(CP932_TO_UNICODE, CP932_LEAD_COUNT * SHIFT_JIS_TRAIL_COUNT);
  return ShiftJisDecoder(encoded.data(), &CP932_LEADS);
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
