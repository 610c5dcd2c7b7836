#!/usr/bin/python3
"""Times `yuvpsnr --ctc aom` against `vmaf --aom_ctc v7.0`, side by side,
for several thread counts, and checks that every value agrees.

Usage: ctc_vs_libvmaf.py --vmaf PATH --tool PATH --size WxH [--pix-fmt F]
                         [--threads 1,2,4,8,15] [--rounds N] [--frames N]
                         ORG REC

ORG and REC are raw planar files (yuv420p by default). Each round runs, for
every thread count, libvmaf and then yuvpsnr, so that both see the same load;
the table gives the median wall time, CPU time (user + system) and peak RSS
of each and the ratios yuvpsnr / libvmaf. After the timings the reports of
the last round are compared: every per-frame value of every name libvmaf
writes under frames[].metrics that yuvpsnr writes under frames[].ctc, and
every pooled value (pooled_metrics, aggregate_metrics against summary.ctc),
at the six decimals libvmaf prints. libvmaf is a peer measured for
comparison, never part of the build or of the tests.
"""
import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time


def run(command):
    """Wall, CPU seconds and peak RSS (KiB) of one child process."""
    start = time.perf_counter()
    with open(os.devnull, "wb") as null:
        child = subprocess.Popen(command, stdout=null, stderr=null)
        _, status, usage = os.wait4(child.pid, 0)
    wall = time.perf_counter() - start
    if status != 0:
        sys.exit(f"failed (status {status}): {' '.join(command)}")
    return wall, usage.ru_utime + usage.ru_stime, usage.ru_maxrss


def libvmaf_command(args, threads, out):
    width, height = args.size.split("x")
    fmt = args.pix_fmt
    bits = 8
    for depth in ("10", "12", "16"):
        if fmt.endswith(depth + "le"):
            bits = int(depth)
    layout = "420" if "420" in fmt else "422" if "422" in fmt else "444"
    command = [args.vmaf, "-r", args.org, "-d", args.rec, "--width", width, "--height", height,
               "--pixel_format", layout, "--bitdepth", str(bits), "--aom_ctc", "v7.0",
               "--threads", str(threads), "--json", "-o", out]
    if args.frames:
        command += ["--frame_cnt", str(args.frames)]
    return command


def tool_command(args, threads, out):
    command = [args.tool, "--size", args.size, "--pix-fmt", args.pix_fmt, "--ctc", "aom",
               "--threads", str(threads), "--quiet", "--json", out]
    if args.frames:
        command += ["--frames", str(args.frames)]
    return command + [args.org, args.rec]


def compare(libvmaf_path, tool_path):
    """Values compared and the ones that differ at six decimals."""
    theirs = json.load(open(libvmaf_path))
    ours = json.load(open(tool_path))["comparisons"][0]
    compared, differ = 0, []
    for index, frame in enumerate(theirs["frames"]):
        mine = ours["frames"][index]["ctc"]
        for name, value in frame["metrics"].items():
            if name not in mine:
                continue
            compared += 1
            if mine[name] is None or round(mine[name], 6) != round(value, 6):
                differ.append((f"frame {index} {name}", value, mine[name]))
    summary = ours["summary"]["ctc"]
    for name, pooled in theirs["pooled_metrics"].items():
        if name not in summary:
            continue
        for kind, value in pooled.items():
            compared += 1
            mine = summary[name].get(kind)
            if mine is None or round(mine, 6) != round(value, 6):
                differ.append((f"pooled {name} {kind}", value, mine))
    for name, value in theirs.get("aggregate_metrics", {}).items():
        compared += 1
        mine = summary.get(name)
        if mine is None or round(mine, 6) != round(value, 6):
            differ.append((f"aggregate {name}", value, mine))
    return compared, differ


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--vmaf", required=True)
    parser.add_argument("--tool", required=True)
    parser.add_argument("--size", required=True)
    parser.add_argument("--pix-fmt", default="yuv420p")
    parser.add_argument("--threads", default="1,15")
    parser.add_argument("--libvmaf-threads", default="",
                        help="thread counts libvmaf runs at (default: all of --threads)")
    parser.add_argument("--rounds", type=int, default=1)
    parser.add_argument("--frames", type=int, default=0)
    parser.add_argument("org")
    parser.add_argument("rec")
    args = parser.parse_args()
    counts = [int(t) for t in args.threads.split(",")]
    theirs = [int(t) for t in args.libvmaf_threads.split(",")] if args.libvmaf_threads else counts
    fields = {}
    with open("/proc/cpuinfo") as info:
        for line in info:
            key, _, value = line.partition(":")
            fields.setdefault(key.strip(), value.strip())
    flags = fields.get("flags", "").split()
    vector = "AVX-512" if "avx512f" in flags else "AVX2, no AVX-512" if "avx2" in flags else "SSE"
    print(f"CPU: {fields.get('model name')} family {fields.get('cpu family')} model "
          f"{fields.get('model')}, {vector}, {os.cpu_count()} CPUs; "
          f"load {os.getloadavg()[0]:.2f}")
    work = tempfile.mkdtemp(prefix="ctc-bench-")
    times = {(who, n): [] for who in ("libvmaf", "yuvpsnr") for n in counts}
    for _ in range(args.rounds):
        for n in counts:
            if n in theirs:
                times[("libvmaf", n)].append(
                    run(libvmaf_command(args, n, os.path.join(work, f"libvmaf-{n}.json"))))
            times[("yuvpsnr", n)].append(
                run(tool_command(args, n, os.path.join(work, f"yuvpsnr-{n}.json"))))
    print(f"load after: {os.getloadavg()[0]:.2f}; medians of {args.rounds} round(s)")
    print("| threads | libvmaf wall s | CPU s | RSS MiB | yuvpsnr wall s | CPU s | RSS MiB |"
          " wall ratio | CPU ratio | RSS ratio |")
    print("|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|")
    for n in counts:
        columns = []
        for who in ("libvmaf", "yuvpsnr"):
            samples = times[(who, n)]
            columns.append([statistics.median(s[k] for s in samples) for k in range(3)]
                           if samples else None)
        lv, yp = columns
        mine = f"{yp[0]:.2f} | {yp[1]:.2f} | {yp[2] / 1024:.0f}"
        if lv is None:
            print(f"| {n} | | | | {mine} | | | |")
            continue
        print(f"| {n} | {lv[0]:.2f} | {lv[1]:.2f} | {lv[2] / 1024:.0f} | {mine} | "
              f"{yp[0] / lv[0]:.3f} | {yp[1] / lv[1]:.3f} | {yp[2] / lv[2]:.3f} |")
    for n in theirs:
        compared, differ = compare(os.path.join(work, f"libvmaf-{n}.json"),
                                   os.path.join(work, f"yuvpsnr-{n}.json"))
        print(f"threads {n}: {compared} values compared, {len(differ)} differ at six decimals")
        for what, theirs, mine in differ[:20]:
            print(f"  {what}: libvmaf {theirs} yuvpsnr {mine}")


if __name__ == "__main__":
    main()
