#!/usr/bin/env python3
"""Cross-checks `yuvpsnr --bd-rate` against SciPy and NumPy.

Not part of the test run: it needs python3-scipy and python3-numpy
(apt-get install python3-scipy). It writes curve pairs as RD lines into a
scratch directory, runs the built tool with --json - for both methods and
computes the same figures independently, each run with two TEST curves
against one ANCHOR (one table each). Each set is then given once more as
JSON reports (the anchor one report, the first TEST an array of one-point
reports as `jq -s .` makes, the second one report a line), with a global
PSNR beside the mean and SSIM and VMAF figures made from the PSNR, and run
with --bd-metric ssim,vmaf and --bd-psnr mean and global:

- pchip: scipy.interpolate.PchipInterpolator and its exact integrate();
- cubic: numpy.polyfit(deg=3) and numpy.polyint, evaluated at the ends
  (numpy.polynomial.Polynomial.fit and .integ for the JSON runs, whose SSIM
  rows need its scaled abscissa).

Usage: tests/tools/bdrate_crosscheck.py build/yuvpsnr [COUNT]
Prints the largest differences and exits 1 if any exceeds 1e-6 % (BD-rate)
or 1e-6 dB (BD-PSNR).
"""
import json
import math
import random
import subprocess
import sys
import tempfile
from pathlib import Path

import numpy as np
from scipy.interpolate import PchipInterpolator

PLANES = ("y", "u", "v", "yuv")
LIMIT = 1e-6


def mean_gap(method, xa, ya, xt, yt, low, high):
    if method == "pchip":
        area_a = PchipInterpolator(xa, ya).integrate(low, high)
        area_t = PchipInterpolator(xt, yt).integrate(low, high)
    else:
        pa = np.polyint(np.polyfit(xa, ya, 3))
        pt = np.polyint(np.polyfit(xt, yt, 3))
        area_a = np.polyval(pa, high) - np.polyval(pa, low)
        area_t = np.polyval(pt, high) - np.polyval(pt, low)
    return (area_t - area_a) / (high - low)


def figures(method, anchor, test):
    """anchor, test: lists of (rate, y, u, v) in rate order."""
    out = {}
    la = np.log10([p[0] for p in anchor])
    lt = np.log10([p[0] for p in test])
    for i, plane in enumerate(PLANES):
        if plane == "yuv":
            da = np.array([(6 * p[1] + p[2] + p[3]) / 8 for p in anchor])
            dt = np.array([(6 * p[1] + p[2] + p[3]) / 8 for p in test])
        else:
            da = np.array([p[1 + i] for p in anchor])
            dt = np.array([p[1 + i] for p in test])
        low, high = max(da[0], dt[0]), min(da[-1], dt[-1])
        rate = (10 ** mean_gap(method, da, la, dt, lt, low, high) - 1) * 100
        low, high = max(la[0], lt[0]), min(la[-1], lt[-1])
        psnr = mean_gap(method, la, da, lt, dt, low, high)
        out[plane] = (rate, psnr)
    return out


def realistic_curve(rng, points):
    """Rates a factor of about 1.6 to 2.2 apart; PSNR rising with log rate,
    flattening towards high rates, chroma a few dB above luma."""
    rate = rng.uniform(50, 20000)
    y = rng.uniform(28, 36)
    u_offset, v_offset = rng.uniform(1, 6), rng.uniform(1, 6)
    slope = rng.uniform(5, 10)
    curve = []
    for k in range(points):
        u = y + u_offset + rng.uniform(-0.3, 0.3)
        v = y + v_offset + rng.uniform(-0.3, 0.3)
        curve.append([rate, y, u, v])
        step = rng.uniform(1.6, 2.2)
        rate *= step
        y += slope * math.log10(step) * rng.uniform(0.8, 1.2)
        slope *= rng.uniform(0.8, 0.95)
    return curve


def shifted(rng, curve):
    """A second encoder: rates scaled, PSNR moved a little, some noise; at
    times a curve that covers only part of the other."""
    factor = rng.uniform(0.6, 1.4)
    shift = rng.uniform(-0.6, 0.6)
    out = []
    for rate, y, u, v in curve:
        out.append([rate * factor * rng.uniform(0.97, 1.03), y + shift + rng.uniform(-0.05, 0.05),
                    u + shift + rng.uniform(-0.1, 0.1), v + shift + rng.uniform(-0.1, 0.1)])
    if rng.random() < 0.25:
        out = [[p[0] * 1.5, p[1] + 1.0, p[2] + 1.0, p[3] + 1.0] for p in out]
    return out


def rounded(curve):
    return [[float(f"{x:.4f}") for x in p] for p in curve]


