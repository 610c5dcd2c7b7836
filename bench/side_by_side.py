"""Times two builds of yuvpsnr side by side on the same files, in one run.

Usage: side_by_side.py BEFORE AFTER DATA_DIR [RUNS]

DATA_DIR holds 1080p8_org.yuv/1080p8_rec.yuv (yuv420p) and
1080p10_org.yuv/1080p10_rec.yuv (yuv420p10le), as bench/make_pairs.sh
makes them. Each round runs every case with both builds, in alternating
order, so that both meet the same machine state; after one warm-up round
(which also fills the page cache) the medians and minima of RUNS rounds
(default 11) of wall time and of CPU time (user + system, from wait4) are
printed with the change in percent: on a shared machine the minima are the
steadier figures. The JSON reports of both builds
must be the same bytes, with and without --ssim.
"""
import os
import resource
import statistics
import subprocess
import sys
import time

before, after, data = sys.argv[1:4]
runs = int(sys.argv[4]) if len(sys.argv) > 4 else 11


def pair(name):
    return [os.path.join(data, f"{name}_org.yuv"), os.path.join(data, f"{name}_rec.yuv")]


CASES = [
    ("classic 8-bit PSNR", ["1920", "1080"] + pair("1080p8")),
    ("long 8-bit PSNR", ["--size", "1920x1080"] + pair("1080p8")),
    ("long 8-bit --ssim", ["--ssim", "--size", "1920x1080"] + pair("1080p8")),
    ("long 10-bit PSNR", ["--size", "1920x1080", "--pix-fmt", "yuv420p10le"] + pair("1080p10")),
    ("long 10-bit --ssim",
     ["--ssim", "--size", "1920x1080", "--pix-fmt", "yuv420p10le"] + pair("1080p10")),
]


def children_cpu():
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return usage.ru_utime + usage.ru_stime


def run(tool, args):
    cpu = children_cpu()
    start = time.perf_counter()
    done = subprocess.run([tool] + args, capture_output=True)
    wall = time.perf_counter() - start
    if done.returncode != 0:
        sys.exit(f"failed: {tool} {' '.join(args)}\n{done.stderr.decode()}")
    return wall, children_cpu() - cpu, done.stdout


for name, args in CASES:
    if args[0].startswith("--"):
        reports = [run(tool, ["--json", "-"] + args)[2] for tool in (before, after)]
        if reports[0].replace(b'"version": "1.1.0"', b"") != reports[1].replace(
                b'"version": "1.1.0"', b""):
            sys.exit(f"JSON reports differ: {name}")

times = {name: ([], [], [], []) for name, _ in CASES}  # wall and CPU, before and after
for round_ in range(runs + 1):
    for name, args in CASES:
        order = (0, 1) if round_ % 2 else (1, 0)
        for which in order:
            wall, cpu, _ = run((before, after)[which], args)
            if round_ > 0:
                times[name][which].append(wall)
                times[name][2 + which].append(cpu)


def change(b, a):
    return f"{100 * (a - b) / b:+6.1f}%"


print(f"{'case':<20} {'wall median: before':>19} {'after':>7} {'':>7}  "
      f"{'CPU min: before':>15} {'after':>7} {'':>7}")
for name, _ in CASES:
    wb, wa, cb, ca = times[name]
    mb, ma = statistics.median(wb), statistics.median(wa)
    nb, na = min(cb), min(ca)
    print(f"{name:<20} {mb:19.4f} {ma:7.4f} {change(mb, ma)}  {nb:15.4f} {na:7.4f} {change(nb, na)}")
