#!/usr/bin/env python3
"""PSNR of a 1080p 8-bit yuv420p pair of 120 frames: the Python module on
numpy arrays (and on the files) against the command line on the same bytes
from cached files, side by side, alternating, median of the runs.

  PYTHONPATH=<build>/python python3 bench/python_vs_cli.py <build>/yuvpsnr [runs]

The pair is made in a temporary directory (a moving gradient with noise,
the reconstruction within +-3 of it) and read once before timing, so that
both sides read from the page cache; the arrays are views of the files'
bytes (np.fromfile), as planes of each frame. State the CPU with the
figures (lscpu)."""

import json
import os
import statistics
import subprocess
import sys
import tempfile
import time

import numpy as np

import yuvpsnr

W, H, N = 1920, 1080, 120
Y, C = W * H, (W // 2) * (H // 2)


def make_pair(directory):
    rng = np.random.default_rng(1080)
    org_path = os.path.join(directory, "org.yuv")
    rec_path = os.path.join(directory, "rec.yuv")
    x = np.arange(W, dtype=np.int32)[None, :]
    y = np.arange(H, dtype=np.int32)[:, None]
    with open(org_path, "wb") as org, open(rec_path, "wb") as rec:
        for i in range(N):
            luma = ((x + 2 * y + 7 * i) % 256).astype(np.uint8)
            frame = np.concatenate([luma.ravel(), np.full(2 * C, 128, np.uint8)])
            frame = np.clip(frame.astype(np.int16) + rng.integers(-2, 3, frame.size), 0, 255)
            frame = frame.astype(np.uint8)
            noisy = np.clip(frame.astype(np.int16) + rng.integers(-3, 4, frame.size), 0, 255)
            org.write(frame.tobytes())
            rec.write(noisy.astype(np.uint8).tobytes())
    return org_path, rec_path


def planes(path):
    frames = np.fromfile(path, np.uint8).reshape(N, Y + 2 * C)
    return (frames[:, :Y].reshape(N, H, W),
            frames[:, Y:Y + C].reshape(N, H // 2, W // 2),
            frames[:, Y + C:].reshape(N, H // 2, W // 2))


def timed(work):
    start = time.perf_counter()
    result = work()
    return time.perf_counter() - start, result


def main():
    tool = sys.argv[1]
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 7
    with tempfile.TemporaryDirectory(prefix="yuvpsnr-bench-") as directory:
        org_path, rec_path = make_pair(directory)
        org, rec = planes(org_path), planes(rec_path)
        cli_args = [tool, "--json", "-", "--size", f"{W}x{H}", org_path, rec_path]

        def cli():
            out = subprocess.run(cli_args, check=True, capture_output=True).stdout
            return json.loads(out)

        def arrays():
            return yuvpsnr.compare(org, rec)

        def files():
            return yuvpsnr.compare(org_path, rec_path, size=(W, H))

        cli()
        arrays()
        times = {"cli": [], "arrays": [], "files": []}
        results = {}
        for _ in range(runs):
            for name, work in (("cli", cli), ("arrays", arrays), ("files", files)):
                t, results[name] = timed(work)
                times[name].append(t)
        # The figures are the same doubles (paths and frame counts aside).
        same = [r["comparisons"][0]["frames"] for r in results.values()]
        assert same[0] == same[1] == same[2], "the figures differ"
        median = {name: statistics.median(t) for name, t in times.items()}
        print(f"1080p yuv420p 8-bit, {N} frames, PSNR; median of {runs} runs, alternating")
        print(f"command line (--json -, cached files): {median['cli'] * 1000:8.1f} ms")
        print(f"module, numpy arrays:                  {median['arrays'] * 1000:8.1f} ms"
              f"  ({median['arrays'] / median['cli']:.2f}x the command line)")
        print(f"module, the same files:                {median['files'] * 1000:8.1f} ms"
              f"  ({median['files'] / median['cli']:.2f}x)")


if __name__ == "__main__":
    main()
