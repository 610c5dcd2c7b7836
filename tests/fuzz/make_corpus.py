#!/usr/bin/env python3
"""Writes the seed corpus of yuvpsnr_fuzz (layout in yuvpsnr_fuzz.cpp)."""
import os
import struct
import sys


def seed(count, w, h, kinds, tail, org, rec, stream_len):
    tail = (list(tail) + [0] * 6)[:6]
    header = bytes([count, w, h, kinds] + tail)
    return header + struct.pack("<HHH", len(org), len(rec), stream_len) + org + rec


def size(n):  # small width or height n (1..16)
    return n - 1


def frames4x2(luma):
    return b"".join(bytes([v]) + bytes(11) for v in luma)


SEEDS = {
    "one_frame_diff": seed(0, size(4), size(2), 0, [], bytes(12), frames4x2([1]), 0),
    "stream_prefix_r": seed(6, size(4), size(2), 0, [1 + 8, 1, 3, 4, 5, 0],
                            frames4x2(range(5)), frames4x2([1]), 1000),
    "skip_runs_out": seed(2, size(4), size(2), 0, [1, 1 + 16], bytes(120), bytes(120), 0),
    "stages_two": seed(2, size(4), size(2), 0, [1 + 16, 1], frames4x2(range(9)), bytes(36), 0),
    "odd_size": seed(0, size(5), size(3), 0, [], bytes(38), bytes(19) + b"\x01" + bytes(18), 0),
    "rec_directory": seed(0, size(4), size(2), 5 << 3, [], bytes(12), bytes(12), 0),
    "org_fifo": seed(0, size(4), size(2), 6, [], bytes(12), bytes(12), 0),
    "fps_1e300": seed(4, size(4), size(2), 0, [1, 1, 3, 4 + 8 * 11], bytes(12), frames4x2([1]),
                      1000),
    "fps_nan": seed(4, size(4), size(2), 0, [1, 1, 3, 4 + 8 * 5], bytes(12), bytes(12), 10),
    "huge_width": seed(0, 192 + 12, size(2), 0, [], bytes(12), bytes(12), 0),
    "short_rec": seed(0, size(4), size(2), 0, [], bytes(12), bytes(11), 0),
    "wrong_tail": seed(3, size(4), size(2), 0, [0, 1 + 24], bytes(12), bytes(12), 0),
    "chroma_diff": seed(0, size(8), size(4), 0, [], bytes(48),
                        bytes(32) + bytes([9] * 8) + bytes([200] * 8), 0),
}

out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "corpus")
os.makedirs(out, exist_ok=True)
for name, data in SEEDS.items():
    with open(os.path.join(out, name), "wb") as f:
        f.write(data)
