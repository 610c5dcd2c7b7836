"""Times the commands of bench/run.sh side by side and prints the tables.

Usage: timing.py RUNS DATA_DIR YUVPSNR YUVPSNR_PORTABLE SPAWN_RUSAGE

For each picture size, the 8-bit and the 10-bit pair are timed in the same
rounds: each round runs every command once, in turn, so that all of them
meet the same machine state; after one warm-up round (which also fills the
page cache) the medians of RUNS rounds are reported. Wall time, CPU time
(user + sys) and peak RSS come from the spawn_rusage helper (fork, exec,
wait4), which counts every process of a pipeline; peak RSS is then the
largest of them.
"""
import os
import shlex
import statistics
import subprocess
import sys

SPAWN = sys.argv[5]
SIZES = [("1080p", 1920, 1080), ("cif", 352, 288)]
# (file name suffix, pix_fmt, bytes per sample)
DEPTHS = [("", "yuv420p", 1), ("10", "yuv420p10le", 2)]
RECS_IN_ONE_PASS = 4


def run_once(argv):
    # Through the small static helper: a child forked from Python would
    # report Python's resident size as its own peak.
    done = subprocess.run([SPAWN] + argv, capture_output=True, text=True)
    if done.returncode != 0:
        sys.exit(f"failed: {' '.join(argv)}")
    wall, cpu, rss_kib = done.stdout.split()
    return float(wall), float(cpu), float(rss_kib) / 1024.0


def output_of(argv):
    done = subprocess.run(argv, capture_output=True)
    if done.returncode != 0:
        sys.exit(f"failed: {' '.join(argv)}\n{done.stderr.decode()}")
    return done.stdout, done.stderr


def check_same_output(fast, portable):
    out = output_of(fast)
    if out != output_of(portable):
        sys.exit(f"output differs from the portable build: {' '.join(fast)}")
    return out


def check_same_stdout(what, got, expected):
    if got != expected:
        sys.exit(f"standard output differs: {what}")


def pipeline(rec, argv):
    # The reconstruction arrives on standard input, as from a decoder.
    return ["sh", "-c", f"cat {shlex.quote(rec)} | {shlex.join(argv)}"]


def ffmpeg_psnr(pix_fmt, size, org, rec):
    raw = ["-f", "rawvideo", "-pix_fmt", pix_fmt, "-s", size]
    return ["ffmpeg", *raw, "-i", rec, *raw, "-i", org, "-lavfi", "psnr", "-f", "null", "-"]


def commands_of(depth, exe, portable, data, name, w, h):
    """The timed commands of one pair, in the order of its table, and the
    checks on their output."""
    suffix, pix_fmt, _ = depth
    org, rec = f"{data}/{name}{suffix}_org.yuv", f"{data}/{name}{suffix}_rec.yuv"
    size = f"{w}x{h}"
    long_args = ["--size", size] + (["--pix-fmt", pix_fmt] if pix_fmt != "yuv420p" else [])
    many = [rec] * RECS_IN_ONE_PASS
    commands = {"cat": ["cat", org, rec]}
    if pix_fmt == "yuv420p":
        commands["classic"] = [exe, str(w), str(h), org, rec]
        commands["classic portable"] = [portable, str(w), str(h), org, rec]
    commands["long"] = [exe, *long_args, org, rec]
    commands["long portable"] = [portable, *long_args, org, rec]
    commands["cat pipe"] = pipeline(rec, ["cat", org, "-"])
    commands["long pipe"] = pipeline(rec, [exe, *long_args, org, "-"])
    commands[f"long {RECS_IN_ONE_PASS} recs"] = [exe, *long_args, org, *many]
    commands["ffmpeg psnr"] = ffmpeg_psnr(pix_fmt, size, org, rec)

    # Every yuvpsnr command: the fast build prints the same bytes as the
    # portable one. Then the variants of the long line against each other.
    single = check_same_output(commands["long"], commands["long portable"])
    if "classic" in commands:
        classic = check_same_output(commands["classic"], commands["classic portable"])
        check_same_stdout(f"long against classic line, {name}", single[0], classic[0])
    piped = check_same_output(commands["long pipe"],
                              pipeline(rec, [portable, *long_args, org, "-"]))
    check_same_stdout(f"long pipe against file, {name}{suffix}", piped[0], single[0])
    several = check_same_output(commands[f"long {RECS_IN_ONE_PASS} recs"],
                                [portable, *long_args, org, *many])
    check_same_stdout(f"{RECS_IN_ONE_PASS} recs against one, {name}{suffix}", several[0],
                      single[0] * RECS_IN_ONE_PASS)
    return org, rec, commands, single[1].decode().strip()


def cpu_description():
    model = "unknown"
    for line in subprocess.run(["lscpu"], capture_output=True, text=True).stdout.splitlines():
        if line.startswith("Model name:"):
            model = line.split(":", 1)[1].strip()
    flags = set()
    with open("/proc/cpuinfo") as cpuinfo:
        for line in cpuinfo:
            if line.startswith("flags"):
                flags = set(line.split(":", 1)[1].split())
                break
    shown = ", ".join(f"{flag} {'yes' if flag in flags else 'no'}"
                      for flag in ("avx2", "avx512f", "avx512bw"))
    return f"{model}, {os.cpu_count()} CPUs; {shown}"


