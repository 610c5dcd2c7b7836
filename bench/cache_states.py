#!/usr/bin/env python3
"""The page-cache states a pair of input files can be in, and what each read
strategy (bench/read_strategies.cpp), the tool and its read(2) build cost in
each, side by side with cat.

States: w4k, w64k, w2m (written fresh with 4 KiB, 64 KiB, 2 MiB writes);
reread (dropped from the cache with fadvise DONTNEED, then read back by cat);
refault (dropped, then faulted back in through a mapping).

Run as root (it makes a null device node in its own temporary directory for
cat's output):
  python3 bench/cache_states.py BUILD READ_BUILD [--before BUILD]
      [--size WxH] [--frames N] [--bits 8|10] [--rounds N]
BUILD holds yuvpsnr and bench/read_strategies (-DYUVPSNR_BUILD_BENCH=ON);
READ_BUILD a yuvpsnr built with -DYUVPSNR_MAP=OFF; --before another build
of yuvpsnr to compare with (column "before").
"""
import argparse
import os
import subprocess
import tempfile
import time


def run_timed(cmd, sink):
    """Wall and CPU seconds of one run of cmd, its output into sink."""
    start = time.perf_counter()
    proc = subprocess.Popen(cmd, stdout=sink, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(proc.pid, 0)
    wall = time.perf_counter() - start
    if status != 0:
        raise SystemExit(f"{cmd[0]} failed: status {status}")
    return wall, usage.ru_utime + usage.ru_stime


def drop(paths):
    for p in paths:
        fd = os.open(p, os.O_RDONLY)
        os.fsync(fd)
        os.posix_fadvise(fd, 0, 0, os.POSIX_FADV_DONTNEED)
        os.close(fd)


def write_with(src, dst, block):
    with open(src, "rb") as fin, open(dst, "wb", buffering=0) as fout:
        while True:
            chunk = fin.read(block)
            if not chunk:
                break
            fout.write(chunk)


def make_state(state, tmp, probe, sink):
    pair = [os.path.join(tmp, "org"), os.path.join(tmp, "rec")]
    sources = [os.path.join(tmp, "src_org"), os.path.join(tmp, "src_rec")]
    for p in pair:
        if os.path.exists(p):
            os.unlink(p)
    blocks = {"w4k": 4096, "w64k": 65536, "w2m": 2 << 20}
    for src, dst in zip(sources, pair):
        write_with(src, dst, blocks.get(state, 2 << 20))
    if state in ("reread", "refault"):
        drop(pair)
        for p in pair:
            if state == "reread":
                subprocess.run(["cat", p], stdout=sink, check=True)
            else:
                subprocess.run([probe, p, "map"], stdout=sink, check=True)
    return pair


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build")
    ap.add_argument("read_build")
    ap.add_argument("--before", default=None)
    ap.add_argument("--size", default="1920x1080")
    ap.add_argument("--frames", type=int, default=120)
    ap.add_argument("--bits", type=int, default=8)
    ap.add_argument("--rounds", type=int, default=5)
    ap.add_argument("--states", default="w4k,w64k,w2m,reread,refault")
    ap.add_argument("--columns", default=None, help="comma-separated subset, cat first")
    args = ap.parse_args()
    w, h = (int(x) for x in args.size.split("x"))
    bytes_per_sample = 1 if args.bits == 8 else 2
    size = w * h * 3 // 2 * bytes_per_sample * args.frames
    probe = os.path.join(args.build, "bench", "read_strategies")
    tool = os.path.join(args.build, "yuvpsnr")
    read_tool = os.path.join(args.read_build, "yuvpsnr")
    pix = "yuv420p" if args.bits == 8 else "yuv420p10le"
    with tempfile.TemporaryDirectory() as tmp:
        null = os.path.join(tmp, "null")
        os.mknod(null, 0o666 | 0o020000, os.makedev(1, 3))
        with open(null, "wb") as sink:
            for name in ("src_org", "src_rec"):
                with open(os.path.join(tmp, name), "wb") as f:
                    # 10-bit samples within range: low bits random, top six clear.
                    data = bytearray(os.urandom(size))
                    if args.bits == 10:
                        data[1::2] = bytes(b & 3 for b in data[1::2])
                    f.write(data)
            with open("/proc/loadavg") as f:
                load = f.read().split()[0]
            cpu = subprocess.run(["lscpu"], capture_output=True, text=True).stdout
            model = next((l.split(":", 1)[1].strip() for l in cpu.splitlines()
                          if l.startswith("Model name")), "?")
            avx512 = "avx512" if "avx512f" in cpu else "no avx512"
            print(f"# {time.strftime('%Y-%m-%d %H:%M UTC', time.gmtime())}, {model} ({avx512}), "
                  f"{os.cpu_count()} CPUs, load {load}")
            print(f"# {args.size} x {args.frames} {args.bits}-bit pair, best of {args.rounds} by wall;"
                  " wall/CPU in ms; x = wall against cat's")
            columns = [("cat", None), ("map", "map"), ("populate", "populate"),
                       ("map64", "map64"), ("read256k", "read256k"),
                       ("tool", "tool"), ("tool-read", "tool-read")]
            if args.before:
                columns.append(("before", "before"))
            if args.columns:
                keep = args.columns.split(",")
                columns = [c for c in columns if c[0] in keep]
            print(f"{'state':8}" + "".join(f"{c:>16}" for c, _ in columns))
            for state in args.states.split(","):
                row = f"{state:8}"
                cat_wall = None
                for name, how in columns:
                    best = None
                    pair = make_state(state, tmp, probe, sink)
                    for _ in range(args.rounds):
                        if how is None:
                            cmd = ["cat"] + pair
                        elif how == "tool":
                            cmd = [tool, "--size", args.size, "--pix-fmt", pix] + pair
                        elif how == "before":
                            cmd = [os.path.join(args.before, "yuvpsnr"), "--size", args.size,
                                   "--pix-fmt", pix] + pair
                        elif how == "tool-read":
                            cmd = [read_tool, "--size", args.size, "--pix-fmt", pix] + pair
                        else:
                            cmd = ["sh", "-c", f'"$0" "$1" {how} && "$0" "$2" {how}', probe] + pair
                        wall, cpu_s = run_timed(cmd, sink)
                        if best is None or wall < best[0]:
                            best = (wall, cpu_s)
                    if cat_wall is None:
                        cat_wall = best[0]
                    row += f"{best[0]*1e3:5.0f}/{best[1]*1e3:4.0f} {best[0]/cat_wall:4.2f}x"
                print(row, flush=True)


if __name__ == "__main__":
    main()
