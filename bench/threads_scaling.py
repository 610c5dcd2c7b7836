#!/usr/bin/env python3
"""PSNR-only runs on 1, 2, 4, 8 and all threads, side by side with cat of the
same pair, and the default threads in every page-cache state of a pair.

  python3 bench/threads_scaling.py BUILD PAIR [PAIR ...] [--threads 1,2,4,8,all]
      [--rounds N] [--states [w4k,w64k,w2m,reread,refault]] [--before BUILD]
PAIR is WxH:ORG:REC (8-bit 4:2:0 raw files, e.g. made by bench/make_pairs.sh).

Scaling: the pair as it is in the page cache (read once by cat first), then
alternating rounds of cat and of yuvpsnr --threads N; medians of wall and
CPU (user + system, wait4) time. --states: copies of the pair written anew
with 4 KiB, 64 KiB and 2 MiB writes, dropped (fadvise DONTNEED) and read
back by cat, or dropped and faulted back in through a mapping; each state
timed for cat, the default threads and --threads 1 (and with --before, another
build's default threads, in the same rounds). Every run's output is checked
to be the same bytes as the one-thread run's.

Run as root: cat's and the tool's output go to a null device node made in
the script's own temporary directory.
"""
import argparse
import mmap
import os
import statistics
import subprocess
import tempfile
import time


