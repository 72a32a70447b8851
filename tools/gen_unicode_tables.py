#!/usr/bin/env python3
"""Generates text/unicode_tables.h and text/unicode_tables.cpp: the
character data behind tabrin's case-insensitive search, white space and
decimal digits.

Run from anywhere:  python3 tools/gen_unicode_tables.py [UCD directory]

The data comes from the Unicode Character Database 15.0, by default the copy
that the Debian package unicode-data installs in /usr/share/unicode:

- UnicodeData.txt: the simple lower-case mapping (field 13) and the decimal
  digit value (field 6);
- SpecialCasing.txt: the unconditional full lower-case mappings, which
  override the simple ones (U+0130 becomes U+0069 U+0307). The conditional
  entries are skipped: the language-specific ones (Turkish, Lithuanian...)
  because tabrin never follows a locale, and Final_Sigma because the code
  applies it itself;
- DerivedCoreProperties.txt: Cased and Case_Ignorable, which decide the
  Final_Sigma condition;
- PropList.txt: White_Space.

The script refuses files of another Unicode version, and checks the shapes
that the C++ code relies on (how far a lower-case form can grow in UTF-8,
decimal digits in runs of ten), so a new database cannot slip a table past
code that no longer fits it. Standard library only.
"""

import os
import sys

UNICODE_VERSION = "15.0.0"
DEFAULT_UCD = "/usr/share/unicode"
MAX_CODE_POINT = 0x10FFFF

# Code points per block of the two-stage lower-case table. 128 keeps the
# table small (a few dozen distinct blocks) while one index load finds any
# code point's block.
LOWER_SHIFT = 7
LOWER_BLOCK_SIZE = 1 << LOWER_SHIFT

# Lower-case table entries at or above this value name a multi-character
# mapping; below it they are the difference from the code point.
LOWER_MULTI = 0x40000000

HERE = os.path.dirname(os.path.abspath(__file__))
OUT_DIR = os.path.join(HERE, "..", "text")


def fail(message):
    sys.exit("gen_unicode_tables.py: " + message)


def read_ucd_file(ucd_dir, name):
    """Returns the lines of a UCD file after checking its version header."""
    path = os.path.join(ucd_dir, name)
    with open(path, encoding="utf-8") as f:
        lines = f.read().splitlines()
    if name != "UnicodeData.txt":
        # UnicodeData.txt has no header; the others name their version.
        expected = "# %s-%s.txt" % (name[:-4], UNICODE_VERSION)
        if not lines or lines[0].strip() != expected:
            fail("%s is not version %s (first line %r)" %
                 (path, UNICODE_VERSION, lines[0] if lines else ""))
    return lines


def data_fields(line):
    """Splits a UCD data line into stripped fields; None for comments."""
    line = line.split("#", 1)[0].strip()
    if not line:
        return None
    return [field.strip() for field in line.split(";")]


def parse_code_range(text):
    if ".." in text:
        first, last = text.split("..")
        return int(first, 16), int(last, 16)
    return int(text, 16), int(text, 16)


def read_unicode_data(ucd_dir):
    """Returns (simple lower mapping, decimal digit value, general category)
    as dicts keyed by code point. Ranges (<CJK Ideograph, First> ...) have
    none of these, so only their category is filled in."""
    simple_lower = {}
    decimal = {}
    category = {}
    range_first = None
    for line in read_ucd_file(ucd_dir, "UnicodeData.txt"):
        fields = line.split(";")
        if len(fields) != 15:
            fail("UnicodeData.txt: bad line %r" % line)
        code = int(fields[0], 16)
        name = fields[1]
        if name.endswith(", First>"):
            range_first = code
            continue
        if name.endswith(", Last>"):
            for c in range(range_first, code + 1):
                category[c] = fields[2]
            range_first = None
            continue
        category[code] = fields[2]
        if fields[6]:
            decimal[code] = int(fields[6])
        if fields[13]:
            simple_lower[code] = int(fields[13], 16)
    return simple_lower, decimal, category


