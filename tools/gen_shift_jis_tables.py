#!/usr/bin/env python3
"""Generates text/shift_jis_tables.cpp: the two-byte codes of Shift_JIS and
of Windows code page 932 as Unicode code points.

Run from anywhere:  python3 tools/gen_shift_jis_tables.py

Neither of the C library's Shift_JIS converters gives the mapping tabrin
wants. Its SHIFT_JIS turns byte 0x5C into the yen sign, and its CP932 accepts
the Windows extensions that a strict read must reject. So:

- the strict table is the JIS X 0208 plane of the C library's EUC-JP
  converter: every Shift_JIS code is moved arithmetically to its JIS row and
  cell, written as EUC-JP bytes, and converted to a code point;
- the code page 932 table comes from the C library's CP932 converter as it
  is, user-defined area (lead bytes 0xF0..0xF9, U+E000 upward) included.

Single bytes are not in the tables: the decoder handles ASCII and the
half-width katakana itself. The script checks both tables against codes whose
mapping is known, so a different C library cannot slip a wrong table in.
Standard library only; needs glibc (iconv through ctypes).
"""

import ctypes
import ctypes.util
import os
import struct
import sys

TRAIL_BYTES = list(range(0x40, 0x7F)) + list(range(0x80, 0xFD))
assert len(TRAIL_BYTES) == 188

# Both tables index a lead byte the same way: 0x81..0x9F are 0..30 and
# 0xE0.. follow from 31. The strict table stops after 0xEA (JIS row 84).
SHIFT_JIS_LEADS = list(range(0x81, 0xA0)) + list(range(0xE0, 0xEB))
CP932_LEADS = list(range(0x81, 0xA0)) + list(range(0xE0, 0xFD))

# Valid two-byte codes of JIS X 0208 (1990 and 1997 editions).
JIS_X_0208_CODE_COUNT = 6879

OUTPUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..",
                      "text", "shift_jis_tables.cpp")

_libc = ctypes.CDLL(ctypes.util.find_library("c"), use_errno=True)
_libc.iconv_open.restype = ctypes.c_void_p
_libc.iconv_open.argtypes = [ctypes.c_char_p, ctypes.c_char_p]
_libc.iconv.restype = ctypes.c_size_t
_libc.iconv.argtypes = [
    ctypes.c_void_p,
    ctypes.POINTER(ctypes.c_char_p),
    ctypes.POINTER(ctypes.c_size_t),
    ctypes.POINTER(ctypes.c_char_p),
    ctypes.POINTER(ctypes.c_size_t),
]
_libc.iconv_close.argtypes = [ctypes.c_void_p]
ICONV_FAILED = ctypes.c_size_t(-1).value


class Converter:
    """One iconv descriptor from `encoding` to UTF-32LE."""

    def __init__(self, encoding):
        cd = _libc.iconv_open(b"UTF-32LE", encoding.encode())
        if cd is None or cd == ctypes.c_void_p(-1).value:
            sys.exit("iconv cannot convert from %s" % encoding)
        self.cd = cd

    def code_point(self, code):
        """The one code point that the whole of `code` converts to, or None."""
        _libc.iconv(self.cd, None, None, None, None)  # reset the shift state
        in_buf = ctypes.c_char_p(code)
        in_left = ctypes.c_size_t(len(code))
        out = ctypes.create_string_buffer(16)
        out_buf = ctypes.c_char_p(ctypes.addressof(out))
        out_left = ctypes.c_size_t(len(out))
        result = _libc.iconv(self.cd, ctypes.byref(in_buf),
                             ctypes.byref(in_left), ctypes.byref(out_buf),
                             ctypes.byref(out_left))
        written = len(out) - out_left.value
        # A sequence cut short stays unconsumed without a failure result.
        if result == ICONV_FAILED or in_left.value != 0 or written != 4:
            return None
        return struct.unpack("<I", out.raw[:4])[0]

    def close(self):
        _libc.iconv_close(self.cd)


def euc_jp_of_shift_jis(lead, trail):
    """The EUC-JP bytes of the JIS X 0208 row and cell of a Shift_JIS code."""
    row_pair = lead - 0x81 if lead <= 0x9F else lead - 0xC1
    if trail >= 0x9F:
        row, cell = 2 * row_pair + 2, trail - 0x9E
    else:
        row = 2 * row_pair + 1
        cell = trail - 0x3F if trail <= 0x7E else trail - 0x40
    assert 1 <= row <= 94 and 1 <= cell <= 94
    return bytes([row + 0xA0, cell + 0xA0])


def build_table(leads, code_point_of):
    table = []
    for lead in leads:
        for trail in TRAIL_BYTES:
            cp = code_point_of(lead, trail)
            if cp is None:
                table.append(0)
                continue
            # The decoder stores code points in 16 bits; 0 means "none".
            assert 0 < cp <= 0xFFFF, "0x%02X%02X -> U+%X" % (lead, trail, cp)
            assert not 0xD800 <= cp <= 0xDFFF
            table.append(cp)
    return table


def lookup(table, leads, code):
    lead, trail = code >> 8, code & 0xFF
    return table[leads.index(lead) * 188 + TRAIL_BYTES.index(trail)]


