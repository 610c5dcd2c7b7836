"""What SSIM costs beside PSNR on a 1080p 8-bit 4:2:0 pair, against FFmpeg's
ssim filter on the same files.

Usage: ssim_timing.py RUNS ORG REC SSIM_FRAMES YUVPSNR SPAWN_RUSAGE

Each round runs every command once, in turn, after one warm-up round (which
also fills the page cache); medians of RUNS rounds. ssim_frames reads both
files the same way in every mode, so "PSNR + SSIM" against "PSNR only" is
the ratio a run with SSIM would have to a run without on that read path;
the yuvpsnr line is the whole PSNR run of the tool itself, and "yuvpsnr +
SSIM" adds the measured difference to it.
"""
import statistics
import subprocess
import sys

runs, org, rec, frames_tool, yuvpsnr, spawn = (int(sys.argv[1]),) + tuple(sys.argv[2:7])
size = "1920x1080"
ffmpeg_inputs = ["-f", "rawvideo", "-pix_fmt", "yuv420p", "-s", size, "-i", rec,
                 "-f", "rawvideo", "-pix_fmt", "yuv420p", "-s", size, "-i", org]
commands = {
    "cat": ["cat", org, rec],
    "yuvpsnr (PSNR run)": [yuvpsnr, "1920", "1080", org, rec],
    "ssim_frames PSNR only": [frames_tool, "--psnr-only", size, "yuv420p", org, rec],
    "ssim_frames SSIM only": [frames_tool, size, "yuv420p", org, rec],
    "ssim_frames PSNR + SSIM": [frames_tool, "--with-psnr", size, "yuv420p", org, rec],
    "ffmpeg ssim": ["ffmpeg", "-nostats"] + ffmpeg_inputs + ["-lavfi", "ssim", "-f", "null", "-"],
    "ffmpeg ssim, 1 thread": ["ffmpeg", "-nostats", "-filter_threads", "1"] + ffmpeg_inputs
                             + ["-lavfi", "ssim", "-f", "null", "-"],
}


def run_once(argv):
    done = subprocess.run([spawn] + argv, capture_output=True, text=True)
    if done.returncode != 0:
        sys.exit(f"failed: {' '.join(argv)}")
    wall, cpu, _ = done.stdout.split()
    return float(wall), float(cpu)


samples = {name: [] for name in commands}
for round_ in range(runs + 1):
    for name, argv in commands.items():
        result = run_once(argv)
        if round_ > 0:
            samples[name].append(result)
med = {name: [statistics.median(s[i] for s in samples[name]) for i in range(2)]
       for name in commands}
psnr_only, both = med["ssim_frames PSNR only"], med["ssim_frames PSNR + SSIM"]
run_wall = med["yuvpsnr (PSNR run)"][0] + both[0] - psnr_only[0]
run_cpu = med["yuvpsnr (PSNR run)"][1] + both[1] - psnr_only[1]
ff_wall, ff_cpu = med["ffmpeg ssim"]

print(f"{runs} alternating runs of each command after a warm-up round; medians")
print("| command | wall ms | CPU ms |")
print("|---|---:|---:|")
for name, (wall, cpu) in med.items():
    print(f"| {name} | {wall * 1e3:.1f} | {cpu * 1e3:.1f} |")
print(f"| yuvpsnr + SSIM (estimated) | {run_wall * 1e3:.1f} | {run_cpu * 1e3:.1f} |")
print()
print(f"PSNR + SSIM / PSNR only, same read path: wall {both[0] / psnr_only[0]:.2f}x")
print(f"yuvpsnr + SSIM / yuvpsnr: wall {run_wall / med['yuvpsnr (PSNR run)'][0]:.2f}x")
print(f"yuvpsnr + SSIM / ffmpeg ssim: wall {run_wall / ff_wall:.2f}x, CPU {run_cpu / ff_cpu:.2f}x")