def read_special_lower(ucd_dir):
    """Returns the unconditional full lower-case mappings of
    SpecialCasing.txt as {code point: [code points]}."""
    special = {}
    saw_final_sigma = False
    for line in read_ucd_file(ucd_dir, "SpecialCasing.txt"):
        fields = data_fields(line)
        if fields is None:
            continue
        # code; lower; title; upper; [conditions;] -> the last field is
        # empty after the final ";".
        if len(fields) == 5:
            conditions = ""
        elif len(fields) == 6:
            conditions = fields[4]
        else:
            fail("SpecialCasing.txt: bad line %r" % line)
        code = int(fields[0], 16)
        if conditions:
            if conditions == "Final_Sigma":
                if code != 0x03A3:
                    fail("Final_Sigma for U+%04X, code expects U+03A3" %
                         code)
                saw_final_sigma = True
            continue
        special[code] = [int(c, 16) for c in fields[1].split()]
    if not saw_final_sigma:
        fail("SpecialCasing.txt has no Final_Sigma entry for U+03A3")
    return special


def read_property(ucd_dir, file_name, property_name):
    """Returns the set of code points with a binary property."""
    result = set()
    for line in read_ucd_file(ucd_dir, file_name):
        fields = data_fields(line)
        if fields is None or fields[1] != property_name:
            continue
        first, last = parse_code_range(fields[0])
        result.update(range(first, last + 1))
    if not result:
        fail("%s has no %s" % (file_name, property_name))
    return result


def to_ranges(code_points):
    """Sorted, merged [first, last] ranges of a set of code points."""
    ranges = []
    for c in sorted(code_points):
        if ranges and ranges[-1][1] == c - 1:
            ranges[-1][1] = c
        else:
            ranges.append([c, c])
    return ranges


def utf8_length(c):
    return 1 if c < 0x80 else 2 if c < 0x800 else 3 if c < 0x10000 else 4


def full_lower_mappings(simple_lower, special):
    """{code point: [code points]} for every code point whose full
    lower-case form differs from itself."""
    mappings = {c: [lower] for c, lower in simple_lower.items()}
    for c, lower in special.items():
        mappings[c] = lower
    return {c: m for c, m in mappings.items() if m != [c]}


def check_lower_growth(mappings):
    """The C++ code sizes its output as 3/2 of the input bytes."""
    for c, lower in mappings.items():
        grown = sum(utf8_length(x) for x in lower)
        if 2 * grown > 3 * utf8_length(c):
            fail("lower-case form of U+%04X grows more than 3/2 in UTF-8" % c)


def check_no_lower_in(mappings, first, last, why):
    for c in mappings:
        if first <= c <= last:
            fail("U+%04X has a lower-case form; the fast path for %s "
                 "assumes none in U+%04X..U+%04X" % (c, why, first, last))


def digit_zeros(decimal, category):
    """The code points of digit zero, each starting a run of ten digits
    valued 0..9. Checks that every decimal digit sits in such a run and
    that the decimal digits are exactly general category Nd."""
    nd = {c for c, gc in category.items() if gc == "Nd"}
    if nd != set(decimal):
        fail("decimal digit values and category Nd disagree")
    zeros = sorted(c for c, v in decimal.items() if v == 0)
    covered = set()
    for z in zeros:
        for v in range(10):
            if decimal.get(z + v) != v:
                fail("digits from U+%04X are not a run of ten" % z)
            covered.add(z + v)
    if covered != set(decimal):
        fail("some decimal digits are outside runs of ten")
    return zeros


