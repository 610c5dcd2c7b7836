#!/usr/bin/python3
"""Recomputes a yuvpsnr JSON (and CSV) report from the raw files with numpy.

Usage: check_reports.py REPORT.json REPORT.csv ORG REC WIDTH HEIGHT PIX_FMT

An independent reckoning of every per-frame SSE and PSNR and of the summary
figures; prints the largest difference and exits 1 on any mismatch. Needs
Debian's python3-numpy; not part of the test suite.
"""
import csv
import json
import math
import sys

import numpy as np

report_path, csv_path, org_path, rec_path = sys.argv[1:5]
width, height, pix_fmt = int(sys.argv[5]), int(sys.argv[6]), sys.argv[7]
bits = 8
for depth in (10, 12, 16):
    if pix_fmt.endswith(f"{depth}le"):
        bits = depth
gray = pix_fmt.startswith("gray")
sx, sy = (1, 1) if "420" in pix_fmt else (1, 0) if "422" in pix_fmt else (0, 0)
if gray:
    dims = [(width, height)]
else:
    cw, ch = (width + (1 << sx) - 1) >> sx, (height + (1 << sy) - 1) >> sy
    dims = [(width, height), (cw, ch), (cw, ch)]
dtype = np.uint8 if bits == 8 else np.dtype("<u2")
peak = float((1 << bits) - 1)
frame_samples = sum(w * h for w, h in dims)
org = np.fromfile(org_path, dtype=dtype)
rec = np.fromfile(rec_path, dtype=dtype)
frames = min(org.size, rec.size) // frame_samples
report = json.load(open(report_path))
comparison = report["comparisons"][0]
assert comparison["frames_compared"] == frames, (comparison["frames_compared"], frames)
keys = "yuv"[: len(dims)]
worst = 0.0
totals = [0] * len(dims)
per_plane = [[] for _ in dims]
yuvs = []
rows = list(csv.DictReader(open(csv_path)))
assert len(rows) == frames
for f in range(frames):
    start = f * frame_samples
    psnrs = []
    for p, (w, h) in enumerate(dims):
        a = org[start:start + w * h].astype(np.int64)
        b = rec[start:start + w * h].astype(np.int64)
        start += w * h
        sse = int(((a - b) ** 2).sum())
        got = comparison["frames"][f]
        assert got["sse"][keys[p]] == sse, (f, p, got["sse"][keys[p]], sse)
        assert int(rows[f][f"sse_{keys[p]}"]) == sse
        psnr = 99.99 if sse == 0 else 10 * math.log10(peak * peak * w * h / sse)
        worst = max(worst, abs(psnr - got["psnr"][keys[p]]), abs(psnr - float(rows[f][f"psnr_{keys[p]}"])))
        psnrs.append(psnr)
        totals[p] += sse
        per_plane[p].append(psnr)
    yuvs.append((6 * psnrs[0] + psnrs[1] + psnrs[2]) / 8 if len(psnrs) == 3 else psnrs[0])
summary = comparison["summary"]["psnr"]
glob = []
for p, (w, h) in enumerate(dims):
    g = 99.99 if totals[p] == 0 else 10 * math.log10(peak * peak * w * h * frames / totals[p])
    glob.append(g)
    for name, value in (("mean", sum(per_plane[p]) / frames), ("global", g),
                        ("min", min(per_plane[p])), ("max", max(per_plane[p]))):
        worst = max(worst, abs(value - summary[name][keys[p]]))
gyuv = (6 * glob[0] + glob[1] + glob[2]) / 8 if len(glob) == 3 else glob[0]
for name, value in (("mean", sum(yuvs) / frames), ("global", gyuv), ("min", min(yuvs)),
                    ("max", max(yuvs))):
    worst = max(worst, abs(value - summary[name]["yuv"]))
print(f"{pix_fmt} {width}x{height}: {frames} frames, SSE exact, largest PSNR difference {worst:.3g} dB")
sys.exit(0 if worst < 1e-9 else 1)
