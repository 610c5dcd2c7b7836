#!/usr/bin/env python3
"""Writes the seed corpora of yuvpsnr_fuzz (layout in yuvpsnr_fuzz.cpp) and
yuvpsnr_long_fuzz (layout in long_fuzz.cpp).

make_corpus.py [CORPUS_DIR [LONG_CORPUS_DIR]]"""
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
    # Refused as Y4M: the original, and a reconstruction after a raw original.
    "org_y4m": seed(0, size(4), size(2), 0, [], b"YUV4MPEG2 W4 H2 C420jpeg\nFRAME\n" + bytes(12),
                    frames4x2([1]), 0),
    "rec_y4m": seed(0, size(4), size(2), 0, [], frames4x2([1, 2]),
                    b"YUV4MPEG2 W4 H2\nFRAME\n" + bytes(12), 0),
}


# --- yuvpsnr_long_fuzz ------------------------------------------------------

# Option item kinds: an option with its value as the next word, or joined
# with "=" (kind 39 + option).
(SIZE, PIX_FMT, PEAK, SKIP, STAGES, FRAMES, FPS, STREAM, LABEL, METRICS, THREADS, CTC,
 VMAF_MODEL) = range(13)
JOINED = 39
UNKNOWN, END_OF_OPTIONS, HELP, VERSION, BARE, FLAG = 220, 234, 242, 244, 246, 250
# --csv (value 0) or --plot-frames (value 1) on a device node, for root.
REPORT_DEVICE = 230

# FLAG values: --ssim, --quiet, and each with "=" and kFlagValues[value // 8].
SSIM_FLAG, QUIET_FLAG, SSIM_JOINED, QUIET_JOINED = 0, 3, 6, 7


