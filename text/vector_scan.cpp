/*
 * Provides byte-scanning loops for text: UTF-8 validation, finding a quote or line end, lowering
 * ASCII letters up to a stop byte, substring search, turning commas into spaces, and a bit mask of
 * the commas in 64 bytes. Each loop has a plain version and, on x86-64, SSE2 and AVX2 versions,
 * each compiled with its own target attribute. The public functions at the end dispatch through
 * current_level, which starts at the processor's best level and can be lowered for tests. The
 * vector versions work on whole blocks and hand the shorter tail, or the exact search after a
 * flagged block, to a narrower version or the plain loop.
 */
#include "text/vector_scan.h"

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <cstring>

#include "text/byte_scan.h"
#include "text/utf8.h"

#if defined(__x86_64__) || defined(_M_X64)
// Defined only on x86-64; it selects the vector versions, the processor query in best_level, and
// the three-way dispatch below.
#define TABRIN_X86_64 1
#include <immintrin.h>
#endif

namespace tabrin {

namespace {

// ---------------------------------------------------------------------------
// Plain C++: the reference the vector versions are held against.

// Japanese cells are long runs of multi-byte sequences: the UTF-8 checks
// stay in this loop until the next ASCII byte rather than test a block at a
// time. Returns where the run ends, or the first byte of a sequence that is
// not well-formed, with *is_bad set.
size_t skip_multi_byte_run(const unsigned char* p, size_t byte_pos, size_t size,
                           bool* is_bad) {
  // Only bytes of 0x80 and up enter the loop; an ASCII byte ends the run without being an error,
  // and the caller skips the ASCII again.
  while (byte_pos < size && p[byte_pos] >= 0x80) {
    const Utf8Lead& lead = UTF8_LEADS[p[byte_pos]];
    // Continuation bytes, C0, C1 and F5..FF have length 0 in UTF8_LEADS. So any byte that passes
    // here starts a sequence of 2 to 4 bytes that all lie before size. A sequence cut by the end
    // is reported at its lead byte.
    if (lead.length == 0 || size - byte_pos < lead.length) {
      *is_bad = true;
      return byte_pos;
    }
    // This read stays in range because the length is at least 2 here. Example E6 9D B1: the length
    // is 3, 9D lies in E6's second-byte range and B1 is a continuation byte, so byte_pos moves on
    // by 3.
    const unsigned char second = p[byte_pos + 1];
    if (second < lead.second_min || second > lead.second_max ||
        (lead.length >= 3 && !is_utf8_continuation(p[byte_pos + 2])) ||
        (lead.length == 4 && !is_utf8_continuation(p[byte_pos + 3]))) {
      *is_bad = true;
      return byte_pos;
    }
    byte_pos += lead.length;
  }
  return byte_pos;
}

size_t valid_utf8_prefix_scalar(const char* text, size_t size) {
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  size_t byte_pos = 0;
  // Alternates an ASCII skip with a multi-byte run. Each pass ends at an ASCII byte unless it
  // stopped at a bad sequence or at the end, so the result is the start of the first bad sequence,
  // or size.
  while (true) {
    byte_pos = skip_ascii(p, byte_pos, size);
    bool is_bad = false;
    byte_pos = skip_multi_byte_run(p, byte_pos, size, &is_bad);
    if (is_bad || byte_pos == size) {
      return byte_pos;
    }
  }
}

// Where a vector check found a block [block_pos, ...) at fault, or the end:
// the exact answer comes from the plain loop, started at a character
// boundary a little before the block. Everything before the block is
// well-formed apart from a character that runs into it, and a byte that is
// not a continuation byte always starts a character there.
size_t finish_utf8_prefix(const char* text, size_t size, size_t block_pos) {
  // Moves forward past continuation bytes to the first byte that starts a character. Example:
  // bytes 28..31 are 9D B1 E3 81 and the block at 32 starts with 82; start moves from 28 to 30,
  // and the plain loop reads E3 81 82 as one character. If all four bytes are continuations, start
  // stops at block_pos.
  size_t start = block_pos < 4 ? 0 : block_pos - 4;
  while (start < block_pos &&
         is_utf8_continuation(static_cast<unsigned char>(text[start]))) {
    ++start;
  }
  // The plain loop counts from start, so start is added back to give a position in the whole text.
  return start + valid_utf8_prefix_scalar(text + start, size - start);
}

bool is_quote_or_line_end(char c) {
  return c == '"' || c == '\r' || c == '\n';
}

size_t find_quote_or_line_end_scalar(const char* p, size_t size) {
  size_t byte_pos = 0;
  // Works eight bytes at a time while a whole word remains, then byte by byte through the last
  // few.
  while (size - byte_pos >= 8) {
    const uint64_t word = load_word(p + byte_pos);
    const uint64_t marks =
        byte_marks(word, '"') | byte_marks(word, '\r') | byte_marks(word, '\n');
    if (marks != 0) {
      return byte_pos + first_marked_byte(marks);
    }
    byte_pos += 8;
  }
  while (byte_pos < size && !is_quote_or_line_end(p[byte_pos])) {
    ++byte_pos;
  }
  return byte_pos;
}

// Without vectors the caller's own loop lowers everything.
size_t lower_simple_blocks_scalar(const char* /*src*/, size_t /*size*/,
                                  char* /*dst*/) {
  // Returning 0 means no bytes were handled, so the caller begins its own loop at the first byte.
  return 0;
}

size_t find_bytes_scalar(std::string_view haystack, std::string_view needle) {
  // A plain std::string_view::find; npos when the needle does not occur.
  return haystack.find(needle);
}

void copy_commas_as_spaces_scalar(const char* src, size_t size, char* dst) {
  size_t byte_pos = 0;
  // ',' ^ 0x0C is ' ': flip that in each comma of a word at once.
  for (; size - byte_pos >= 8; byte_pos += 8) {
    const uint64_t word = load_word(src + byte_pos);
    const uint64_t commas = byte_marks(word, ',');
    const uint64_t spaced = word ^ ((commas >> 7) * 0x0C);
    std::memcpy(dst + byte_pos, &spaced, 8);
  }
  // The last size % 8 bytes, one at a time.
  for (; byte_pos < size; ++byte_pos) {
    dst[byte_pos] = src[byte_pos] == ',' ? ' ' : src[byte_pos];
  }
}

uint64_t comma_marks_scalar(const char* p, size_t size) {
  const size_t count = size < 64 ? size : 64;
  uint64_t marks = 0;
  // Bit i is set when byte i is a comma. Only the first 64 bytes are read, and bits for bytes past
  // size stay clear.
  for (size_t byte_pos = 0; byte_pos < count; ++byte_pos) {
    marks |= uint64_t{p[byte_pos] == ','} << byte_pos;
  }
  return marks;
}

// ---------------------------------------------------------------------------
// x86-64: each function carries its own target, so that the rest of the
// program stays built for the baseline processor.

#ifdef TABRIN_X86_64

// SSE2 has no byte shuffle, which the vector UTF-8 check needs: it skips
// ASCII sixteen bytes at a time and checks the rest with the plain loop.
__attribute__((target("sse2"))) size_t valid_utf8_prefix_sse2(const char* text,
                                                              size_t size) {
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  size_t byte_pos = 0;
  while (true) {
    // _mm_movemask_epi8 collects the top bit of each byte, so 0 means all sixteen bytes are ASCII.
    while (size - byte_pos >= 16 &&
           _mm_movemask_epi8(_mm_loadu_si128(
               reinterpret_cast<const __m128i*>(p + byte_pos))) == 0) {
      byte_pos += 16;
    }
    // Finishes the ASCII run byte by byte, so the multi-byte loop starts at a byte of 0x80 or
    // more, or at the end.
    while (byte_pos < size && p[byte_pos] < 0x80) {
      ++byte_pos;
    }
    bool is_bad = false;
    byte_pos = skip_multi_byte_run(p, byte_pos, size, &is_bad);
    if (is_bad || byte_pos == size) {
      return byte_pos;
    }
  }
}

__attribute__((target("sse2"))) size_t find_quote_or_line_end_sse2(
    const char* p, size_t size) {
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i lf = _mm_set1_epi8('\n');
  size_t byte_pos = 0;
  while (size - byte_pos >= 16) {
    const __m128i block =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + byte_pos));
    // Each compare sets every bit of a matching byte. After the ORs, the movemask gives one bit
    // per byte, and the lowest set bit is the first match in memory order.
    const __m128i hits = _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(block, quote), _mm_cmpeq_epi8(block, cr)),
        _mm_cmpeq_epi8(block, lf));
    const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(hits));
    if (mask != 0) {
      return byte_pos + static_cast<size_t>(__builtin_ctz(mask));
    }
    byte_pos += 16;
  }
  // Fewer than 16 bytes are left; the plain loop searches them and its result is shifted by
  // byte_pos.
  return byte_pos +
         find_quote_or_line_end_scalar(p + byte_pos, size - byte_pos);
}

