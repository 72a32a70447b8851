#include "table/text_encoding.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "table/shift_jis_tables.h"

namespace tabrin {

namespace {

constexpr uint64_t HIGH_BITS = 0x8080808080808080u;

// True when the 16 bytes at `p` are all ASCII. memcpy compiles to two plain
// loads and keeps the read free of alignment and aliasing trouble.
bool sixteen_ascii_bytes(const unsigned char* p) {
  uint64_t first;
  uint64_t second;
  std::memcpy(&first, p, 8);
  std::memcpy(&second, p + 8, 8);
  return ((first | second) & HIGH_BITS) == 0;
}

// Skips the ASCII bytes from byte_pos on; returns the position of the first
// byte >= 0x80, or size. Table text mixes short ASCII runs (commas, digits,
// mail addresses) with Japanese, so the byte that ends a run is found
// within its eight-byte word by counting zero bits, not byte by byte.
size_t skip_ascii(const unsigned char* p, size_t byte_pos, size_t size) {
  while (size - byte_pos >= 16 && sixteen_ascii_bytes(p + byte_pos)) {
    byte_pos += 16;
  }
  while (size - byte_pos >= 8) {
    uint64_t word;
    std::memcpy(&word, p + byte_pos, 8);
    const uint64_t high = word & HIGH_BITS;
    if (high != 0) {
      const int first_bit = std::endian::native == std::endian::little
                                ? std::countr_zero(high)
                                : std::countl_zero(high);
      return byte_pos + static_cast<size_t>(first_bit) / 8;
    }
    byte_pos += 8;
  }
  while (byte_pos < size && p[byte_pos] < 0x80) {
    ++byte_pos;
  }
  return byte_pos;
}

// What a first byte allows: the sequence length (0 for a byte that cannot
// start one) and the range of the second byte. The narrow ranges after
// E0, ED, F0 and F4 shut out overlong forms, surrogates and code points
// above U+10FFFF; C0, C1 and F5..FF could only start overlong or too large
// sequences.
struct Utf8Lead {
  uint8_t length = 0;
  uint8_t second_min = 0x80;
  uint8_t second_max = 0xBF;
};

constexpr std::array<Utf8Lead, 256> make_utf8_leads() {
  std::array<Utf8Lead, 256> leads{};
  for (int byte = 0xC2; byte <= 0xDF; ++byte) {
    leads[byte].length = 2;
  }
  for (int byte = 0xE0; byte <= 0xEF; ++byte) {
    leads[byte].length = 3;
  }
  for (int byte = 0xF0; byte <= 0xF4; ++byte) {
    leads[byte].length = 4;
  }
  leads[0xE0].second_min = 0xA0;
  leads[0xED].second_max = 0x9F;
  leads[0xF0].second_min = 0x90;
  leads[0xF4].second_max = 0x8F;
  return leads;
}

constexpr std::array<Utf8Lead, 256> UTF8_LEADS = make_utf8_leads();

bool is_continuation(unsigned char byte) {
  return (byte & 0xC0) == 0x80;
}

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
    char* at = buffer_ + used;
    if (code_point < 0x80) {
      at[0] = static_cast<char>(code_point);
      used_ = used + 1;
    } else if (code_point < 0x800) {
      at[0] = static_cast<char>(0xC0 | (code_point >> 6));
      at[1] = static_cast<char>(0x80 | (code_point & 0x3F));
      used_ = used + 2;
    } else {
      at[0] = static_cast<char>(0xE0 | (code_point >> 12));
      at[1] = static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
      at[2] = static_cast<char>(0x80 | (code_point & 0x3F));
      used_ = used + 3;
    }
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
    // Stay here through a run of kanji and kana, as find_invalid_utf8 does.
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

std::optional<size_t> decode_whole(DoubleByteDecoder decoder,
                                   std::string_view bytes, std::string* out) {
  // Kanji take 2 bytes and give 3: this covers Japanese text without
  // growing; only long runs of half-width katakana (1 byte, 3 in UTF-8)
  // make the string grow.
  out->reserve(out->size() + bytes.size() + bytes.size() / 2);
  if (decoder.feed(bytes, out) && decoder.finish()) {
    return std::nullopt;
  }
  return decoder.bad_byte_offset();
}

}  // namespace

std::optional<size_t> find_invalid_utf8(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const size_t size = bytes.size();
  size_t byte_pos = 0;
  while (true) {
    byte_pos = skip_ascii(p, byte_pos, size);
    // Japanese cells are long runs of multi-byte sequences: stay in this
    // loop until the next ASCII byte rather than testing 16 bytes at a time.
    while (byte_pos < size && p[byte_pos] >= 0x80) {
      const Utf8Lead lead = UTF8_LEADS[p[byte_pos]];
      if (lead.length == 0 || size - byte_pos < lead.length) {
        return byte_pos;
      }
      const unsigned char second = p[byte_pos + 1];
      if (second < lead.second_min || second > lead.second_max) {
        return byte_pos;
      }
      if (lead.length >= 3 && !is_continuation(p[byte_pos + 2])) {
        return byte_pos;
      }
      if (lead.length == 4 && !is_continuation(p[byte_pos + 3])) {
        return byte_pos;
      }
      byte_pos += lead.length;
    }
    if (byte_pos == size) {
      return std::nullopt;
    }
  }
}

DoubleByteDecoder DoubleByteDecoder::shift_jis() {
  return DoubleByteDecoder(SHIFT_JIS_TO_UNICODE, &SHIFT_JIS_LEADS);
}

DoubleByteDecoder DoubleByteDecoder::cp932() {
  return DoubleByteDecoder(CP932_TO_UNICODE, &CP932_LEADS);
}

bool DoubleByteDecoder::feed(std::string_view piece, std::string* out) {
  if (piece.empty()) {
    return true;
  }
  if (has_pending_lead_) {
    // The code that the last piece cut in two.
    const char code[2] = {pending_lead_, piece[0]};
    const DecodeStop stop =
        decode_double_byte(std::string_view(code, 2), table_, *leads_, out);
    if (stop.kind != DecodeStop::kEnd) {
      bad_byte_offset_ = consumed_ - 1;
      return false;
    }
    has_pending_lead_ = false;
    piece.remove_prefix(1);
    ++consumed_;
  }
  const DecodeStop stop = decode_double_byte(piece, table_, *leads_, out);
  if (stop.kind == DecodeStop::kNotDecodable) {
    bad_byte_offset_ = consumed_ + stop.byte_pos;
    return false;
  }
  if (stop.kind == DecodeStop::kCutAtEnd) {
    has_pending_lead_ = true;
    pending_lead_ = piece[stop.byte_pos];
  }
  consumed_ += piece.size();
  return true;
}

bool DoubleByteDecoder::finish() {
  if (has_pending_lead_) {
    bad_byte_offset_ = consumed_ - 1;
    return false;
  }
  return true;
}

std::optional<size_t> decode_shift_jis(std::string_view bytes,
                                       std::string* out) {
  return decode_whole(DoubleByteDecoder::shift_jis(), bytes, out);
}

std::optional<size_t> decode_cp932(std::string_view bytes, std::string* out) {
  return decode_whole(DoubleByteDecoder::cp932(), bytes, out);
}

}  // namespace tabrin