def load():
    return " ".join(f"{x:.2f}" for x in os.getloadavg())


def verdict(ok):
    return "met" if ok else "MISSED"


def time_size(runs, data, exe, portable, name, w, h):
    pairs = [(depth, *commands_of(depth, exe, portable, data, name, w, h)) for depth in DEPTHS]
    everything = [(depth[0], tool, argv) for depth, _, _, commands, _ in pairs
                  for tool, argv in commands.items()]
    samples = {(suffix, tool): [] for suffix, tool, _ in everything}
    print(f"\n{w}x{h}: load average before {load()}", end="")
    for round_ in range(runs + 1):
        for suffix, tool, argv in everything:
            result = run_once(argv)
            if round_ > 0:
                samples[(suffix, tool)].append(result)
    print(f", after {load()}")
    med = {key: [statistics.median(s[i] for s in values) for i in range(3)]
           for key, values in samples.items()}

    ratios = {}
    for (suffix, pix_fmt, sample_bytes), org, rec, commands, summary in pairs:
        frame = (w * h + 2 * ((w + 1) // 2) * ((h + 1) // 2)) * sample_bytes
        frames = min(os.path.getsize(org), os.path.getsize(rec)) // frame
        total = (os.path.getsize(org) + os.path.getsize(rec)) / 2**20
        print()
        print(f"{w}x{h} {pix_fmt}, {frames} frames, {total:.0f} MiB read; {summary}")
        print(f"RSS of two frames + 8 MiB = {2 * frame / 2**20 + 8:.1f} MiB "
              f"({RECS_IN_ONE_PASS + 1} frames + 8 MiB = "
              f"{(RECS_IN_ONE_PASS + 1) * frame / 2**20 + 8:.1f} MiB for {RECS_IN_ONE_PASS} recs)")
        print("| command | wall ms | CPU ms | peak RSS MiB | wall / cat | wall / ffmpeg "
              "| CPU / ffmpeg |")
        print("|---|---:|---:|---:|---:|---:|---:|")
        cat_wall = med[(suffix, "cat")][0]
        ff_wall, ff_cpu = med[(suffix, "ffmpeg psnr")][:2]
        for tool in commands:
            wall, cpu, rss = med[(suffix, tool)]
            print(f"| {tool} | {wall * 1e3:.1f} | {cpu * 1e3:.1f} | {rss:.1f} | "
                  f"{wall / cat_wall:.2f} | {wall / ff_wall:.2f} | {cpu / ff_cpu:.2f} |")
        ratios[suffix] = {tool: (med[(suffix, tool)][0] / cat_wall,
                                 med[(suffix, tool)][0] / ff_wall,
                                 med[(suffix, tool)][1] / ff_cpu) for tool in commands}

    eight, ten = ratios[""], ratios["10"]
    long8, long10 = eight["long"][0], ten["long"][0]
    classic = eight["classic"][0]
    print()
    print(f"{w}x{h} against the targets (same rounds):")
    print(f"- wall / cat of its files: 8-bit long {long8:.2f}, 10-bit long {long10:.2f}; "
          f"10-bit / 8-bit {long10 / long8:.2f} (target at most 1.10: "
          f"{verdict(long10 <= 1.10 * long8)})")
    print(f"- long 8-bit / classic wall {long8 / classic:.2f} (target at most 1.00 "
          f"give or take noise: {verdict(long8 <= 1.05 * classic)} with 5 % allowed)")
    for label, table in (("8-bit classic", eight["classic"]), ("8-bit long", eight["long"]),
                         ("10-bit long", ten["long"])):
        print(f"- {label}: wall / ffmpeg {table[1]:.2f} (target at most 0.40: "
              f"{verdict(table[1] <= 0.40)}), CPU / ffmpeg {table[2]:.2f} "
              f"(target at most 0.20: {verdict(table[2] <= 0.20)})")
    for label, table, suffix in (("8-bit", eight, ""), ("10-bit", ten, "10")):
        one, several = med[(suffix, "long")], med[(suffix, f"long {RECS_IN_ONE_PASS} recs")]
        pipe, cat_pipe = table["long pipe"][0], table["cat pipe"][0]
        print(f"- {label}: {RECS_IN_ONE_PASS} recs in one pass / {RECS_IN_ONE_PASS} x one "
              f"comparison: wall {several[0] / (RECS_IN_ONE_PASS * one[0]):.2f}, "
              f"CPU {several[1] / (RECS_IN_ONE_PASS * one[1]):.2f}; "
              f"long pipe / cat pipe wall {pipe / cat_pipe:.2f}")


def main():
    runs, data, exe, portable = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4]
    print(f"CPU: {cpu_description()}")
    print(subprocess.run(["ffmpeg", "-version"], capture_output=True,
                         text=True).stdout.splitlines()[0])
    print(f"{runs} alternating runs of each command after a warm-up round; medians. "
          "Same output as the portable build for every yuvpsnr command; "
          "long 8-bit prints what classic prints.")
    print("cat pipe: `cat rec | cat org -`; long pipe: `cat rec | yuvpsnr --size WxH ... org -`")
    for name, w, h in SIZES:
        time_size(runs, data, exe, portable, name, w, h)


main()