// Marks the bytes of a block that lower_simple_blocks stops at: lead
// bytes (>= C0) other than E3..E9.
__attribute__((target("sse2"))) __m128i stop_bytes_sse2(__m128i block) {
  // max(b, C0) equals b exactly when b >= C0 as an unsigned byte, so continuation bytes 80..BF are
  // never stops.
  const __m128i is_lead = _mm_cmpeq_epi8(
      _mm_max_epu8(block, _mm_set1_epi8(static_cast<char>(0xC0))), block);
  // Tests both bounds with the same trick: max(b, E3) == b means b >= E3, and min(b, E9) == b
  // means b <= E9.
  const __m128i is_cjk = _mm_and_si128(
      _mm_cmpeq_epi8(
          _mm_max_epu8(block, _mm_set1_epi8(static_cast<char>(0xE3))), block),
      _mm_cmpeq_epi8(
          _mm_min_epu8(block, _mm_set1_epi8(static_cast<char>(0xE9))), block));
  return _mm_andnot_si128(is_cjk, is_lead);
}

__attribute__((target("sse2"))) size_t lower_simple_blocks_sse2(const char* src,
                                                                size_t size,
                                                                char* dst) {
  const __m128i before_a = _mm_set1_epi8('A' - 1);
  const __m128i after_z = _mm_set1_epi8('Z' + 1);
  const __m128i case_bit = _mm_set1_epi8(0x20);
  size_t byte_pos = 0;
  while (size - byte_pos >= 16) {
    const __m128i block =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + byte_pos));
    // Bytes >= 0x80 are negative here, so never taken for letters.
    const __m128i upper = _mm_and_si128(_mm_cmpgt_epi8(block, before_a),
                                        _mm_cmpgt_epi8(after_z, block));
    // A..Z gain 0x20 and become a..z; every other byte is ORed with 0. The block is stored before
    // the stop check, so a block that holds a stop is written too. The returned position is the
    // count of bytes before the stop.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + byte_pos),
                     _mm_or_si128(block, _mm_and_si128(upper, case_bit)));
    const unsigned stops =
        static_cast<unsigned>(_mm_movemask_epi8(stop_bytes_sse2(block)));
    if (stops != 0) {
      return byte_pos + static_cast<size_t>(__builtin_ctz(stops));
    }
    byte_pos += 16;
  }
  // Fewer than 16 bytes remain and none of them has been checked for stops; the caller handles
  // them.
  return byte_pos;
}

