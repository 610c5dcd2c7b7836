"""Window size and madvise advice of the mapped read path, and the folio effect.

Usage: map_tuning.py ROUNDS DATA_DIR SPAWN_RUSAGE FOLIO_PROBE VARIANT=EXE...

Each VARIANT is the tool built with one window size and advice (see
map_tuning.sh). Every round runs `cat ORG REC` and each variant once, in turn,
on the 1080p and 4K 8-bit pairs; the table shows medians of ROUNDS rounds
after a warm-up round, wall and CPU time against `cat`. It runs twice: with
the pairs' page cache as the decoder wrote it, and after the pairs were
evicted and read back by `cat` (the kernel then reads ahead into large
folios); folio_probe shows how much of each maps with 2 MiB entries.
"""
import os
import statistics
import subprocess
import sys

ROUNDS, DATA, SPAWN, PROBE = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4]
VARIANTS = [arg.split("=", 1) for arg in sys.argv[5:]]
PAIRS = [("1080p8", 1920, 1080), ("4k8", 3840, 2160)]


def load():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


def run_once(argv):
    done = subprocess.run([SPAWN] + argv, capture_output=True, text=True)
    if done.returncode != 0:
        sys.exit(f"failed: {' '.join(argv)}")
    wall, cpu, _ = done.stdout.split()
    return float(wall), float(cpu)


def pmd_share(path):
    out = subprocess.run([PROBE, path], capture_output=True, text=True).stdout
    return float(out.split("pmd_share=")[1].split()[0])


def evict_and_reread(path):
    fd = os.open(path, os.O_RDONLY)
    os.posix_fadvise(fd, 0, 0, os.POSIX_FADV_DONTNEED)
    os.close(fd)
    subprocess.run(["cat", path], stdout=subprocess.DEVNULL, check=True)


def table(state):
    for name, w, h in PAIRS:
        org, rec = f"{DATA}/{name}_org.yuv", f"{DATA}/{name}_rec.yuv"
        share = (pmd_share(org) + pmd_share(rec)) / 2
        commands = {"cat": ["cat", org, rec]}
        for variant, exe in VARIANTS:
            commands[variant] = [exe, "--size", f"{w}x{h}", org, rec]
        before = load()
        samples = {tool: [] for tool in commands}
        for round_ in range(ROUNDS + 1):
            for tool, argv in commands.items():
                result = run_once(argv)
                if round_ > 0:
                    samples[tool].append(result)
        med = {tool: [statistics.median(s[i] for s in samples[tool]) for i in range(2)]
               for tool in commands}
        print()
        print(f"### {name}, {state}: {share:.0%} of the page cache maps with 2 MiB entries; "
              f"load {before} -> {load()}")
        print("| command | wall ms | CPU ms | wall / cat | CPU / cat |")
        print("|---|---:|---:|---:|---:|")
        for tool, (wall, cpu) in med.items():
            print(f"| {tool} | {wall * 1e3:.1f} | {cpu * 1e3:.1f} | {wall / med['cat'][0]:.2f} | "
                  f"{cpu / med['cat'][1]:.2f} |")


print(f"{ROUNDS} alternating rounds after a warm-up round; medians")
table("as the decoder wrote them")
for name, _, _ in PAIRS:
    for side in ("org", "rec"):
        evict_and_reread(f"{DATA}/{name}_{side}.yuv")
table("evicted and read back by cat")