def build_lower_table(mappings):
    """Returns (limit, index, blocks, multi) of the two-stage table."""
    multi = []
    entry = {}
    for c in sorted(mappings):
        lower = mappings[c]
        if len(lower) == 1:
            entry[c] = lower[0] - c
        else:
            if len(lower) > 3:
                fail("U+%04X lower-cases to more than three characters" % c)
            entry[c] = LOWER_MULTI + len(multi)
            multi.append((c, lower))
    limit = (max(mappings) // LOWER_BLOCK_SIZE + 1) * LOWER_BLOCK_SIZE
    blocks = [tuple([0] * LOWER_BLOCK_SIZE)]  # block 0: nothing changes
    block_number = {blocks[0]: 0}
    index = []
    for start in range(0, limit, LOWER_BLOCK_SIZE):
        block = tuple(entry.get(c, 0)
                      for c in range(start, start + LOWER_BLOCK_SIZE))
        if block not in block_number:
            block_number[block] = len(blocks)
            blocks.append(block)
        index.append(block_number[block])
    if len(blocks) > 256:
        fail("more than 256 lower-case blocks; widen LOWER_INDEX")
    return limit, index, blocks, multi


def hex_lines(values, width, per_line, signed=False):
    """Formats numbers as hex literals, `per_line` to a line."""
    def literal(v):
        if signed and v < 0:
            return "-0x%0*X" % (width, -v)
        return "0x%0*X" % (width, v)
    items = [literal(v) for v in values]
    lines = []
    for i in range(0, len(items), per_line):
        lines.append("    " + ", ".join(items[i:i + per_line]) + ",")
    return "\n".join(lines)


def range_array(name, ranges):
    body = []
    for i in range(0, len(ranges), 3):
        chunk = ranges[i:i + 3]
        body.append("    " + " ".join("{0x%05X, 0x%05X}," % (a, b)
                                      for a, b in chunk))
    return "const Range %s[%d] = {\n%s\n};\n" % (name, len(ranges),
                                                "\n".join(body))


HEADER_TEMPLATE = """\
// Generated by tools/gen_unicode_tables.py from the Unicode Character
// Database {version}. Do not edit by hand: change the script and run it again.
//
// Character data for text/unicode_text.cpp only. Nothing else includes
// this header.
#ifndef TABRIN_TEXT_UNICODE_TABLES_H_
#define TABRIN_TEXT_UNICODE_TABLES_H_

#include <cstdint>

namespace tabrin {{
namespace unicode_tables {{

// An inclusive range of code points. Range arrays are sorted, disjoint and
// merged, so a binary search on `first` finds a code point's range.
struct Range {{
  char32_t first;
  char32_t last;
}};

// Full lower-case mapping (UnicodeData.txt with the unconditional entries
// of SpecialCasing.txt) as a two-stage table: the entry of code point c
// below LOWER_LIMIT is
//   LOWER_BLOCKS[LOWER_INDEX[c >> LOWER_SHIFT]][c & (LOWER_BLOCK_SIZE - 1)]
// and reads: 0, c is its own lower case; below LOWER_MULTI, the lower case
// is the single code point c + entry; from LOWER_MULTI up, the lower case is
// LOWER_MULTI_FORMS[entry - LOWER_MULTI]. Block 0 is all zeros, so
// LOWER_INDEX[c >> LOWER_SHIFT] == 0 means no code point of the block
// changes. Code points from LOWER_LIMIT up never change.
//
// U+03A3 maps here to U+03C3; the caller applies Final_Sigma.
//
// No lower-case form is longer in UTF-8 than 3/2 of its character's bytes,
// and no code point in U+3000..U+9FFF, nor any of four bytes but those in
// U+10000..U+1FFFF, has a lower-case form (the generator checks both).
inline constexpr int LOWER_SHIFT = {shift};
inline constexpr char32_t LOWER_BLOCK_SIZE = {block_size};
inline constexpr char32_t LOWER_LIMIT = 0x{limit:X};
inline constexpr int32_t LOWER_MULTI = 0x{multi_base:X};
extern const uint8_t LOWER_INDEX[{index_size}];
extern const int32_t LOWER_BLOCKS[{block_count}][{block_size}];

struct LowerMultiForm {{
  char32_t code_points[3];
  uint8_t count;
}};
extern const LowerMultiForm LOWER_MULTI_FORMS[{multi_count}];

// Cased and Case_Ignorable (DerivedCoreProperties.txt), for Final_Sigma.
extern const Range CASED[{cased_count}];
extern const Range CASE_IGNORABLE[{ignorable_count}];

// White_Space (PropList.txt).
extern const Range WHITE_SPACE[{white_space_count}];

// Decimal digits (UnicodeData.txt field 6, exactly general category Nd)
// come in runs of ten valued 0..9; these are the code points of each run's
// zero, sorted.
extern const char32_t DIGIT_ZEROS[{zero_count}];

}}  // namespace unicode_tables
}}  // namespace tabrin

#endif  // TABRIN_TEXT_UNICODE_TABLES_H_
"""


def write_file(path, text):
    with open(path, "w", encoding="utf-8", newline="\n") as f:
        f.write(text)


def main():
    ucd_dir = sys.argv[1] if len(sys.argv) > 1 else DEFAULT_UCD
    simple_lower, decimal, category = read_unicode_data(ucd_dir)
    special = read_special_lower(ucd_dir)
    cased = read_property(ucd_dir, "DerivedCoreProperties.txt", "Cased")
    ignorable = read_property(ucd_dir, "DerivedCoreProperties.txt",
                              "Case_Ignorable")
    white_space = read_property(ucd_dir, "PropList.txt", "White_Space")

    mappings = full_lower_mappings(simple_lower, special)
    check_lower_growth(mappings)
    check_no_lower_in(mappings, 0x3000, 0x9FFF, "CJK text")
    check_no_lower_in(mappings, 0x20000, MAX_CODE_POINT, "four-byte text")
    if mappings.get(0x03A3) != [0x03C3]:
        fail("U+03A3 does not lower-case to U+03C3")
    zeros = digit_zeros(decimal, category)
    limit, index, blocks, multi = build_lower_table(mappings)

    version = ".".join(UNICODE_VERSION.split(".")[:2])
    header = HEADER_TEMPLATE.format(
        version=version, shift=LOWER_SHIFT, block_size=LOWER_BLOCK_SIZE,
        limit=limit, multi_base=LOWER_MULTI, index_size=len(index),
        block_count=len(blocks), multi_count=len(multi),
        cased_count=len(to_ranges(cased)),
        ignorable_count=len(to_ranges(ignorable)),
        white_space_count=len(to_ranges(white_space)),
        zero_count=len(zeros))

    parts = [
        "// Generated by tools/gen_unicode_tables.py from the Unicode "
        "Character\n// Database %s. Do not edit by hand: change the script "
        "and run it again.\n" % version,
        '#include "text/unicode_tables.h"\n',
        "namespace tabrin {\nnamespace unicode_tables {\n",
        "// clang-format off\n",
        "const uint8_t LOWER_INDEX[%d] = {\n%s\n};\n" %
        (len(index), hex_lines(index, 2, 12)),
    ]
    block_texts = []
    for number, block in enumerate(blocks):
        block_texts.append("    // Block %d\n    {\n%s\n    }," %
                           (number, "\n".join(
                               "  " + line for line in
                               hex_lines(block, 5, 7, signed=True)
                               .split("\n"))))
    parts.append("const int32_t LOWER_BLOCKS[%d][%d] = {\n%s\n};\n" %
                 (len(blocks), LOWER_BLOCK_SIZE, "\n".join(block_texts)))
    multi_lines = []
    for c, lower in multi:
        padded = lower + [0] * (3 - len(lower))
        multi_lines.append("    {{%s}, %d},  // U+%04X" %
                           (", ".join("0x%04X" % x for x in padded),
                            len(lower), c))
    parts.append("const LowerMultiForm LOWER_MULTI_FORMS[%d] = {\n%s\n};\n" %
                 (len(multi), "\n".join(multi_lines)))
    parts.append(range_array("CASED", to_ranges(cased)))
    parts.append(range_array("CASE_IGNORABLE", to_ranges(ignorable)))
    parts.append(range_array("WHITE_SPACE", to_ranges(white_space)))
    parts.append("const char32_t DIGIT_ZEROS[%d] = {\n%s\n};\n" %
                 (len(zeros), hex_lines(zeros, 5, 8)))
    parts.append("// clang-format on\n\n"
                 "}  // namespace unicode_tables\n}  // namespace tabrin\n")

    write_file(os.path.join(OUT_DIR, "unicode_tables.h"), header)
    write_file(os.path.join(OUT_DIR, "unicode_tables.cpp"),
               "\n".join(parts))
    print("lower-case mappings: %d in %d blocks (limit U+%04X); "
          "multi-character: %d; Cased ranges: %d; Case_Ignorable ranges: %d;"
          " White_Space ranges: %d; digit runs: %d" %
          (len(mappings), len(blocks), limit, len(multi),
           len(to_ranges(cased)), len(to_ranges(ignorable)),
           len(to_ranges(white_space)), len(zeros)))


if __name__ == "__main__":
    main()