// The first of the candidate positions at + i, for each bit i set in
// `candidates`, where the whole needle stands; npos when none.
size_t first_whole_match(const char* h, size_t at, uint32_t candidates,
                         std::string_view needle) {
  // candidates &= candidates - 1 clears the lowest set bit, so positions are tried from lowest to
  // highest, and the first hit is the leftmost match among them.
  for (; candidates != 0; candidates &= candidates - 1) {
    const size_t candidate =
        at + static_cast<size_t>(__builtin_ctz(candidates));
    // The first and last bytes already match, so only the m - 2 bytes between them are compared.
    // For a two-byte needle the comparison is empty and always matches.
    if (std::memcmp(h + candidate + 1, needle.data() + 1, needle.size() - 2) ==
        0) {
      return candidate;
    }
  }
  return std::string_view::npos;
}

// The rest of a search from `at`, where the block loop stopped.
size_t find_rest(std::string_view haystack, size_t at,
                 std::string_view needle) {
  // Searches the tail on its own and maps the position back to the whole haystack; npos passes
  // through unchanged.
  const size_t rest = haystack.substr(at).find(needle);
  return rest == std::string_view::npos ? rest : at + rest;
}

// Candidates where the needle's first and last bytes both stand, sixteen
// at a time, then a comparison of the bytes between (Muła, "SIMD-friendly
// algorithms for substring searching").
__attribute__((target("sse2"))) size_t find_bytes_sse2(
    std::string_view haystack, std::string_view needle) {
  const size_t n = haystack.size();
  const size_t m = needle.size();
  // A needle of 0 or 1 bytes has no separate first and last byte, and a needle longer than the
  // haystack cannot match; std::string_view::find answers both cases.
  if (m < 2 || n < m) {
    return haystack.find(needle);
  }
  const __m128i first = _mm_set1_epi8(needle[0]);
  const __m128i last = _mm_set1_epi8(needle[m - 1]);
  const char* h = haystack.data();
  size_t at = 0;
  // The bound n - at >= m - 1 + 16 keeps the second load, which reads 16 bytes from at + m - 1,
  // inside the haystack. Example n = 20, m = 4: at = 0 runs (20 >= 19), at = 16 does not, and
  // find_rest checks the starts from 16 on.
  for (; n - at >= m - 1 + 16; at += 16) {
    const __m128i block_first =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(h + at));
    const __m128i block_last =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(h + at + m - 1));
    // Bit i is set when h[at + i] equals the needle's first byte and h[at + i + m - 1] equals its
    // last byte.
    const uint32_t candidates = static_cast<uint32_t>(
        _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(first, block_first),
                                        _mm_cmpeq_epi8(last, block_last))));
    const size_t found = first_whole_match(h, at, candidates, needle);
    if (found != std::string_view::npos) {
      return found;
    }
  }
  return find_rest(haystack, at, needle);
}

