"""Times the commands of bench/run.sh side by side and prints the table.

Usage: timing.py RUNS DATA_DIR YUVPSNR YUVPSNR_PORTABLE SPAWN_RUSAGE

Each round runs every command once, in turn, so that all of them meet the
same machine state; after one warm-up round (which also fills the page
cache) the medians of RUNS rounds are reported. Wall time, CPU time (user +
sys) and peak RSS come from the spawn_rusage helper (fork, exec, wait4).
"""
import os
import statistics
import subprocess
import sys

SPAWN = sys.argv[5]
PAIRS = [("1080p", 1920, 1080), ("cif", 352, 288)]


def run_once(argv):
    # Through the small static helper: a child forked from Python would
    # report Python's resident size as its own peak.
    done = subprocess.run([SPAWN] + argv, capture_output=True, text=True)
    if done.returncode != 0:
        sys.exit(f"failed: {' '.join(argv)}")
    wall, cpu, rss_kib = done.stdout.split()
    return float(wall), float(cpu), float(rss_kib) / 1024.0


def check_same_output(fast, portable):
    a = subprocess.run(fast, capture_output=True, check=True)
    b = subprocess.run(portable, capture_output=True, check=True)
    if (a.stdout, a.stderr) != (b.stdout, b.stderr):
        sys.exit(f"output differs from the portable build: {' '.join(fast)}")
    return a.stderr.decode().strip()


def main():
    runs, data, exe, portable = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4]
    print(f"{runs} alternating runs of each command after a warm-up round; medians")
    for name, w, h in PAIRS:
        org, rec = f"{data}/{name}_org.yuv", f"{data}/{name}_rec.yuv"
        frame = w * h + 2 * (w // 2) * (h // 2)
        frames = min(os.path.getsize(org), os.path.getsize(rec)) // frame
        size = f"{w}x{h}"
        commands = {
            "cat": ["cat", org, rec],
            "yuvpsnr": [exe, str(w), str(h), org, rec],
            "yuvpsnr portable": [portable, str(w), str(h), org, rec],
            "ffmpeg psnr": ["ffmpeg", "-f", "rawvideo", "-pix_fmt", "yuv420p", "-s", size,
                            "-i", rec, "-f", "rawvideo", "-pix_fmt", "yuv420p", "-s", size,
                            "-i", org, "-lavfi", "psnr", "-f", "null", "-"],
        }
        summary = check_same_output(commands["yuvpsnr"], commands["yuvpsnr portable"])
        samples = {tool: [] for tool in commands}
        for round_ in range(runs + 1):
            for tool, argv in commands.items():
                result = run_once(argv)
                if round_ > 0:
                    samples[tool].append(result)
        med = {tool: [statistics.median(s[i] for s in samples[tool]) for i in range(3)]
               for tool in commands}
        limit = 2 * frame / 2**20 + 8
        total = (os.path.getsize(org) + os.path.getsize(rec)) / 2**20
        print()
        print(f"{size}, {frames} frames, {total:.0f} MiB read; {summary}")
        print(f"RSS limit two frames + 8 MiB = {limit:.1f} MiB; same output as the portable build")
        print(f"| tool | wall ms | CPU ms | peak RSS MiB | wall / cat | wall / ffmpeg | CPU / ffmpeg |")
        print(f"|---|---:|---:|---:|---:|---:|---:|")
        cat_wall = med["cat"][0]
        ff_wall, ff_cpu = med["ffmpeg psnr"][0], med["ffmpeg psnr"][1]
        for tool, (wall, cpu, rss) in med.items():
            print(f"| {tool} | {wall * 1e3:.1f} | {cpu * 1e3:.1f} | {rss:.1f} | "
                  f"{wall / cat_wall:.2f} | {wall / ff_wall:.2f} | {cpu / ff_cpu:.2f} |")


main()
