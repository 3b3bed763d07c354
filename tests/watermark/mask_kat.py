#!/usr/bin/env python3
"""Known answers for the reader's mask tables, computed independently of the
reader (hashlib and the C library's sample generator). Prints the C++ table
that test_masks.cpp carries; rerun only if the keying constants change."""
import hashlib
import struct

FRAME_SEED_OFFSET = 0x2D1B5A37
PATTERN_ROWS = [
    [1, 0, 0, 0, 0, 1, 1, 1], [0, 1, 0, 0, 1, 0, 1, 1], [0, 0, 1, 0, 1, 1, 0, 1],
    [0, 0, 0, 1, 1, 1, 1, 0], [1, 1, 0, 0, 1, 1, 0, 0], [1, 0, 1, 0, 1, 0, 1, 0],
    [1, 0, 0, 1, 1, 0, 0, 1], [0, 1, 1, 0, 0, 1, 1, 0], [0, 1, 0, 1, 0, 1, 0, 1],
]
BITS = 672


def lcg_mask(seed):
    s = seed & 0xFFFFFFFF
    out = []
    for _ in range(BITS):
        s = (s * 1103515245 + 12345) % (1 << 31)
        out.append((s >> 16) & 1)
    return out


def masks(seeds):
    digest = hashlib.sha256(struct.pack(">4I", *seeds)).digest()
    w = struct.unpack(">8I", digest)
    p = [lcg_mask(w[i % 8] + i // 8) for i in range(10)]
    f0 = lcg_mask(w[0] + FRAME_SEED_OFFSET)
    f = [f0] + [[f0[k] ^ row[k % 8] for k in range(BITS)] for row in PATTERN_ROWS]
    return p, f


def packed_hex(bits):
    out = bytearray()
    for i in range(0, BITS, 8):
        v = 0
        for b in bits[i:i + 8]:
            v = (v << 1) | b
        out.append(v)
    return out.hex()


for seeds in [(0x12345678, 0x9ABCDEF0, 0x0BADF00D, 0xDEADBEEF), (0, 0, 0, 0)]:
    p, f = masks(seeds)
    print("{{0x%08X, 0x%08X, 0x%08X, 0x%08X}," % seeds)
    print(" {" + ",\n  ".join('"%s"' % packed_hex(m) for m in p) + "},")
    print(" {" + ",\n  ".join('"%s"' % packed_hex(m) for m in f) + "}},")