__attribute__((target("sse2"))) void copy_commas_as_spaces_sse2(const char* src,
                                                                size_t size,
                                                                char* dst) {
  const __m128i comma = _mm_set1_epi8(',');
  // ',' ^ ' ' is 0x0C. Where the compare gives 0xFF, the AND keeps 0x0C, so the XOR turns each
  // comma into a space and leaves every other byte as it was.
  const __m128i flip = _mm_set1_epi8(',' ^ ' ');
  size_t byte_pos = 0;
  for (; size - byte_pos >= 16; byte_pos += 16) {
    const __m128i block =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + byte_pos));
    _mm_storeu_si128(
        reinterpret_cast<__m128i*>(dst + byte_pos),
        _mm_xor_si128(block,
                      _mm_and_si128(_mm_cmpeq_epi8(block, comma), flip)));
  }
  // The last size % 16 bytes go to the plain version, which steps by eight and then by one.
  copy_commas_as_spaces_scalar(src + byte_pos, size - byte_pos, dst + byte_pos);
}

__attribute__((target("sse2"))) uint64_t comma_marks_sse2(const char* p,
                                                          size_t size) {
  // Fewer than 64 bytes cannot fill four 16-byte loads, so the plain loop handles them.
  if (size < 64) {
    return comma_marks_scalar(p, size);
  }
  const __m128i comma = _mm_set1_epi8(',');
  uint64_t marks = 0;
  for (int block = 0; block < 4; ++block) {
    const __m128i bytes =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * block));
    const auto bits =
        static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, comma)));
    // Block k fills bits 16k to 16k + 15, so bit i still stands for byte i.
    marks |= uint64_t{bits} << (16 * block);
  }
  return marks;
}

// The UTF-8 check of Keiser and Lemire ("Validating UTF-8 in less than one
// instruction per byte", 2021): three table look-ups on the high and low
// halves of each byte and of the byte before it flag every bad pair of
// bytes; the bytes two and three back say where a third or fourth byte of
// a character must stand.
constexpr uint8_t TOO_SHORT = 1 << 0;   // lead, then no continuation
constexpr uint8_t TOO_LONG = 1 << 1;    // ASCII, then continuation
constexpr uint8_t OVERLONG_3 = 1 << 2;  // E0 80..9F
constexpr uint8_t TOO_LARGE = 1 << 3;   // F4 90..BF, F5..FF
constexpr uint8_t SURROGATE = 1 << 4;   // ED A0..BF
constexpr uint8_t OVERLONG_2 = 1 << 5;  // C0, C1
constexpr uint8_t TOO_LARGE_1000 = 1 << 6;
constexpr uint8_t OVERLONG_4 = 1 << 6;  // F0 80..8F
constexpr uint8_t TWO_CONTS = 1 << 7;   // continuation, continuation
// Every byte_1_low entry contains these bits. They therefore pass that table's AND whatever the
// low half of the earlier byte is, and depend only on the two high halves.
constexpr uint8_t CARRY = TOO_SHORT | TOO_LONG | TWO_CONTS;

// _mm256_shuffle_epi8 looks up within each 128-bit half separately, so the sixteen entries are
// repeated in both halves.
__attribute__((target("avx2"))) __m256i table16(
    uint8_t t0, uint8_t t1, uint8_t t2, uint8_t t3, uint8_t t4, uint8_t t5,
    uint8_t t6, uint8_t t7, uint8_t t8, uint8_t t9, uint8_t t10, uint8_t t11,
    uint8_t t12, uint8_t t13, uint8_t t14, uint8_t t15) {
  return _mm256_setr_epi8(
      static_cast<char>(t0), static_cast<char>(t1), static_cast<char>(t2),
      static_cast<char>(t3), static_cast<char>(t4), static_cast<char>(t5),
      static_cast<char>(t6), static_cast<char>(t7), static_cast<char>(t8),
      static_cast<char>(t9), static_cast<char>(t10), static_cast<char>(t11),
      static_cast<char>(t12), static_cast<char>(t13), static_cast<char>(t14),
      static_cast<char>(t15), static_cast<char>(t0), static_cast<char>(t1),
      static_cast<char>(t2), static_cast<char>(t3), static_cast<char>(t4),
      static_cast<char>(t5), static_cast<char>(t6), static_cast<char>(t7),
      static_cast<char>(t8), static_cast<char>(t9), static_cast<char>(t10),
      static_cast<char>(t11), static_cast<char>(t12), static_cast<char>(t13),
      static_cast<char>(t14), static_cast<char>(t15));
}

