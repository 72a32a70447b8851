#include "table/text_encoding.h"

#include <array>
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
// byte >= 0x80, or size.
size_t skip_ascii(const unsigned char* p, size_t byte_pos, size_t size) {
  while (size - byte_pos >= 16 && sixteen_ascii_bytes(p + byte_pos)) {
    byte_pos += 16;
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

  void append_ascii(const char* bytes, size_t count) {
    flush();
    out_->append(bytes, count);
  }

  // Every character of the Shift_JIS tables is in the Basic Multilingual
  // Plane, so three bytes are enough.
  void append_bmp(uint16_t code_point) {
    if (used_ > sizeof buffer_ - 3) {
      flush();
    }
    if (code_point < 0x80) {
      buffer_[used_++] = static_cast<char>(code_point);
    } else if (code_point < 0x800) {
      buffer_[used_++] = static_cast<char>(0xC0 | (code_point >> 6));
      buffer_[used_++] = static_cast<char>(0x80 | (code_point & 0x3F));
    } else {
      buffer_[used_++] = static_cast<char>(0xE0 | (code_point >> 12));
      buffer_[used_++] = static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
      buffer_[used_++] = static_cast<char>(0x80 | (code_point & 0x3F));
    }
  }

  void flush() {
    out_->append(buffer_, used_);
    used_ = 0;
  }

 private:
  std::string* out_;
  char buffer_[1024];
  size_t used_ = 0;
};

// Index of a trail byte in the tables, or -1 for a byte that cannot follow
// a lead byte (0x00..0x3F, 0x7F, 0xFD..0xFF).
int trail_index(unsigned char byte) {
  if (byte >= 0x40 && byte <= 0x7E) {
    return byte - 0x40;
  }
  if (byte >= 0x80 && byte <= 0xFC) {
    return byte - 0x41;
  }
  return -1;
}

// Index of a lead byte in a table of lead_count lead bytes, or -1.
int lead_index(unsigned char byte, size_t lead_count) {
  if (byte >= 0x81 && byte <= 0x9F) {
    return byte - 0x81;
  }
  if (byte >= 0xE0 && static_cast<size_t>(byte - 0xC1) < lead_count) {
    return byte - 0xC1;
  }
  return -1;
}

// Decodes the character at byte_pos, whose first byte is >= 0x80, into
// sink. Returns the number of bytes it takes, or 0 when it has no character.
size_t decode_non_ascii(const unsigned char* p, size_t byte_pos, size_t size,
                        const uint16_t* table, size_t lead_count,
                        Utf8Sink& sink) {
  const unsigned char byte = p[byte_pos];
  if (byte >= 0xA1 && byte <= 0xDF) {
    sink.append_bmp(static_cast<uint16_t>(0xFF61 + (byte - 0xA1)));
    return 1;
  }
  const int lead = lead_index(byte, lead_count);
  if (lead < 0 || byte_pos + 1 == size) {
    return 0;
  }
  const int trail = trail_index(p[byte_pos + 1]);
  if (trail < 0) {
    return 0;
  }
  const uint16_t code_point =
      table[static_cast<size_t>(lead) * SHIFT_JIS_TRAIL_COUNT +
            static_cast<size_t>(trail)];
  if (code_point == 0) {
    return 0;
  }
  sink.append_bmp(code_point);
  return 2;
}

// Shift_JIS and code page 932 share their single bytes and their layout of
// two-byte codes; they differ only in the table and its number of leads.
std::optional<size_t> decode_double_byte(std::string_view bytes,
                                         const uint16_t* table,
                                         size_t lead_count, std::string* out) {
  // Kanji take 2 bytes and give 3: this covers Japanese text without
  // growing; only long runs of half-width katakana (1 byte, 3 in UTF-8)
  // make the string grow.
  out->reserve(out->size() + bytes.size() + bytes.size() / 2);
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
          decode_non_ascii(p, byte_pos, size, table, lead_count, sink);
      if (length == 0) {
        return byte_pos;
      }
      byte_pos += length;
    }
    if (byte_pos == size) {
      return std::nullopt;
    }
  }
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

std::optional<size_t> decode_shift_jis(std::string_view bytes,
                                       std::string* out) {
  return decode_double_byte(bytes, SHIFT_JIS_TO_UNICODE, SHIFT_JIS_LEAD_COUNT,
                            out);
}

std::optional<size_t> decode_cp932(std::string_view bytes, std::string* out) {
  return decode_double_byte(bytes, CP932_TO_UNICODE, CP932_LEAD_COUNT, out);
}

}  // namespace tabrin
