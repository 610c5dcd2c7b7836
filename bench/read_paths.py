"""Times yuvpsnr's read paths side by side with `cat` and FFmpeg's psnr filter.

Usage: read_paths.py ROUNDS DATA_DIR YUVPSNR YUVPSNR_READ SPAWN_RUSAGE [--rss-4k600]

YUVPSNR maps regular files; YUVPSNR_READ is the same tool built with
-DYUVPSNR_MAP=OFF (read(2) in L2-sized bands). For each pair the commands are
  cat            cat ORG REC (to /dev/null)
  classic map    yuvpsnr W H ORG REC (8-bit only)
  long map       yuvpsnr --size WxH --pix-fmt F ORG REC
  long read(2)   the read build, same command
  stream         cat REC | yuvpsnr ... ORG -   (REC through a pipe)
  ffmpeg psnr    ffmpeg ... -lavfi psnr -f null -
Every yuvpsnr command must print the same bytes (standard output and error).
Each round runs every command once, in turn, so that all meet the same machine
state; after one warm-up round the medians of ROUNDS rounds are shown, with
the load average before and after. Wall time, CPU time (user + sys, children
included) and peak RSS come from spawn_rusage (fork, exec, wait4).
"""
import os
import statistics
import subprocess
import sys

ROUNDS, DATA, EXE, EXE_READ, SPAWN = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4], \
    sys.argv[5]
RSS_4K600 = "--rss-4k600" in sys.argv[6:]

PAIRS = [("cif8", 352, 288, "yuv420p"), ("1080p8", 1920, 1080, "yuv420p"),
         ("4k8", 3840, 2160, "yuv420p"), ("cif10", 352, 288, "yuv420p10le"),
         ("1080p10", 1920, 1080, "yuv420p10le"), ("4k10", 3840, 2160, "yuv420p10le")]


def cpu_description():
    fields = {}
    for line in subprocess.run(["lscpu"], capture_output=True, text=True).stdout.splitlines():
        key, _, value = line.partition(":")
        fields[key.strip()] = value.strip()
    flags = fields.get("Flags", "").split()
    vector = [f for f in flags if f == "avx2" or f.startswith("avx512")]
    return (f"CPU: {fields.get('Model name', '?')}, family {fields.get('CPU family', '?')} "
            f"model {fields.get('Model', '?')}; L2 {fields.get('L2 cache', '?')}, "
            f"L3 {fields.get('L3 cache', '?')}; vector extensions: {' '.join(vector) or 'none'}")


def load():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


def run_once(argv):
    done = subprocess.run([SPAWN] + argv, capture_output=True, text=True)
    if done.returncode != 0:
        sys.exit(f"failed: {' '.join(argv)}")
    wall, cpu, rss_kib = done.stdout.split()
    return float(wall), float(cpu), float(rss_kib) / 1024.0


def output_of(argv):
    done = subprocess.run(argv, capture_output=True)
    return done.returncode, done.stdout, done.stderr


def ffmpeg_psnr(w, h, fmt, org, rec):
    size = f"{w}x{h}"
    return ["ffmpeg", "-nostdin", "-f", "rawvideo", "-pix_fmt", fmt, "-s", size, "-i", rec,
            "-f", "rawvideo", "-pix_fmt", fmt, "-s", size, "-i", org, "-lavfi", "psnr",
            "-f", "null", "-"]


def long_args(exe, w, h, fmt):
    return [exe, "--size", f"{w}x{h}", "--pix-fmt", fmt]


def commands_for(name, w, h, fmt):
    org, rec = f"{DATA}/{name}_org.yuv", f"{DATA}/{name}_rec.yuv"
    long = " ".join(long_args(EXE, w, h, fmt))
    commands = {"cat": ["cat", org, rec]}
    if fmt == "yuv420p":
        commands["classic map"] = [EXE, str(w), str(h), org, rec]
    commands["long map"] = long_args(EXE, w, h, fmt) + [org, rec]
    commands["long read(2)"] = long_args(EXE_READ, w, h, fmt) + [org, rec]
    commands["stream"] = ["sh", "-c", f"cat {rec} | {long} {org} -"]
    commands["ffmpeg psnr"] = ffmpeg_psnr(w, h, fmt, org, rec)
    return commands