def rising(curve):
    for a, b in zip(curve, curve[1:]):
        if not (b[0] > a[0] and all(b[i] > a[i] for i in (1, 2, 3))):
            return False
    return True


def metric_figures(point):
    """SSIM and VMAF that rise with the Y PSNR, as a sweep's do, and a
    global PSNR a little below the mean."""
    rate, y, u, v = point
    return {"global": [y - 0.07, u - 0.04, v - 0.05],
            "ssim": 1 - 10 ** (-y / 20),
            "vmaf": 100 - 60 * math.exp(-(y - 25) / 8)}


def report(curve, label):
    comparisons = []
    for i, p in enumerate(curve):
        extra = metric_figures(p)
        g = extra["global"]
        comparisons.append({
            "path": f"{label}{i}.y4m", "label": f"{label} QP{22 + 5 * i}",
            "stream": {"path": f"{label}{i}.264", "bitrate_kbps": p[0]},
            "summary": {"psnr": {"mean": {"y": p[1], "u": p[2], "v": p[3]},
                                 "global": {"y": g[0], "u": g[1], "v": g[2]}},
                        "ssim": {"mean": {"y": 0.5, "u": 0.5, "v": 0.5, "all": extra["ssim"]}},
                        "vmaf": {"mean": extra["vmaf"]}}})
    return {"tool": "yuvpsnr", "comparisons": comparisons}


def json_rows(curve, psnr):
    """Each row's values in rate order, as the tool takes them from JSON."""
    rows = {}
    if psnr == "mean":
        ys = [p[1:4] for p in curve]
    else:
        ys = [metric_figures(p)["global"] for p in curve]
    for i, key in enumerate(("y", "u", "v")):
        rows[key] = [q[i] for q in ys]
    rows["yuv"] = [(6 * q[0] + q[1] + q[2]) / 8 for q in ys]
    rows["ssim"] = [metric_figures(p)["ssim"] for p in curve]
    rows["vmaf"] = [metric_figures(p)["vmaf"] for p in curve]
    return rows


def scaled_gap(method, xa, ya, xt, yt, low, high):
    """mean_gap, the cubic by numpy's Polynomial.fit, which maps x onto
    [-1, 1] first: SSIM values within a few thousandths of 1 leave polyfit's
    raw powers of x nearly parallel (differences near 1e-5 %)."""
    if method == "pchip":
        return mean_gap(method, xa, ya, xt, yt, low, high)
    area = []
    for x, y in ((xa, ya), (xt, yt)):
        integral = np.polynomial.Polynomial.fit(x, y, 3).integ()
        area.append(integral(high) - integral(low))
    return (area[1] - area[0]) / (high - low)


def row_figures(method, anchor, test, key, psnr):
    la = np.log10([p[0] for p in anchor])
    lt = np.log10([p[0] for p in test])
    da = np.array(json_rows(anchor, psnr)[key])
    dt = np.array(json_rows(test, psnr)[key])
    low, high = max(da[0], dt[0]), min(da[-1], dt[-1])
    rate = (10 ** scaled_gap(method, da, la, dt, lt, low, high) - 1) * 100
    low, high = max(la[0], lt[0]), min(la[-1], lt[-1])
    return rate, scaled_gap(method, la, da, lt, dt, low, high)


def write_json_forms(paths, anchor, test, other):
    paths[0].write_text(json.dumps(report(anchor, "a"), indent=1))
    paths[1].write_text(json.dumps([report([p], "t") for p in test]))
    paths[2].write_text("".join(json.dumps(report([p], "o")) + "\n" for p in other))


def write_rd(path, curve):
    path.write_text("".join(f"RD\tQP{22 + 5 * i}\t{p[0]:.4f}\t{p[1]:.4f}\t{p[2]:.4f}\t{p[3]:.4f}\n"
                            for i, p in enumerate(curve)))


# Published pairs, luma only: chroma is luma + 2 and + 3 dB.
PUBLISHED = [
    # JCTVC-E137 (F. Bossen, Excel template for BD-rate calculation based on
    # piecewise cubic interpolation), as Netflix vmaf's bd_rate_calculator_test.
    ([(18883.6928, 34.2911), (33905.6656, 37.247), (61279.976, 40.3953), (108048.8736, 43.6471)],
     [(18910.912, 34.3147), (33928.7472, 37.2761), (61299.9936, 40.4232), (108061.2784, 43.6768)]),
    ([(1017.6184, 32.0603), (2394.488, 33.8977), (7622.7456, 35.3756), (40433.8848, 37.5761)],
     [(1017.0984, 32.0822), (2390.0944, 33.9194), (7587.0024, 35.4025), (40370.12, 37.5982)]),
    # FAU-LMS bjontegaard package, its example data (libx265 presets).
    ([(1358.24, 34.851), (2486.44, 36.845), (4593.60, 38.615), (9487.76, 40.037)],
     [(1356.24, 34.987), (2451.52, 36.970), (4469.00, 38.651), (9787.80, 40.121)]),
]