// Three sixteen-entry tables of error bits. They are indexed by the high half of the byte before,
// the low half of the byte before, and the high half of the byte itself.
struct Utf8Tables {
  __m256i byte_1_high;
  __m256i byte_1_low;
  __m256i byte_2_high;
};

// Built again on each call of valid_utf8_prefix_avx2. A pair of bytes is flagged where all three
// look-ups share an error bit.
__attribute__((target("avx2"))) Utf8Tables make_utf8_tables() {
  return {
      table16(TOO_LONG, TOO_LONG, TOO_LONG, TOO_LONG, TOO_LONG, TOO_LONG,
              TOO_LONG, TOO_LONG, TWO_CONTS, TWO_CONTS, TWO_CONTS, TWO_CONTS,
              TOO_SHORT | OVERLONG_2, TOO_SHORT,
              TOO_SHORT | OVERLONG_3 | SURROGATE,
              TOO_SHORT | TOO_LARGE | TOO_LARGE_1000 | OVERLONG_4),
      table16(CARRY | OVERLONG_3 | OVERLONG_2 | OVERLONG_4, CARRY | OVERLONG_2,
              CARRY, CARRY, CARRY | TOO_LARGE,
              CARRY | TOO_LARGE | TOO_LARGE_1000,
              CARRY | TOO_LARGE | TOO_LARGE_1000,
              CARRY | TOO_LARGE | TOO_LARGE_1000,
              CARRY | TOO_LARGE | TOO_LARGE_1000,
              CARRY | TOO_LARGE | TOO_LARGE_1000,
              CARRY | TOO_LARGE | TOO_LARGE_1000,
              CARRY | TOO_LARGE | TOO_LARGE_1000,
              CARRY | TOO_LARGE | TOO_LARGE_1000,
              CARRY | TOO_LARGE | TOO_LARGE_1000 | SURROGATE,
              CARRY | TOO_LARGE | TOO_LARGE_1000,
              CARRY | TOO_LARGE | TOO_LARGE_1000),
      table16(TOO_SHORT, TOO_SHORT, TOO_SHORT, TOO_SHORT, TOO_SHORT, TOO_SHORT,
              TOO_SHORT, TOO_SHORT,
              TOO_LONG | OVERLONG_2 | TWO_CONTS | OVERLONG_3 | TOO_LARGE_1000 |
                  OVERLONG_4,
              TOO_LONG | OVERLONG_2 | TWO_CONTS | OVERLONG_3 | TOO_LARGE,
              TOO_LONG | OVERLONG_2 | TWO_CONTS | SURROGATE | TOO_LARGE,
              TOO_LONG | OVERLONG_2 | TWO_CONTS | SURROGATE | TOO_LARGE,
              TOO_SHORT, TOO_SHORT, TOO_SHORT, TOO_SHORT),
  };
}

// `input` shifted by n bytes, the last n bytes of `previous` coming in.
template <int N>
__attribute__((target("avx2"))) __m256i bytes_before(__m256i input,
                                                     __m256i previous) {
  // The 0x21 permute gives the high half of previous followed by the low half of input. alignr
  // then shifts within each half, so every byte takes the byte N places earlier. Example N = 1:
  // byte 0 gets previous[31] and byte 16 gets input[15].
  return _mm256_alignr_epi8(
      input, _mm256_permute2x128_si256(previous, input, 0x21), 16 - N);
}