def check_same_output(commands):
    outputs = {tool: output_of(argv) for tool, argv in commands.items()
               if tool not in ("cat", "ffmpeg psnr")}
    first = next(iter(outputs.values()))
    for tool, result in outputs.items():
        if result != first:
            sys.exit(f"{tool} prints other bytes than {next(iter(outputs))}")
    return first[2].decode().strip()


def timed_rounds(commands):
    samples = {tool: [] for tool in commands}
    for round_ in range(ROUNDS + 1):
        for tool, argv in commands.items():
            result = run_once(argv)
            if round_ > 0:
                samples[tool].append(result)
    return {tool: [statistics.median(s[i] for s in samples[tool]) for i in range(3)]
            for tool in commands}


def print_table(med):
    cat_wall, cat_cpu = med["cat"][0], med["cat"][1]
    ff = med.get("ffmpeg psnr")
    print("| command | wall ms | CPU ms | peak RSS MiB | wall / cat | CPU / cat | "
          "wall / ffmpeg | CPU / ffmpeg |")
    print("|---|---:|---:|---:|---:|---:|---:|---:|")
    for tool, (wall, cpu, rss) in med.items():
        ratios = f"{wall / ff[0]:.3f} | {cpu / ff[1]:.3f}" if ff else "- | -"
        print(f"| {tool} | {wall * 1e3:.1f} | {cpu * 1e3:.1f} | {rss:.1f} | "
              f"{wall / cat_wall:.2f} | {cpu / cat_cpu:.2f} | {ratios} |")


def frame_bytes(w, h, fmt):
    sample = 2 if fmt.endswith("le") else 1
    return (w * h + 2 * ((w + 1) // 2) * ((h + 1) // 2)) * sample


def main():
    print(cpu_description())
    print(f"{ROUNDS} alternating rounds after a warm-up round; medians")
    for name, w, h, fmt in PAIRS:
        commands = commands_for(name, w, h, fmt)
        summary = check_same_output(commands)
        before = load()
        med = timed_rounds(commands)
        org = f"{DATA}/{name}_org.yuv"
        frames = os.path.getsize(org) // frame_bytes(w, h, fmt)
        total = 2 * os.path.getsize(org) / 2**20
        print()
        print(f"### {w}x{h} {fmt}, {frames} frames, {total:.0f} MiB read; load {before} -> "
              f"{load()}")
        print(f"every yuvpsnr command printed the same bytes; {summary}")
        print_table(med)

    # One original against four reconstructions: the original mapped once.
    org = f"{DATA}/1080p8_org.yuv"
    recs = [f"{DATA}/1080p8_rec{s}.yuv" for s in ("", "2", "3", "4")]
    base = long_args(EXE, 1920, 1080, "yuv420p")
    commands = {"cat": ["cat", org, recs[0]], "one REC": base + [org, recs[0]],
                "four RECs": base + [org] + recs,
                "cat ORG 4 RECs": ["cat", org] + recs}
    before = load()
    med = timed_rounds(commands)
    print()
    print(f"### 1920x1080 yuv420p: one ORG against four RECs; load {before} -> {load()}")
    print_table(med)
    print(f"four RECs / one REC: wall {med['four RECs'][0] / med['one REC'][0]:.2f}, "
          f"CPU {med['four RECs'][1] / med['one REC'][1]:.2f}")

    if RSS_4K600:
        org, rec = f"{DATA}/x600/4k8x600_org.yuv", f"{DATA}/x600/4k8x600_rec.yuv"
        frame = frame_bytes(3840, 2160, "yuv420p")
        limit = 2 * frame / 2**20 + 40
        print()
        print(f"### peak RSS, 3840x2160 yuv420p x 600 (the 60 frames ten times, "
              f"{2 * os.path.getsize(org) / 2**30:.1f} GiB); limit two frames + 40 MiB = "
              f"{limit:.1f} MiB; one run each; load {load()}")
        print("| command | wall s | peak RSS MiB |")
        print("|---|---:|---:|")
        long = " ".join(long_args(EXE, 3840, 2160, "yuv420p"))
        for tool, argv in {"classic map": [EXE, "3840", "2160", org, rec],
                           "long map": long_args(EXE, 3840, 2160, "yuv420p") + [org, rec],
                           "long read(2)": long_args(EXE_READ, 3840, 2160, "yuv420p") + [org, rec],
                           "stream": ["sh", "-c", f"cat {rec} | {long} {org} -"]}.items():
            wall, _, rss = run_once(argv)
            print(f"| {tool} | {wall:.1f} | {rss:.1f} |")


main()