def check(table, leads, expected, name):
    for code, cp in expected.items():
        got = lookup(table, leads, code)
        assert got == cp, "%s: 0x%04X gives U+%04X, not U+%04X" % (
            name, code, got, cp)


def build_shift_jis():
    euc_jp = Converter("EUC-JP")
    table = build_table(
        SHIFT_JIS_LEADS,
        lambda lead, trail: euc_jp.code_point(euc_jp_of_shift_jis(lead, trail)))
    euc_jp.close()
    count = sum(1 for cp in table if cp)
    assert count == JIS_X_0208_CODE_COUNT, "%d two-byte codes" % count
    check(table, SHIFT_JIS_LEADS, {
        0x815F: 0xFF3C,  # fullwidth reverse solidus: 0x5C alone is U+005C
        0x8160: 0x301C,  # wave dash
        0x8161: 0x2016,
        0x817C: 0x2212,
        0x8191: 0x00A2,
        0x8192: 0x00A3,
        0x81CA: 0x00AC,
        0x8140: 0x3000,  # ideographic space, the first code
        0x889F: 0x4E9C,  # 亜, the first kanji of level 1
        0xEAA4: 0x7199,  # 熙, the last code of JIS X 0208
    }, "Shift_JIS")
    for code in (0x8740, 0x8540, 0xEAA5, 0x81AD):
        assert lookup(table, SHIFT_JIS_LEADS, code) == 0, "0x%04X" % code
    return table


def build_cp932():
    cp932 = Converter("CP932")
    # Single bytes are the decoder's own business; make sure the C library
    # agrees with it, so the two-byte table comes from the expected variant.
    for byte in range(0x100):
        cp = cp932.code_point(bytes([byte]))
        if byte < 0x80:
            assert cp == byte, "0x%02X" % byte
        elif 0xA1 <= byte <= 0xDF:
            assert cp == 0xFF61 + byte - 0xA1, "0x%02X" % byte
        elif byte in (0x80, 0xA0) or byte >= 0xFD:
            assert cp is None, "0x%02X" % byte
    table = build_table(
        CP932_LEADS, lambda lead, trail: cp932.code_point(bytes([lead, trail])))
    cp932.close()
    check(table, CP932_LEADS, {
        0x815F: 0xFF3C,
        0x8160: 0xFF5E,
        0x8161: 0x2225,
        0x817C: 0xFF0D,
        0x8191: 0xFFE0,
        0x8192: 0xFFE1,
        0x81CA: 0xFFE2,
        0x8740: 0x2460,  # ①, NEC row 13
        0x878A: 0x3231,  # ㈱
        0xEEE0: 0x9AD9,  # 髙, NEC-selected IBM extension
        0xFBFC: 0x9AD9,  # 髙, IBM extension
        0xF040: 0xE000,  # user-defined area, first code
        0xF9FC: 0xE757,  # user-defined area, last code
    }, "CP932")
    # The user-defined area is 188 codes per lead byte, in order.
    for lead in range(0xF0, 0xFA):
        for trail_index, trail in enumerate(TRAIL_BYTES):
            expected = 0xE000 + (lead - 0xF0) * 188 + trail_index
            check(table, CP932_LEADS, {lead << 8 | trail: expected}, "CP932")
    return table


def format_array(name, size_expression, table):
    lines = ["const uint16_t %s[%s] = {" % (name, size_expression)]
    for start in range(0, len(table), 12):
        row = table[start:start + 12]
        lines.append("    " + ", ".join("0x%04X" % cp for cp in row) + ",")
    lines.append("};")
    return "\n".join(lines)


def main():
    shift_jis = build_shift_jis()
    cp932 = build_cp932()
    text = "\n".join([
        "// Generated by tools/gen_shift_jis_tables.py from the C library's "
        "EUC-JP",
        "// and CP932 converters. Never edit by hand: change the script and "
        "run it.",
        "// Entry (lead index * 188 + trail index) is the code point of a "
        "two-byte",
        "// code, 0 where the code has none; see shift_jis_tables.h.",
        "",
        "#include \"text/shift_jis_tables.h\"",
        "",
        "namespace tabrin {",
        "",
        "// clang-format off",
        "",
        "// %d codes of JIS X 0208." % sum(1 for cp in shift_jis if cp),
        format_array("SHIFT_JIS_TO_UNICODE",
                     "SHIFT_JIS_LEAD_COUNT * SHIFT_JIS_TRAIL_COUNT", shift_jis),
        "",
        "// %d codes of code page 932, user-defined area included." %
        sum(1 for cp in cp932 if cp),
        format_array("CP932_TO_UNICODE",
                     "CP932_LEAD_COUNT * SHIFT_JIS_TRAIL_COUNT", cp932),
        "",
        "// clang-format on",
        "",
        "}  // namespace tabrin",
        "",
    ])
    with open(OUTPUT, "w", encoding="ascii", newline="\n") as f:
        f.write(text)
    print("wrote %s" % os.path.normpath(OUTPUT))


if __name__ == "__main__":
    main()