// Nonzero bytes where `input`, after `previous`, breaks UTF-8.
__attribute__((target("avx2"))) __m256i utf8_errors(const Utf8Tables& tables,
                                                    __m256i input,
                                                    __m256i previous) {
  const __m256i low_nibble = _mm256_set1_epi8(0x0F);
  const __m256i prev1 = bytes_before<1>(input, previous);
  // srli_epi16 shifts across byte boundaries, so the AND with 0x0F keeps only each byte's own high
  // half as the table index.
  const __m256i byte_1_high = _mm256_shuffle_epi8(
      tables.byte_1_high,
      _mm256_and_si256(_mm256_srli_epi16(prev1, 4), low_nibble));
  const __m256i byte_1_low = _mm256_shuffle_epi8(
      tables.byte_1_low, _mm256_and_si256(prev1, low_nibble));
  const __m256i byte_2_high = _mm256_shuffle_epi8(
      tables.byte_2_high,
      _mm256_and_si256(_mm256_srli_epi16(input, 4), low_nibble));
  // Nonzero where some error bit is set in all three look-ups for the byte and the one before it.
  const __m256i special =
      _mm256_and_si256(_mm256_and_si256(byte_1_high, byte_1_low), byte_2_high);
  const __m256i prev2 = bytes_before<2>(input, previous);
  const __m256i prev3 = bytes_before<3>(input, previous);
  // Only bytes >= E0 two back, or >= F0 three back, reach 0x80.
  const __m256i third = _mm256_subs_epu8(prev2, _mm256_set1_epi8(0xE0 - 0x80));
  const __m256i fourth =
      _mm256_subs_epu8(prev3, _mm256_set1_epi8(static_cast<char>(0xF0 - 0x80)));
  // must_continue is 0x80 exactly where a third or fourth byte of a character is due, and 0
  // elsewhere.
  const __m256i must_continue =
      _mm256_and_si256(_mm256_or_si256(third, fourth),
                       _mm256_set1_epi8(static_cast<char>(0x80)));
  // TWO_CONTS is 0x80. It is set for a continuation byte after another continuation byte, and the
  // XOR cancels it where such a byte is due. The result keeps 0x80 where a byte is due but
  // missing, or present but not due. Example E3 81 82: at 82 both sides are 0x80 and the result is
  // 0.
  return _mm256_xor_si256(must_continue, special);
}

__attribute__((target("avx2"))) size_t valid_utf8_prefix_avx2(const char* text,
                                                              size_t size) {
  const Utf8Tables tables = make_utf8_tables();
  // Starts as zeros, so the first block is checked as if ASCII came before it.
  __m256i previous = _mm256_setzero_si256();
  size_t byte_pos = 0;
  while (size - byte_pos >= 32) {
    const __m256i input =
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + byte_pos));
    // ASCII after a complete character needs no look-up.
    if (_mm256_movemask_epi8(input) == 0) {
      // The last block must not have left a character open.
      const __m256i open = _mm256_subs_epu8(
          previous,
          _mm256_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                           -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                           -1, -1, -1, static_cast<char>(0xF0 - 1),
                           static_cast<char>(0xE0 - 1),
                           static_cast<char>(0xC0 - 1)));
      // The subtraction leaves a nonzero byte only where the last byte of the previous block is >=
      // C0, the one before it >= E0, or the third from last >= F0. In each of these cases a
      // character was started but not finished, and the plain loop decides from this block on.
      if (!_mm256_testz_si256(open, open)) {
        return finish_utf8_prefix(text, size, byte_pos);
      }
    } else {
      const __m256i errors = utf8_errors(tables, input, previous);
      // An error found here may belong to a character that began in the previous block;
      // finish_utf8_prefix backs up to that character and finds the exact first bad byte.
      if (!_mm256_testz_si256(errors, errors)) {
        return finish_utf8_prefix(text, size, byte_pos);
      }
    }
    // Kept so that the next block's look-ups can see the bytes before it.
    previous = input;
    byte_pos += 32;
  }
  // The rest, and a character the last block left open, with the plain
  // loop from the last boundary.
  return finish_utf8_prefix(text, size, byte_pos);
}

// Bit i set where p[i] is '"', CR or LF.
__attribute__((target("avx2"))) uint32_t quote_or_line_end_marks(
    const char* p) {
  // Reads 32 bytes from p; each caller calls it only when at least that many bytes are left.
  const __m256i block = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  return static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_or_si256(
      _mm256_or_si256(_mm256_cmpeq_epi8(block, _mm256_set1_epi8('"')),
                      _mm256_cmpeq_epi8(block, _mm256_set1_epi8('\r'))),
      _mm256_cmpeq_epi8(block, _mm256_set1_epi8('\n')))));
}

__attribute__((target("avx2"))) size_t find_quote_or_line_end_avx2(
    const char* p, size_t size) {
  size_t byte_pos = 0;
  // 64 bytes a step: a typical record is over in two or three.
  while (size - byte_pos >= 64) {
    // Two 32-byte masks joined into one 64-bit mask; __builtin_ctzll gives the first hit in order.
    const uint64_t marks = quote_or_line_end_marks(p + byte_pos) |
                           uint64_t{quote_or_line_end_marks(p + byte_pos + 32)}
                               << 32;
    if (marks != 0) {
      return byte_pos + static_cast<size_t>(__builtin_ctzll(marks));
    }
    byte_pos += 64;
  }
  // Checks one more 32-byte block if it fits. Fewer than 32 bytes go to the SSE2 version, which
  // ends in the plain loop.
  if (size - byte_pos >= 32) {
    const uint32_t marks = quote_or_line_end_marks(p + byte_pos);
    if (marks != 0) {
      return byte_pos + static_cast<size_t>(__builtin_ctz(marks));
    }
    byte_pos += 32;
  }
  return byte_pos + find_quote_or_line_end_sse2(p + byte_pos, size - byte_pos);
}

