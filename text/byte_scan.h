// Looking at eight bytes at a time. The loops that touch every byte of a
// large table (the UTF-8 check and the Shift_JIS decoding of a load,
// lower-casing for a search, splitting CSV) find the byte they stop at
// within a word by counting zero bits, not byte by byte.
#ifndef TABRIN_TEXT_BYTE_SCAN_H_
#define TABRIN_TEXT_BYTE_SCAN_H_

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace tabrin {

inline constexpr uint64_t REPEAT_BYTE = 0x0101010101010101;
inline constexpr uint64_t HIGH_BITS = 0x8080808080808080;
inline constexpr uint64_t LOW_SEVEN_BITS = 0x7F7F7F7F7F7F7F7F;

// The eight bytes at `p` as one word, in memory order. memcpy compiles to
// one plain load and keeps the read free of alignment and aliasing trouble.
inline uint64_t load_word(const void* p) {
  uint64_t word;
  std::memcpy(&word, p, 8);
  return word;
}

// Index in memory order of the first byte whose bit 7 is set in `marks`
// (nonzero), for a word read with load_word.
inline size_t first_marked_byte(uint64_t marks) {
  if constexpr (std::endian::native == std::endian::little) {
    return static_cast<size_t>(std::countr_zero(marks)) / 8;
  } else {
    return static_cast<size_t>(std::countl_zero(marks)) / 8;
  }
}

// Bit 7 of each byte of the result is set exactly where `word` has a zero
// byte: adding 0x7F carries into bit 7 for every nonzero low part, and
// `| word` covers the bytes whose own bit 7 is set. No carry crosses a
// byte, so there are no false hits (unlike the shorter (x - 1) & ~x).
inline uint64_t zero_byte_marks(uint64_t word) {
  return ~(((word & LOW_SEVEN_BITS) + LOW_SEVEN_BITS) | word | LOW_SEVEN_BITS);
}

// Bit 7 of each byte of the result is set exactly where `word` holds the
// byte `c`.
inline uint64_t byte_marks(uint64_t word, char c) {
  return zero_byte_marks(word ^ (static_cast<unsigned char>(c) * REPEAT_BYTE));
}

// Skips the ASCII bytes of p[byte_pos, size); returns the position of the
// first byte >= 0x80, or size. Table text mixes short ASCII runs (commas,
// digits, mail addresses) with Japanese, so long runs go sixteen bytes at a
// step and the byte that ends a run is found within its word.
inline size_t skip_ascii(const unsigned char* p, size_t byte_pos, size_t size) {
  while (size - byte_pos >= 16 &&
         ((load_word(p + byte_pos) | load_word(p + byte_pos + 8)) &
          HIGH_BITS) == 0) {
    byte_pos += 16;
  }
  while (size - byte_pos >= 8) {
    const uint64_t high = load_word(p + byte_pos) & HIGH_BITS;
    if (high != 0) {
      return byte_pos + first_marked_byte(high);
    }
    byte_pos += 8;
  }
  while (byte_pos < size && p[byte_pos] < 0x80) {
    ++byte_pos;
  }
  return byte_pos;
}

}  // namespace tabrin

#endif  // TABRIN_TEXT_BYTE_SCAN_H_