def main():
    tool = sys.argv[1]
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 200
    rng = random.Random(20261222)
    pairs = [([[r, y, y + 2, y + 3] for r, y in a], [[r, y, y + 2, y + 3] for r, y in t])
             for a, t in PUBLISHED]
    while len(pairs) < count + len(PUBLISHED):
        points = rng.choice([4, 4, 4, 5, 6, 8])
        anchor = rounded(realistic_curve(rng, points))
        test = rounded(shifted(rng, anchor))
        if rising(anchor) and rising(test):
            pairs.append((anchor, test))
    worst = {m: [0.0, 0.0] for m in ("pchip", "cubic")}
    worst_json = {m: [0.0, 0.0, 0] for m in ("pchip", "cubic")}
    with tempfile.TemporaryDirectory() as scratch:
        a_path, t_path = Path(scratch, "anchor.txt"), Path(scratch, "test.txt")
        u_path = Path(scratch, "test2.txt")
        json_paths = [Path(scratch, n) for n in ("anchor.json", "test.json", "test2.jsonl")]
        for k, (anchor, test) in enumerate(pairs):
            # A second TEST: the next pair's test curve moved onto this anchor's rates.
            other = pairs[(k + 1) % len(pairs)][1]
            other = [[a[0] * 1.05, o[1] - other[0][1] + a[1], o[2] - other[0][2] + a[2],
                      o[3] - other[0][3] + a[3]] for a, o in zip(anchor, other)]
            if not rising(other):
                other = test
            write_rd(a_path, anchor)
            write_rd(t_path, test)
            write_rd(u_path, other)
            # Read back as the tool reads them: the four-decimal figures.
            anchor, test, other = ([[float(f"{x:.4f}") for x in p] for p in c]
                                   for c in (anchor, test, other))
            for method in ("pchip", "cubic"):
                run = subprocess.run([tool, "--bd-rate", "--bd-method", method, "--json", "-",
                                      str(a_path), str(t_path), str(u_path)],
                                     capture_output=True, text=True)
                if run.returncode != 0:
                    sys.exit(f"yuvpsnr failed: {run.stderr}")
                result = json.loads(run.stdout)
                for t, curve in enumerate((test, other)):
                    expected = figures(method, anchor, curve)
                    for row in result["tests"][t]["rows"]:
                        if row["bd_rate_percent"] is None:
                            continue
                        rate, psnr = expected[row["key"]]
                        worst[method][0] = max(worst[method][0],
                                               abs(row["bd_rate_percent"] - rate))
                        worst[method][1] = max(worst[method][1], abs(row["bd_quality"] - psnr))
            # The same curves as JSON reports, with the metric rows.
            write_json_forms(json_paths, anchor, test, other)
            for method in ("pchip", "cubic"):
                for psnr in ("mean", "global"):
                    run = subprocess.run([tool, "--bd-rate", "--bd-method", method, "--bd-psnr",
                                          psnr, "--bd-metric", "ssim,vmaf", "--json", "-"] +
                                         [str(p) for p in json_paths],
                                         capture_output=True, text=True)
                    if run.returncode != 0:
                        sys.exit(f"yuvpsnr failed: {run.stderr}")
                    result = json.loads(run.stdout)
                    for t, curve in enumerate((test, other)):
                        for row in result["tests"][t]["rows"]:
                            if row["bd_rate_percent"] is None:
                                continue
                            rate, quality = row_figures(method, anchor, curve, row["key"], psnr)
                            w = worst_json[method]
                            w[0] = max(w[0], abs(row["bd_rate_percent"] - rate))
                            w[1] = max(w[1], abs(row["bd_quality"] - quality))
                            w[2] += 1
    failed = False
    for method, (rate, psnr) in worst.items():
        print(f"{method}: {len(pairs)} curve pairs, largest difference "
              f"BD-rate {rate:.3g} %, BD-PSNR {psnr:.3g} dB")
        failed |= rate > LIMIT or psnr > LIMIT
    for method, (rate, quality, rows) in worst_json.items():
        print(f"{method}, JSON reports with SSIM and VMAF rows, mean and global PSNR: {rows} "
              f"rows, largest difference BD-rate {rate:.3g} %, BD-quality {quality:.3g}")
        failed |= rate > LIMIT or quality > LIMIT
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