__attribute__((target("avx2"))) size_t lower_simple_blocks_avx2(const char* src,
                                                                size_t size,
                                                                char* dst) {
  const __m256i before_a = _mm256_set1_epi8('A' - 1);
  const __m256i after_z = _mm256_set1_epi8('Z' + 1);
  const __m256i case_bit = _mm256_set1_epi8(0x20);
  const __m256i lead_min = _mm256_set1_epi8(static_cast<char>(0xC0));
  const __m256i cjk_min = _mm256_set1_epi8(static_cast<char>(0xE3));
  const __m256i cjk_max = _mm256_set1_epi8(static_cast<char>(0xE9));
  size_t byte_pos = 0;
  while (size - byte_pos >= 32) {
    const __m256i block =
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + byte_pos));
    const __m256i upper = _mm256_and_si256(_mm256_cmpgt_epi8(block, before_a),
                                           _mm256_cmpgt_epi8(after_z, block));
    _mm256_storeu_si256(
        reinterpret_cast<__m256i*>(dst + byte_pos),
        _mm256_or_si256(block, _mm256_and_si256(upper, case_bit)));
    // Applies the same stop rule as stop_bytes_sse2: a byte >= C0 outside E3..E9.
    const __m256i is_lead =
        _mm256_cmpeq_epi8(_mm256_max_epu8(block, lead_min), block);
    const __m256i is_cjk = _mm256_and_si256(
        _mm256_cmpeq_epi8(_mm256_max_epu8(block, cjk_min), block),
        _mm256_cmpeq_epi8(_mm256_min_epu8(block, cjk_max), block));
    const unsigned stops = static_cast<unsigned>(
        _mm256_movemask_epi8(_mm256_andnot_si256(is_cjk, is_lead)));
    if (stops != 0) {
      return byte_pos + static_cast<size_t>(__builtin_ctz(stops));
    }
    byte_pos += 32;
  }
  // Fewer than 32 bytes remain unchecked; the caller handles them.
  return byte_pos;
}

__attribute__((target("avx2"))) size_t find_bytes_avx2(
    std::string_view haystack, std::string_view needle) {
  const size_t n = haystack.size();
  const size_t m = needle.size();
  if (m < 2 || n < m) {
    return haystack.find(needle);
  }
  const __m256i first = _mm256_set1_epi8(needle[0]);
  const __m256i last = _mm256_set1_epi8(needle[m - 1]);
  const char* h = haystack.data();
  size_t at = 0;
  // Uses the same bound as the SSE2 search, for 32-byte loads.
  for (; n - at >= m - 1 + 32; at += 32) {
    const __m256i block_first =
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(h + at));
    const __m256i block_last =
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(h + at + m - 1));
    const uint32_t candidates = static_cast<uint32_t>(_mm256_movemask_epi8(
        _mm256_and_si256(_mm256_cmpeq_epi8(first, block_first),
                         _mm256_cmpeq_epi8(last, block_last))));
    const size_t found = first_whole_match(h, at, candidates, needle);
    if (found != std::string_view::npos) {
      return found;
    }
  }
  // Starts from at onward go to the SSE2 search on the tail, and its position is shifted back by
  // at.
  const size_t rest = find_bytes_sse2(haystack.substr(at), needle);
  return rest == std::string_view::npos ? rest : at + rest;
}

__attribute__((target("avx2"))) void copy_commas_as_spaces_avx2(const char* src,
                                                                size_t size,
                                                                char* dst) {
  const __m256i comma = _mm256_set1_epi8(',');
  const __m256i flip = _mm256_set1_epi8(',' ^ ' ');
  size_t byte_pos = 0;
  for (; size - byte_pos >= 32; byte_pos += 32) {
    const __m256i block =
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + byte_pos));
    _mm256_storeu_si256(
        reinterpret_cast<__m256i*>(dst + byte_pos),
        _mm256_xor_si256(
            block, _mm256_and_si256(_mm256_cmpeq_epi8(block, comma), flip)));
  }
  // The remaining bytes go through the SSE2 version and then the plain one.
  copy_commas_as_spaces_sse2(src + byte_pos, size - byte_pos, dst + byte_pos);
}