def metric_list(*words):
    """The METRICS value of a list of table words (as metricList builds it)."""
    table = ["ssim", "ssim-gauss", "ms-ssim", "psnr-hvs", "ciede2000", "vmaf", "vmaf-neg",
             "vmaf-4k", "cambi"]
    for v in range(160):
        first, count, stride = v % 9, 1 + (v // 9) % 4, 1 + (v // 36) % 5
        if [table[(first + k * stride) % 9] for k in range(count)] == list(words):
            return v
    raise ValueError(words)


def odd_metric_list(index):
    """The METRICS value of kOddMetricLists[index] (30 entries)."""
    return next(v for v in range(160, 256) if v % 30 == index)


ALL_METRICS, ALL_METRICS_REVERSED, EMPTY_ELEMENT, VMAF_ROWS = 28, 29, 4, 24

# --vmaf-model values: copies of the built-in models, then files that are none.
MODEL_VMAF, MODEL_NEG, MODEL_4K = 0, 100, 125
MODEL_CUT, MODEL_NO_DICT, MODEL_MISSING, MODEL_DEV_NULL, MODEL_ORG = 144, 176, 192, 208, 216
MODEL_EMPTY_VALUE = 232

# File path kinds.
REGULAR, STDIN, MISSING, DIRECTORY, DEV_NULL, DASH_X, SAME_AS_ORG = 0, 176, 208, 216, 224, 232, 240

# Standard input kinds, and the other bits of the first byte.
PIPE, FILE, NULL, CLOSED = 0, 1, 2, 3
FILE_COUNTS = {2: 0, 3: 2, 4: 5, 1: 6, 0: 7}

# Formats by index in kFormats.
GRAY, GRAY10, GRAY16, YUV420P, YUV420P10, YUV422P12, YUV444P = 0, 1, 3, 4, 5, 10, 12

# Frame modes: the FRAME line (bits 0-2), the samples (bits 3-4), one sample
# above the maximum (bit 5), which of the original's frames to copy (6-7).
COPY, CHANGE, NOISE, CONSTANT = 0, 8, 16, 24
ABOVE_MAX = 32
BROKEN_LINE = 7


def long_seed(files, items=(), size=(4, 2), fmt=YUV420P, stdin=PIPE, dash_dash=False,
              interleave=False, streams=(0, 0), piece=None, offset=None, scaled=False,
              json_device=False):
    """piece: feed the standard input pipe in pieces of that many bytes;
    offset: standard input is a file read up to 1 + 37 * offset already;
    scaled: the size is four times size; a size of 32 to 39 is its own;
    json_device: --json on a device node, for root."""
    first = (FILE_COUNTS[len(files)] | stdin << 3 | dash_dash << 5 | interleave << 6 |
             (piece is not None or offset is not None) << 7)
    w, h = size
    if w >= 32 and h >= 32:
        size_byte = (w - 32) | (h - 32) << 3 | 0x80
    else:
        size_byte = (w - 1) | (h - 1) << 3 | scaled * 0xC0
    items_byte = 130 + len(items) if json_device else len(items)  # a count b % 10, b >> 7
    out = bytes([first, items_byte, size_byte, fmt])
    if piece is not None:
        out += bytes([piece - 1])
    if offset is not None:
        out += bytes([offset])
    for kind, value in items:
        out += bytes([kind, value])
    for f in files:
        out += f
    return out + struct.pack("<HH", *streams)


def path(kind, content=b"", placement=0):
    return bytes([kind, placement]) + content


def raw(*frames, tail=0, tail_byte=0):
    spec = 0 | len(frames) << 2 | tail << 5
    return bytes([spec]) + b"".join(frames) + (bytes([tail_byte]) if tail >= 4 else b"")


def y4m(*frames, rate=1, extras=0, tail=0, tail_byte=0):
    """A header that agrees with the command line: rate and extras index
    kGoodRates and kExtraTags."""
    spec = 2 | len(frames) << 2 | tail << 5
    return (bytes([spec, rate | extras << 3]) + b"".join(frames) +
            (bytes([tail_byte]) if tail >= 4 else b""))


def y4m_tokens(tokens, *frames, end=0):
    """A header of fuzzed tags: (kind, value) pairs as in headerToken."""
    spec = 3 | len(frames) << 2
    out = bytes([spec, len(tokens)])
    for kind, value in tokens:
        out += bytes([kind, value])
    return out + bytes([end]) + b"".join(frames)


def frame(mode, *extra):
    return bytes([mode] + list(extra))


def noise(seed, mode=0):
    return frame(NOISE | mode, seed & 0xFF, seed >> 8)


def constant(value, mode=0):
    return frame(CONSTANT | mode, value)


LONG_SEEDS = {
    "raw_pair": long_seed([path(REGULAR, raw(noise(1), constant(100))),
                           path(REGULAR, raw(frame(COPY), frame(CHANGE, 3, 0, 5)))],
                          [(SIZE, 0)]),
    "y4m_pair": long_seed([path(REGULAR, y4m(noise(7), noise(8))),
                           path(REGULAR, y4m(noise(9), frame(COPY | 5)))], fmt=YUV422P12),
    "negative_psnr": long_seed([path(REGULAR, y4m(constant(0))), path(REGULAR, y4m(constant(255)))],
                               [(PEAK, 2)], fmt=YUV420P10),
    "unknown_colour": long_seed([path(REGULAR, y4m_tokens([(0, 0), (1, 0), (6, 2)], noise(1))),
                                 path(REGULAR, raw(noise(2)))], [(SIZE, 0)]),
    "header_tags": long_seed([path(REGULAR, y4m_tokens([(0, 0), (1, 0), (3, 0), (7, 0), (8, 6),
                                                         (2, 1), (9, 1)], noise(3))),
                              path(REGULAR, y4m(noise(4)))], fmt=GRAY10),
    "stdin_rec": long_seed([path(REGULAR, y4m(noise(1), noise(2))),
                            path(STDIN, y4m(frame(COPY), frame(CHANGE, 1, 0, 9)))]),
    "stdin_file_org": long_seed([path(STDIN, raw(noise(5), noise(6))),
                                 path(REGULAR, raw(frame(COPY)))], [(SIZE, 0)], stdin=FILE),
    "stdin_closed": long_seed([path(REGULAR, raw(noise(1))), path(STDIN)], [(SIZE, 0)],
                              stdin=CLOSED),
    "three_recs": long_seed([path(REGULAR, y4m(noise(1), noise(2), noise(3), rate=2)),
                             path(REGULAR, y4m(frame(COPY), frame(COPY))),
                             path(REGULAR, y4m(noise(4), noise(5), noise(6))),
                             path(REGULAR, raw(noise(7)))],
                            [(LABEL, 0), (LABEL, 12), (LABEL, 0), (STREAM, 0), (STREAM, 2),
                             (STREAM, 1), (SIZE, 0)], streams=(1000, 500)),
    "help": long_seed([path(REGULAR, raw(noise(1))), path(REGULAR, raw(noise(1)))],
                      [(SIZE, 0), (HELP, 0)]),
    "version": long_seed([path(MISSING), path(REGULAR)], [(VERSION, 0)]),
    "unknown_option": long_seed([path(REGULAR, raw(noise(1))), path(MISSING)],
                                [(SIZE, 0), (UNKNOWN, 1)]),
    "bad_size_value": long_seed([path(MISSING), path(REGULAR, raw(noise(1)))],
                                [(JOINED + SIZE, 160 + 3)]),
    "missing_value": long_seed([path(REGULAR, raw(noise(1))), path(REGULAR, raw(noise(2)))],
                               [(SIZE, 0), (BARE, FPS)], interleave=True),
    "broken_frame_line": long_seed([path(REGULAR, y4m(noise(1), frame(BROKEN_LINE | NOISE, 0, 2, 0))),
                                    path(REGULAR, y4m(noise(3), noise(4)))]),
    "cut_y4m_frame": long_seed([path(REGULAR, y4m(noise(1), tail=4, tail_byte=5)),
                                path(REGULAR, y4m(noise(3), noise(4)))]),
    "skip_stages": long_seed([path(REGULAR, raw(noise(1), noise(2), noise(3), noise(4), tail=4,
                                                 tail_byte=3)),
                              path(REGULAR, raw(noise(5)))],
                             [(SIZE, 0), (SKIP, 1), (STAGES, 1)]),
    "frames_limit": long_seed([path(REGULAR, y4m(noise(1), noise(2))),
                               path(REGULAR, y4m(noise(3), noise(4)))], [(FRAMES, 0)]),
    "above_max": long_seed([path(REGULAR, raw(noise(1, ABOVE_MAX), noise(2))),
                            path(REGULAR, raw(noise(3), noise(4)))],
                           [(SIZE, 0), (PIX_FMT, 0)], fmt=YUV420P10),
    "fps_overflow": long_seed([path(REGULAR, raw(noise(1), noise(2))),
                               path(REGULAR, raw(noise(3)))],
                              [(SIZE, 0), (STREAM, 0), (FPS, 4)], streams=(1000, 0)),
    "dash_dash_file": long_seed([path(DASH_X, raw(noise(1))), path(REGULAR, raw(noise(2)))],
                                [(SIZE, 0)], dash_dash=True),
    "gray16": long_seed([path(REGULAR, raw(noise(1), noise(2))),
                         path(REGULAR, raw(noise(3), frame(COPY)))],
                        [(SIZE, 0), (PIX_FMT, 0)], fmt=GRAY16),
    "y4m_org_raw_rec": long_seed([path(REGULAR, y4m(noise(1))), path(REGULAR, raw(frame(COPY)))],
                                 [(SIZE, 0)], fmt=YUV444P),
    # --size 2x2 against a Y4M header of W6 (1 + 133 % 16).
    "size_mismatch": long_seed([path(REGULAR, y4m_tokens([(0, 133), (1, 0)], noise(1))),
                                path(REGULAR, y4m(noise(2)))], [(SIZE, 64 + 9)]),
    "two_stdin": long_seed([path(STDIN, raw(noise(1))), path(STDIN)], [(SIZE, 0)]),
    "stdin_trickle": long_seed([path(REGULAR, y4m(noise(1), noise(2), noise(3))),
                                path(STDIN, y4m(frame(COPY), frame(COPY | 5), noise(4), tail=5))],
                               piece=3),
    "stdin_trickle_raw": long_seed([path(STDIN, raw(noise(1), noise(2), tail=4, tail_byte=9)),
                                    path(REGULAR, raw(frame(COPY)))], [(SIZE, 0), (SKIP, 1)],
                                   piece=5),
    # 32x24 4:4:4 at 16 bits: frames of 4608 bytes, FRAME lines past the
    # reader's 4096-byte look-ahead.
    "large_frames": long_seed([path(REGULAR, y4m(noise(1), noise(2), noise(3))),
                               path(STDIN, y4m(frame(COPY), frame(CHANGE, 9, 1, 3), noise(5)))],
                              size=(8, 6), scaled=True, fmt=15),
    # Standard input a file already read up to byte 1 + 37 * 120 = 4441.
    "stdin_file_at_offset": long_seed([path(STDIN, y4m(noise(1), noise(2), noise(3), noise(4))),
                                       path(REGULAR, y4m(frame(COPY), frame(COPY)))],
                                      [(SKIP, 1)], stdin=FILE, offset=120, size=(8, 6),
                                      scaled=True, fmt=15),
    "stdin_raw_at_offset": long_seed([path(STDIN, raw(noise(1), noise(2))),
                                      path(REGULAR, raw(frame(COPY)))], [(SIZE, 0)], stdin=FILE,
                                     offset=3),
    # "--stream -" while standard input, a file, is also the original.
    "stream_is_stdin": long_seed([path(STDIN, y4m(noise(1), noise(2))),
                                  path(REGULAR, y4m(frame(COPY)))], [(STREAM, 6)], stdin=FILE),
    "odd_size_chroma": long_seed([path(REGULAR, raw(noise(1))), path(REGULAR, raw(noise(2)))],
                                 [(SIZE, 0), (PIX_FMT, 0)], size=(5, 3), fmt=YUV420P10),
    # Every metric on 36x34 4:2:0, where VMAF, PSNR-HVS and CIEDE2000 have
    # values and MS-SSIM and CAMBI are null with a warning each.
    "metrics_all": long_seed([path(REGULAR, y4m(noise(1), noise(2), noise(3))),
                              path(REGULAR, y4m(noise(4), noise(6), noise(5)))],
                             [(METRICS, odd_metric_list(ALL_METRICS))], size=(36, 34)),
    # Every report of a run with every metric, each on a device node.
    "metrics_reports": long_seed([path(REGULAR, y4m(noise(1), noise(2))),
                                  path(REGULAR, y4m(noise(3), noise(4)))],
                                 [(METRICS, odd_metric_list(ALL_METRICS)), (REPORT_DEVICE, 0),
                                  (REPORT_DEVICE, 3)], size=(33, 34), fmt=YUV422P12,
                                 json_device=True),
    "metrics_quiet_labels": long_seed(
        [path(REGULAR, y4m(noise(1), noise(2))), path(REGULAR, y4m(noise(3), noise(4))),
         path(REGULAR, y4m(noise(6), noise(5)))],
        [(METRICS, odd_metric_list(ALL_METRICS_REVERSED)), (FLAG, QUIET_FLAG), (LABEL, 0),
         (LABEL, 12)], size=(33, 33), fmt=YUV444P),
    "ssim_gray_small": long_seed([path(REGULAR, raw(noise(1), noise(2))),
                                  path(REGULAR, raw(noise(3), noise(4)))],
                                 [(SIZE, 0), (PIX_FMT, 0), (FLAG, SSIM_FLAG)], size=(4, 4),
                                 fmt=GRAY),
    "ssim_metrics_threads": long_seed([path(REGULAR, y4m(noise(1), noise(2))),
                                       path(REGULAR, y4m(noise(3), noise(4)))],
                                      [(FLAG, SSIM_FLAG), (METRICS, metric_list("ssim-gauss")),
                                       (THREADS, 4)], size=(8, 8), scaled=True, fmt=YUV420P10),
    "ctc_aom": long_seed([path(REGULAR, y4m(noise(1), noise(2))),
                          path(REGULAR, y4m(noise(3), noise(4)))],
                         [(CTC, 0), (METRICS, metric_list("psnr-hvs"))], size=(36, 36),
                         fmt=YUV420P10),
    "ctc_model": long_seed([path(REGULAR, y4m(noise(1), noise(2))),
                            path(REGULAR, y4m(noise(3), noise(4)))],
                           [(JOINED + CTC, 0), (VMAF_MODEL, MODEL_VMAF)], size=(34, 33)),
    "vmaf_model_neg": long_seed([path(REGULAR, y4m(noise(1), noise(2), noise(3))),
                                 path(REGULAR, y4m(noise(4), noise(5), noise(6)))],
                                [(METRICS, odd_metric_list(VMAF_ROWS)), (VMAF_MODEL, MODEL_NEG)],
                                size=(39, 35)),
    "vmaf_model_4k": long_seed([path(REGULAR, y4m(noise(1), noise(2))),
                                path(REGULAR, y4m(noise(3), noise(4)))],
                               [(METRICS, odd_metric_list(VMAF_ROWS)), (VMAF_MODEL, MODEL_4K),
                                (THREADS, 1)], size=(33, 36)),
    "vmaf_model_broken": long_seed([path(REGULAR, y4m(noise(1))), path(REGULAR, y4m(noise(2)))],
                                   [(METRICS, metric_list("vmaf")),
                                    (JOINED + VMAF_MODEL, MODEL_NO_DICT)]),
    "vmaf_model_missing": long_seed([path(MISSING), path(REGULAR, y4m(noise(2)))],
                                    [(METRICS, metric_list("vmaf")), (VMAF_MODEL, MODEL_MISSING)]),
    "vmaf_model_no_vmaf": long_seed([path(REGULAR, y4m(noise(1))), path(REGULAR, y4m(noise(2)))],
                                    [(METRICS, metric_list("vmaf-neg")),
                                     (VMAF_MODEL, MODEL_CUT)]),
    "metrics_empty_element": long_seed([path(REGULAR, y4m(noise(1))),
                                        path(REGULAR, y4m(noise(2)))],
                                       [(METRICS, odd_metric_list(EMPTY_ELEMENT))]),
    "metrics_twice": long_seed([path(REGULAR, y4m(noise(1))), path(REGULAR, y4m(noise(2)))],
                               [(METRICS, metric_list("ssim")), (METRICS, metric_list("cambi"))]),
    "threads_zero": long_seed([path(REGULAR, y4m(noise(1))), path(REGULAR, y4m(noise(2)))],
                              [(METRICS, metric_list("ssim")), (THREADS, 160)]),
    "quiet_with_value": long_seed([path(REGULAR, y4m(noise(1))), path(REGULAR, y4m(noise(2)))],
                                  [(FLAG, QUIET_FLAG), (FLAG, QUIET_JOINED + 8)]),
    # A reconstruction whose third FRAME line is broken: with VMAF the
    # second frame's line waits for the third original frame, so one line
    # comes before the failure.
    "vmaf_failure": long_seed([path(REGULAR, y4m(noise(1), noise(2), noise(3))),
                               path(REGULAR, y4m(noise(4), noise(5),
                                                 frame(BROKEN_LINE | NOISE, 0, 6, 0)))],
                              [(METRICS, metric_list("ssim-gauss", "vmaf"))], size=(36, 34)),
}


def write(directory, seeds):
    os.makedirs(directory, exist_ok=True)
    for name, data in seeds.items():
        with open(os.path.join(directory, name), "wb") as f:
            f.write(data)


here = os.path.dirname(__file__)
write(sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "corpus"), SEEDS)
write(sys.argv[2] if len(sys.argv) > 2 else os.path.join(here, "long_corpus"), LONG_SEEDS)
