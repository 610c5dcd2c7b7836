#!/usr/bin/env python3
"""The page-cache states a pair of input files can be in, and what each read
strategy (bench/read_strategies.cpp), the tool and its read(2) build cost in
each, side by side with cat.

States: w4k, w64k, w2m (written fresh with 4 KiB, 64 KiB, 2 MiB writes;
also w16k, w32k, w256k); reread (dropped from the cache with fadvise
DONTNEED, then read back by cat); refault (dropped, then faulted back in
through a mapping). One pair per state; the columns take turns in each
round, so that a change in the machine's load touches them all alike.

Run as root (it makes a null device node in its own temporary directory for
cat's output):
  python3 bench/cache_states.py BUILD READ_BUILD [--before BUILD]
      [--before-read BUILD]
      [--size WxH] [--frames N] [--bits 8|10] [--rounds N] [--states LIST]
      [--columns LIST]
BUILD holds yuvpsnr and bench/read_strategies (-DYUVPSNR_BUILD_BENCH=ON);
READ_BUILD a yuvpsnr built with -DYUVPSNR_MAP=OFF; --before another build
of yuvpsnr to compare with (column "before"), --before-read its read(2)
build ("before-read"). The tools run with --threads 1 and --pix-fmt; a
column named with "-np" after a tool's name (tool-np, before-np, ...) runs
that tool without --pix-fmt, so that it looks at the samples first.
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
        # Written back before the timing starts: the writeback of a fresh
        # pair would otherwise run beside the first column's rounds.
        os.fsync(fout.fileno())


def make_state(state, tmp, probe, sink):
    pair = [os.path.join(tmp, "org"), os.path.join(tmp, "rec")]
    sources = [os.path.join(tmp, "src_org"), os.path.join(tmp, "src_rec")]
    for p in pair:
        if os.path.exists(p):
            os.unlink(p)
    blocks = {"w4k": 4096, "w16k": 16384, "w32k": 32768, "w64k": 65536, "w256k": 262144,
              "w2m": 2 << 20}
    for src, dst in zip(sources, pair):
        write_with(src, dst, blocks.get(state, 2 << 20))
    if state in ("reread", "refault"):
        drop(pair)
        for p in pair:
            if state == "reread":
                subprocess.run(["cat", p], stdout=sink, check=True)
            else:
                subprocess.run([probe, "map", p], stdout=sink, check=True)
    return pair


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build")
    ap.add_argument("read_build")
    ap.add_argument("--before", default=None)
    ap.add_argument("--before-read", default=None)
    ap.add_argument("--size", default="1920x1080")
    ap.add_argument("--frames", type=int, default=120)
    ap.add_argument("--bits", type=int, default=8)
    ap.add_argument("--rounds", type=int, default=5)
    ap.add_argument("--states", default="w4k,w64k,w2m,reread,refault")
    ap.add_argument("--columns", default=None,
                    help="comma-separated: cat, tool, tool-read, before, any of them with -np, or a strategy of "
                         "bench/read_strategies (map, read:256k, ...); default cat and the tools")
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
            # Random original frames (10-bit samples within range: low byte
            # random, top six bits clear); the reconstruction a few levels off
            # each sample, so that its PSNR is that of a coded sequence (a
            # low one would make the tool look for a frame offset too).
            data = bytearray(os.urandom(size))
            if args.bits == 10:
                data[1::2] = data[1::2].translate(bytes(b & 3 for b in range(256)))
            with open(os.path.join(tmp, "src_org"), "wb") as f:
                f.write(data)
            near = bytes(b ^ ((b * 7) & 3) for b in range(256))
            if args.bits == 10:
                data[0::2] = data[0::2].translate(near)
            else:
                data = data.translate(near)
            with open(os.path.join(tmp, "src_rec"), "wb") as f:
                f.write(data)
            del data
            with open("/proc/loadavg") as f:
                load = f.read().split()[0]
            cpu = subprocess.run(["lscpu"], capture_output=True, text=True).stdout
            model = next((l.split(":", 1)[1].strip() for l in cpu.splitlines()
                          if l.startswith("Model name")), "?")
            avx512 = "avx512" if "avx512f" in cpu else "no avx512"
            print(f"# {time.strftime('%Y-%m-%d %H:%M UTC', time.gmtime())}, {model} ({avx512}), "
                  f"{os.cpu_count()} CPUs, load {load}")
            print(f"# {args.size} x {args.frames} {args.bits}-bit pair, {args.rounds} rounds "
                  "alternating the columns, best by wall; wall/CPU in ms; x = wall and CPU "
                  "against cat's")
            tools = {"tool": tool, "tool-read": read_tool}
            if args.before:
                tools["before"] = os.path.join(args.before, "yuvpsnr")
            if args.before_read:
                tools["before-read"] = os.path.join(args.before_read, "yuvpsnr")
            names = (args.columns.split(",") if args.columns
                     else ["cat"] + list(tools))
            print(f"{'state':8}" + "".join(f"{c:>22}" for c in names), flush=True)
            for state in args.states.split(","):
                # Reading a pair leaves the page cache as it was: one pair per
                # state serves every column and round.
                pair = make_state(state, tmp, probe, sink)
                best = {}
                for _ in range(args.rounds):
                    for name in names:
                        if name == "cat":
                            cmd = ["cat"] + pair
                        elif name in tools or name.removesuffix("-np") in tools:
                            given = name in tools
                            cmd = [tools[name.removesuffix("-np")], "--threads", "1", "--size",
                                   args.size] + (["--pix-fmt", pix] if given else []) + pair
                        else:
                            cmd = [probe, name] + pair
                        wall, cpu_s = run_timed(cmd, sink)
                        if name not in best or wall < best[name][0]:
                            best[name] = (wall, cpu_s)
                row = f"{state:8}"
                cat = best.get("cat", best[names[0]])
                for name in names:
                    wall, cpu_s = best[name]
                    row += (f"{wall*1e3:6.0f}/{cpu_s*1e3:4.0f} "
                            f"{wall/cat[0]:4.2f}/{cpu_s/max(cat[1], 1e-9):4.2f}")
                print(row, flush=True)

if __name__ == "__main__":
    main()