def run_timed(cmd, sink):
    start = time.perf_counter()
    proc = subprocess.Popen(cmd, stdout=sink, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(proc.pid, 0)
    wall = time.perf_counter() - start
    if status != 0:
        raise SystemExit(f"{cmd[0]} failed: status {status}")
    return wall, usage.ru_utime + usage.ru_stime


def output_of(cmd):
    return subprocess.run(cmd, capture_output=True, check=True).stdout


def load():
    with open("/proc/loadavg") as f:
        return f.read().split()[0]


def describe_cpu():
    text = subprocess.run(["lscpu"], capture_output=True, text=True).stdout
    fields = dict(l.split(":", 1) for l in text.splitlines() if ":" in l)
    model = fields.get("Model name", "?").strip()
    family = fields.get("CPU family", "?").strip()
    number = fields.get("Model", "?").strip()
    flags = fields.get("Flags", "")
    vector = "avx512" if "avx512f" in flags else ("avx2, no avx512" if "avx2" in flags else "no avx2")
    return f"{model}, family {family} model {number} ({vector}), {os.cpu_count()} CPUs"


def drop(paths):
    for p in paths:
        fd = os.open(p, os.O_RDONLY)
        os.fsync(fd)
        os.posix_fadvise(fd, 0, 0, os.POSIX_FADV_DONTNEED)
        os.close(fd)


def refault(path):
    with open(path, "rb") as f, mmap.mmap(f.fileno(), 0, prot=mmap.PROT_READ) as m:
        total = 0
        for at in range(0, len(m), 4096):
            total += m[at]
    return total


def make_state(state, sources, tmp, sink):
    pair = [os.path.join(tmp, "org"), os.path.join(tmp, "rec")]
    block = {"w4k": 4096, "w64k": 65536}.get(state, 2 << 20)
    for src, dst in zip(sources, pair):
        if os.path.exists(dst):
            os.unlink(dst)
        with open(src, "rb") as fin, open(dst, "wb", buffering=0) as fout:
            while True:
                chunk = fin.read(block)
                if not chunk:
                    break
                fout.write(chunk)
    if state in ("reread", "refault"):
        drop(pair)
        for p in pair:
            if state == "reread":
                subprocess.run(["cat", p], stdout=sink, check=True)
            else:
                refault(p)
    return pair


def tool_cmd(tool, size, pair, threads):
    cmd = [tool, "--size", size, "--pix-fmt", "yuv420p"]
    if threads is not None:
        cmd += ["--threads", str(threads)]
    return cmd + pair


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build")
    ap.add_argument("pairs", nargs="+")
    ap.add_argument("--threads", default="1,2,4,8,all")
    ap.add_argument("--rounds", type=int, default=11)
    ap.add_argument("--states", nargs="?", const="w4k,w64k,w2m,reread,refault", default=None)
    ap.add_argument("--before", default=None, help="another build: its default threads too")
    args = ap.parse_args()
    tool = os.path.join(args.build, "yuvpsnr")
    before = os.path.join(args.before, "yuvpsnr") if args.before else None
    cpus = len(os.sched_getaffinity(0))
    counts = [cpus if t == "all" else int(t) for t in args.threads.split(",")]
    print(f"# {time.strftime('%Y-%m-%d %H:%M UTC', time.gmtime())}, {describe_cpu()}, "
          f"load {load()} at the start")
    with tempfile.TemporaryDirectory() as tmp:
        null = os.path.join(tmp, "null")
        os.mknod(null, 0o666 | 0o020000, os.makedev(1, 3))
        with open(null, "wb") as sink:
            for spec in args.pairs:
                size, org, rec = spec.split(":")
                pair = [org, rec]
                reference = output_of(tool_cmd(tool, size, pair, 1))
                for n in counts:
                    if output_of(tool_cmd(tool, size, pair, n)) != reference:
                        raise SystemExit(f"{spec}: --threads {n} printed other bytes")
                print(f"\n## {size}, {os.path.basename(org)} + {os.path.basename(rec)} "
                      f"({sum(os.path.getsize(p) for p in pair) >> 20} MiB), median of "
                      f"{args.rounds} alternating rounds")
                print("| threads | wall ms | CPU ms | wall / cat | CPU / 1 thread's |")
                print("|---:|---:|---:|---:|---:|")
                subprocess.run(["cat"] + pair, stdout=sink, check=True)
                cmds = [["cat"] + pair] + [tool_cmd(tool, size, pair, n) for n in counts]
                times = [[] for _ in cmds]
                for _ in range(args.rounds):
                    for i, cmd in enumerate(cmds):
                        times[i].append(run_timed(cmd, sink))
                med = [(statistics.median(w for w, _ in t), statistics.median(c for _, c in t))
                       for t in times]
                cat_wall, cat_cpu = med[0]
                print(f"| cat | {cat_wall*1e3:.1f} | {cat_cpu*1e3:.1f} | 1.00 | |")
                one_cpu = med[1][1] if counts[0] == 1 else None
                for n, (wall, cpu_s) in zip(counts, med[1:]):
                    ratio = f"{cpu_s / one_cpu:.2f}" if one_cpu else ""
                    print(f"| {n} | {wall*1e3:.1f} | {cpu_s*1e3:.1f} | {wall/cat_wall:.2f} | "
                          f"{ratio} |")
                print(f"# load {load()} at the end")
                if not args.states:
                    continue
                print(f"\n## page-cache states of a copy of that pair, median of {args.rounds}"
                      " alternating rounds; wall / CPU ms, x = wall against cat's, CPU against "
                      "--threads 1's")
                head = "| state | cat | default threads | --threads 1 |"
                print(head + (" before: default threads |" if before else ""))
                print("|---|---:|---:|---:|" + ("---:|" if before else ""))
                for state in args.states.split(","):
                    copy = make_state(state, pair, tmp, sink)
                    cmds = [["cat"] + copy, tool_cmd(tool, size, copy, None),
                            tool_cmd(tool, size, copy, 1)]
                    if before:
                        cmds.append(tool_cmd(before, size, copy, None))
                    times = [[] for _ in cmds]
                    for _ in range(args.rounds):
                        for i, cmd in enumerate(cmds):
                            times[i].append(run_timed(cmd, sink))
                    med = [(statistics.median(w for w, _ in t),
                            statistics.median(c for _, c in t)) for t in times]
                    # x: wall against cat's; CPU against the one-thread run's
                    cells = [f"{med[0][0]*1e3:.0f} / {med[0][1]*1e3:.0f}"]
                    cells += [f"{w*1e3:.0f} / {c*1e3:.0f} ({w/med[0][0]:.2f}x, "
                              f"CPU {c/med[2][1]:.2f}x)" for w, c in med[1:]]
                    print(f"| {state} | " + " | ".join(cells) + " |", flush=True)
                    for p in copy:
                        os.unlink(p)
                print(f"# load {load()} at the end")


if __name__ == "__main__":
    main()