__attribute__((target("avx2"))) uint64_t comma_marks_avx2(const char* p,
                                                          size_t size) {
  if (size < 64) {
    return comma_marks_scalar(p, size);
  }
  const __m256i comma = _mm256_set1_epi8(',');
  const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  const __m256i high =
      _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
  const auto low_bits = static_cast<uint32_t>(
      _mm256_movemask_epi8(_mm256_cmpeq_epi8(low, comma)));
  const auto high_bits = static_cast<uint32_t>(
      _mm256_movemask_epi8(_mm256_cmpeq_epi8(high, comma)));
  // Bits 0..31 come from the first 32 bytes and bits 32..63 from the next 32, so bit i stands for
  // byte i.
  return uint64_t{low_bits} | uint64_t{high_bits} << 32;
}

VectorLevel best_level() {
  // __builtin_cpu_init must run before __builtin_cpu_supports when the query is made during static
  // initialisation, as it is for BEST_LEVEL.
  __builtin_cpu_init();
  // SSE2 is part of every x86-64 processor, so it is the lowest level returned here.
  return __builtin_cpu_supports("avx2") ? VectorLevel::kAvx2
                                        : VectorLevel::kSse2;
}

#else  // not x86-64

VectorLevel best_level() {
  return VectorLevel::kScalar;
}

#endif

// Set once at start-up; it is the upper bound for both supported_vector_levels and
// use_vector_level_for_testing.
const VectorLevel BEST_LEVEL = best_level();
// Every dispatch reads this level on each call; only use_vector_level_for_testing changes it.
VectorLevel current_level = BEST_LEVEL;

}  // namespace

VectorLevel vector_level() {
  return current_level;
}

std::vector<VectorLevel> supported_vector_levels() {
  // Relies on the order kScalar < kSse2 < kAvx2 used by the comparisons, so the list runs from
  // scalar up to the best level.
  std::vector<VectorLevel> levels = {VectorLevel::kScalar};
  if (BEST_LEVEL >= VectorLevel::kSse2) {
    levels.push_back(VectorLevel::kSse2);
  }
  if (BEST_LEVEL >= VectorLevel::kAvx2) {
    levels.push_back(VectorLevel::kAvx2);
  }
  return levels;
}

const char* vector_level_name(VectorLevel level) {
  switch (level) {
    case VectorLevel::kScalar:
      return "scalar";
    case VectorLevel::kSse2:
      return "SSE2";
    case VectorLevel::kAvx2:
      return "AVX2";
  }
  // Reached only for a value outside the three enumerators.
  return "?";
}

void use_vector_level_for_testing(VectorLevel level) {
  // Debug builds stop on a level the processor lacks. Otherwise std::min clamps the level, so no
  // vector version the processor cannot run is ever picked.
  assert(level <= BEST_LEVEL);
  current_level = std::min(level, BEST_LEVEL);
}

#ifdef TABRIN_X86_64
// The version of a loop for the level in use.
template <typename Function>
Function* chosen(Function* avx2, Function* sse2, Function* scalar) {
  // Decided on every call, so a level set for testing applies from the next call on.
  switch (current_level) {
    case VectorLevel::kAvx2:
      return avx2;
    case VectorLevel::kSse2:
      return sse2;
    case VectorLevel::kScalar:
      break;
  }
  return scalar;
}
// Pastes the suffixes onto the loop name, so each loop needs all three versions with matching
// signatures.
#define TABRIN_CHOSEN(name) chosen(name##_avx2, name##_sse2, name##_scalar)
#else
// Without x86-64 only the plain versions exist, and they are called directly.
#define TABRIN_CHOSEN(name) name##_scalar
#endif

size_t valid_utf8_prefix(const char* p, size_t size) {
  // valid_utf8_length calls this for the count of leading bytes that are well-formed UTF-8.
  return TABRIN_CHOSEN(valid_utf8_prefix)(p, size);
}

size_t find_quote_or_line_end(const char* p, size_t size) {
  return TABRIN_CHOSEN(find_quote_or_line_end)(p, size);
}

size_t lower_simple_blocks(const char* src, size_t size, char* dst) {
  return TABRIN_CHOSEN(lower_simple_blocks)(src, size, dst);
}

size_t find_bytes(std::string_view haystack, std::string_view needle) {
  return TABRIN_CHOSEN(find_bytes)(haystack, needle);
}

void copy_commas_as_spaces(const char* src, size_t size, char* dst) {
  TABRIN_CHOSEN(copy_commas_as_spaces)(src, size, dst);
}

uint64_t comma_marks(const char* p, size_t size) {
  return TABRIN_CHOSEN(comma_marks)(p, size);
}

}  // namespace tabrin
