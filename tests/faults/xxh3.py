"""XXH3-64 with seed 0 and the default secret, as files/content_hash.h
computes it: the hash that names a table's side files in the cache."""

_M = (1 << 64) - 1
_P32_1, _P32_2, _P32_3 = 0x9E3779B1, 0x85EBCA77, 0xC2B2AE3D
_P64_1, _P64_2, _P64_3 = 0x9E3779B185EBCA87, 0xC2B2AE3D27D4EB4F, 0x165667B19E3779F9
_P64_4, _P64_5 = 0x85EBCA77C2B2AE63, 0x27D4EB2F165667C5
_MX1, _MX2 = 0x165667919E3779F9, 0x9FB21C651E98DF25
_SECRET = bytes.fromhex(
    "b8fe6c3923a44bbe7c01812cf721ad1cded46de9839097db7240a4a4b7b3671f"
    "cb79e64eccc0e578825ad07dccff7221b8084674f743248ee03590e6813a264c"
    "3c2852bb91c300cb88d0658b1b532ea371644897a20df94e3819ef46a9deacd8"
    "a8fa763fe39c343ff9dcbbc7c70b4f1d8a51e04bcdb45931c89f7ec9d9787364"
    "eac5ac8334d3ebc3c581a0fffa1363eb170ddd51b7f0da49d316552629d4689e"
    "2b16be587d47a1fc8ff8b8d17ad031ce45cb3a8f95160428afd7fbcabb4b407e")


def _r64(b, at):
    return int.from_bytes(b[at:at + 8], "little")


def _r32(b, at):
    return int.from_bytes(b[at:at + 4], "little")


def _rotl(x, r):
    return ((x << r) | (x >> (64 - r))) & _M


def _fold(a, b):
    product = a * b
    return (product & _M) ^ (product >> 64)


def _avalanche(h):
    h ^= h >> 37
    h = h * _MX1 & _M
    return h ^ (h >> 32)


def _xxh64_avalanche(h):
    h ^= h >> 33
    h = h * _P64_2 & _M
    h ^= h >> 29
    h = h * _P64_3 & _M
    return h ^ (h >> 32)


def _mix16(data, at, key):
    return _fold(_r64(data, at) ^ _r64(_SECRET, key),
                 _r64(data, at + 8) ^ _r64(_SECRET, key + 8))


def _short(data):
    n = len(data)
    if n == 0:
        return _xxh64_avalanche(_r64(_SECRET, 56) ^ _r64(_SECRET, 64))
    if n <= 3:
        combined = (data[0] << 16) | (data[n >> 1] << 24) | data[-1] | (n << 8)
        return _xxh64_avalanche(combined ^ (_r32(_SECRET, 0) ^ _r32(_SECRET, 4)))
    if n <= 8:
        keyed = ((_r32(data, n - 4) + (_r32(data, 0) << 32)) & _M) ^ \
            (_r64(_SECRET, 8) ^ _r64(_SECRET, 16))
        h = keyed ^ _rotl(keyed, 49) ^ _rotl(keyed, 24)
        h = h * _MX2 & _M
        h ^= (h >> 35) + n
        h = h * _MX2 & _M
        return h ^ (h >> 28)
    lo = _r64(data, 0) ^ (_r64(_SECRET, 24) ^ _r64(_SECRET, 32))
    hi = _r64(data, n - 8) ^ (_r64(_SECRET, 40) ^ _r64(_SECRET, 48))
    swapped = int.from_bytes(lo.to_bytes(8, "little"), "big")
    return _avalanche((n + swapped + hi + _fold(lo, hi)) & _M)


def _medium(data):
    n = len(data)
    acc = n * _P64_1 & _M
    if n <= 128:
        for k in range((n - 1) // 32, -1, -1):
            acc += _mix16(data, 16 * k, 32 * k)
            acc += _mix16(data, n - 16 * (k + 1), 32 * k + 16)
        return _avalanche(acc & _M)
    for i in range(8):
        acc += _mix16(data, 16 * i, 16 * i)
    acc = _avalanche(acc & _M)
    for i in range(8, n // 16):
        acc += _mix16(data, 16 * i, 16 * (i - 8) + 3)
    acc += _mix16(data, n - 16, 136 - 17)
    return _avalanche(acc & _M)


def _accumulate(acc, data, at, key):
    for i in range(8):
        value = _r64(data, at + 8 * i)
        keyed = value ^ _r64(_SECRET, key + 8 * i)
        acc[i ^ 1] = (acc[i ^ 1] + value) & _M
        acc[i] = (acc[i] + (keyed & 0xFFFFFFFF) * (keyed >> 32)) & _M


def _long(data):
    n = len(data)
    acc = [_P32_3, _P64_1, _P64_2, _P64_3, _P64_4, _P32_2, _P64_5, _P32_1]
    stripes_per_block = (len(_SECRET) - 64) // 8
    block = 64 * stripes_per_block
    blocks = (n - 1) // block
    for b in range(blocks):
        for s in range(stripes_per_block):
            _accumulate(acc, data, b * block + 64 * s, 8 * s)
        for i in range(8):
            a = acc[i]
            a ^= a >> 47
            a ^= _r64(_SECRET, len(_SECRET) - 64 + 8 * i)
            acc[i] = a * _P32_1 & _M
    for s in range(((n - 1) - block * blocks) // 64):
        _accumulate(acc, data, blocks * block + 64 * s, 8 * s)
    _accumulate(acc, data, n - 64, len(_SECRET) - 64 - 7)
    result = n * _P64_1 & _M
    for i in range(4):
        result += _fold(acc[2 * i] ^ _r64(_SECRET, 11 + 16 * i),
                        acc[2 * i + 1] ^ _r64(_SECRET, 11 + 16 * i + 8))
    return _avalanche(result & _M)


def xxh3_64(data):
    n = len(data)
    if n <= 16:
        return _short(data)
    if n <= 240:
        return _medium(data)
    return _long(data)
