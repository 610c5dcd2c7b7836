"""Measures one pair with FFmpeg's psnr filter and with yuvpsnr, and prints the table.

Used by bench/ffmpeg_crosscheck.sh:
  ffmpeg_crosscheck.py check RESULTS DIR NAME PIX_FMT WxH FRAMES DISTORTION YUVPSNR [y4m]
  ffmpeg_crosscheck.py report RESULTS

DIR holds org.yuv and rec.yuv (and, with y4m, FFmpeg's org.y4m and rec.y4m).
check appends one JSON line per pair to RESULTS; report prints the table and
every disagreement, and exits 1 when there is any.

FFmpeg's figures, and why two runs:
- metadata=print gives every frame in one run, but the filter stores the value
  as a float before printing it with %f: six decimals, of which only about
  six or seven significant digits are right (half a float ulp is 1.9e-6 at
  16..32 dB, 3.8e-6 at 32..64 dB, 7.6e-6 at 64..128 dB).
- a run over one frame (trim) makes the filter's summary line print that
  frame's PSNR from its double mse with %f: six correct decimals.
yuvpsnr prints four decimals. A value agrees when yuvpsnr's figure is the
four-decimal rounding of some number within FFmpeg's stated error of FFmpeg's
figure (0.5e-6 for the double, half a float ulp + 0.5e-6 for the metadata).
Where FFmpeg's double straddles a four-decimal rounding boundary, or rounding
the metadata would give another figure, the plane's sse is summed here and
its PSNR taken to 30 digits, and yuvpsnr must print exactly that, rounded.
Naive rounding of the metadata to four decimals is counted ("meta flips") so
that the cost of its float is visible; it is not a failure by itself.
"""
import array
import json
import math
import os
import re
import subprocess
import sys
from decimal import ROUND_HALF_UP, Decimal, localcontext

STEP = Decimal("0.0001")
PERFECT = "99.9900"  # yuvpsnr's figure for sse 0, where FFmpeg prints inf
PLANES = "yuv"


def layout(pix_fmt, w, h):
    """Bits, bytes per sample and plane sizes; chroma rounded up as FFmpeg stores it."""
    m = re.fullmatch(r"(gray|yuv420p|yuv422p|yuv444p)(10le|12le|16le)?", pix_fmt)
    if not m:
        sys.exit(f"unknown pixel format {pix_fmt}")
    bits = int(m.group(2)[:2]) if m.group(2) else 8
    base = m.group(1)
    planes = [(w, h)]
    if base == "yuv420p":
        planes += [((w + 1) // 2, (h + 1) // 2)] * 2
    elif base == "yuv422p":
        planes += [((w + 1) // 2, h)] * 2
    elif base == "yuv444p":
        planes += [(w, h)] * 2
    return bits, 1 if bits == 8 else 2, planes


def y4m_tag(pix_fmt):
    bits, _, planes = layout(pix_fmt, 2, 2)
    if len(planes) == 1:
        return "mono" if bits == 8 else f"mono{bits}"
    sub = pix_fmt[3:6]
    if bits == 8:
        return "420jpeg" if sub == "420" else sub
    return f"{sub}p{bits}"


def frame_bytes(pix_fmt, w, h):
    _, bps, planes = layout(pix_fmt, w, h)
    return bps * sum(pw * ph for pw, ph in planes)


def exact_psnr(d, pix_fmt, w, h, k, p):
    """Frame k, plane p: the exact sse, and its PSNR to 30 digits (None for sse 0)."""
    bits, bps, planes = layout(pix_fmt, w, h)
    offset = k * frame_bytes(pix_fmt, w, h) + bps * sum(pw * ph for pw, ph in planes[:p])
    n = planes[p][0] * planes[p][1]
    samples = []
    for name in ("org.yuv", "rec.yuv"):
        with open(os.path.join(d, name), "rb") as f:
            f.seek(offset)
            data = f.read(n * bps)
        a = array.array("B" if bps == 1 else "H", data)
        if bps == 2 and sys.byteorder == "big":
            a.byteswap()
        samples.append(a)
    sse = sum((x - y) * (x - y) for x, y in zip(*samples))
    if sse == 0:
        return sse, None
    peak = (1 << bits) - 1
    with localcontext() as ctx:
        ctx.prec = 40
        value = 10 * (Decimal(peak * peak * n) / Decimal(sse)).log10()
    return sse, value


def run(argv, cwd=None):
    return subprocess.run(argv, cwd=cwd, capture_output=True, text=True)


def raw_input(pix_fmt, size, path):
    return ["-f", "rawvideo", "-pix_fmt", pix_fmt, "-s", size, "-r", "25", "-i", path]


def ffmpeg_metadata(d, pix_fmt, size, nplanes):
    """Per-frame PSNR from metadata=print (float, then %f), distorted input first."""
    argv = ["ffmpeg", "-nostdin", "-hide_banner", "-nostats", "-v", "error", "-y"]
    argv += raw_input(pix_fmt, size, "rec.yuv") + raw_input(pix_fmt, size, "org.yuv")
    argv += ["-lavfi", "[0:v][1:v]psnr,metadata=print:file=meta.txt", "-f", "null", "-"]
    done = run(argv, cwd=d)
    if done.returncode != 0:
        raise RuntimeError(f"ffmpeg metadata run failed: {done.stderr.strip()}")
    frames = []
    with open(os.path.join(d, "meta.txt")) as f:
        for line in f:
            if line.startswith("frame:"):
                frames.append({})
            m = re.match(r"lavfi\.psnr\.psnr\.([yuv])=(\S+)", line)
            if m:
                frames[-1][m.group(1)] = m.group(2)
    return [[fr[p] for p in PLANES[:nplanes]] for fr in frames]


def ffmpeg_one_frame(d, pix_fmt, size, k, nplanes):
    """Frame k's PSNR from the summary line of a run over that frame alone (double, %f)."""
    trim = f"trim=start_frame={k}:end_frame={k + 1}"
    argv = ["ffmpeg", "-nostdin", "-hide_banner", "-nostats", "-v", "info", "-y"]
    argv += raw_input(pix_fmt, size, "rec.yuv") + raw_input(pix_fmt, size, "org.yuv")
    argv += ["-lavfi", f"[0:v]{trim}[m];[1:v]{trim}[r];[m][r]psnr", "-f", "null", "-"]
    done = run(argv, cwd=d)
    m = re.search(r"\] PSNR (.*?) average:", done.stderr)
    if done.returncode != 0 or not m:
        raise RuntimeError(f"ffmpeg one-frame run {k} failed: {done.stderr.strip()[-300:]}")
    values = dict(tok.split(":") for tok in m.group(1).split())
    return [values[p] for p in PLANES[:nplanes]]


def parse_yuvpsnr(text):
    """Per-frame rows and the RD row of a one-REC text report."""
    lines = text.split("\n")
    rows, i = [], 0
    while i < len(lines) and lines[i] != "":
        rows.append(lines[i].split("\t"))
        i += 1
    rd = lines[i + 1].split("\t") if i + 1 < len(lines) else []
    return rows, rd


def half_float_ulp(v):
    if v == 0 or math.isinf(v):
        return 0.0
    return math.ldexp(1.0, math.frexp(abs(v))[1] - 25)


def roundings(value, err):
    """Every four-decimal figure that a number within err of value rounds to."""
    lo = (value - err).quantize(STEP, rounding=ROUND_HALF_UP)
    hi = (value + err).quantize(STEP, rounding=ROUND_HALF_UP)
    out, x = [], lo
    while x <= hi:
        out.append(f"{x:.4f}")
        x += STEP
    return out


def agree(ours, theirs, err):
    """ours: yuvpsnr's four-decimal text; theirs: FFmpeg's %f text."""
    if theirs == "inf":
        return ours == PERFECT, 1
    r = roundings(Decimal(theirs), err)
    return ours in r, len(r)


def check_y4m(d, pix_fmt, w, h, frames, exe, raw_stdout):
    """yuvpsnr on Y4M copies must print what it printed for the raw files."""
    fb = frame_bytes(pix_fmt, w, h)
    notes, made = [], []
    for name in ("org", "rec"):
        data = open(os.path.join(d, f"{name}.y4m"), "rb").read()
        head = data[: data.index(b"\n") + 1]
        starts = [m.start() for m in re.finditer(rb"FRAME\n", data)]
        payload = [b - a - 6 for a, b in zip(starts, starts[1:] + [len(data)])]
        if payload != [fb] * frames:
            # FFmpeg's muxer wrote something other than whole frames: keep its
            # file aside, see what yuvpsnr says about it, and write a correct one.
            os.replace(os.path.join(d, f"{name}.y4m"), os.path.join(d, f"{name}.ffmpeg.y4m"))
            notes.append(f"FFmpeg's {name}.y4m holds {sorted(set(payload))} bytes a frame, "
                         f"not {fb}")
            raw = open(os.path.join(d, f"{name}.yuv"), "rb").read()
            tag = y4m_tag(pix_fmt)
            with open(os.path.join(d, f"{name}.y4m"), "wb") as f:
                f.write(f"YUV4MPEG2 W{w} H{h} F25:1 Ip A1:1 C{tag}\n".encode())
                for k in range(frames):
                    f.write(b"FRAME\n" + raw[k * fb:(k + 1) * fb])
            made.append(name)
        elif not head.startswith(f"YUV4MPEG2 W{w} H{h} ".encode()):
            notes.append(f"unexpected header {head!r}")
    result = {"written_by": "ffmpeg" if not made else f"helper ({', '.join(made)})",
              "notes": notes, "ok": True}
    if made:
        o = "org.ffmpeg.y4m" if "org" in made else "org.y4m"
        r = "rec.ffmpeg.y4m" if "rec" in made else "rec.y4m"
        done = run([exe, "--frames", str(frames), o, r], cwd=d)
        # A run that completes on misaligned frames would be a wrong result.
        result["on_ffmpeg_file"] = {"exit": done.returncode, "stderr": done.stderr.strip()}
        if done.returncode == 0:
            result["ok"] = False
            notes.append("yuvpsnr accepted FFmpeg's short frames")
    done = run([exe, "--frames", str(frames), "org.y4m", "rec.y4m"], cwd=d)
    if done.returncode != 0 or done.stdout != raw_stdout:
        result["ok"] = False
        notes.append(f"Y4M run differs from the raw run (exit {done.returncode}): "
                     f"{done.stderr.strip()[:300]}")
    return result


def check(results, d, name, pix_fmt, size, frames, distortion, exe, y4m):
    w, h = map(int, size.split("x"))
    frames = int(frames)
    nplanes = len(layout(pix_fmt, w, h)[2])
    rec = {"name": name, "pix_fmt": pix_fmt, "size": size, "frames": frames,
           "distortion": distortion, "errors": [], "mismatches": [], "meta_flips": [],
           "boundary": 0, "exact": [], "perfect": 0, "planes": 0, "max_diff": 0.0,
           "max_meta_err": 0.0, "rd_ok": None, "y4m": None}
    try:
        fb = frame_bytes(pix_fmt, w, h)
        for f in ("org.yuv", "rec.yuv"):
            if os.path.getsize(os.path.join(d, f)) != fb * frames:
                raise RuntimeError(f"{f}: {os.path.getsize(os.path.join(d, f))} bytes, "
                                   f"expected {frames} frames of {fb}")
        meta = ffmpeg_metadata(d, pix_fmt, size, nplanes)
        one = [ffmpeg_one_frame(d, pix_fmt, size, k, nplanes) for k in range(frames)]
        done = run([exe, "--size", size, "--pix-fmt", pix_fmt, "org.yuv", "rec.yuv"], cwd=d)
        with open(os.path.join(d, "yuvpsnr.txt"), "w") as f:
            f.write(done.stdout)
        if done.returncode != 0:
            raise RuntimeError(f"yuvpsnr exit {done.returncode}: {done.stderr.strip()}")
        rows, rd = parse_yuvpsnr(done.stdout)
        if len(meta) != frames or len(rows) != frames:
            raise RuntimeError(f"frames: FFmpeg metadata {len(meta)}, yuvpsnr {len(rows)}, "
                               f"expected {frames}")
        if done.stderr.strip() != "\t".join(rd):
            rec["errors"].append(f"RD line on stderr {done.stderr.strip()!r} differs from "
                                 f"stdout {chr(9).join(rd)!r}")
        for k in range(frames):
            if rows[k][0] != str(k) or len(rows[k]) != 1 + nplanes:
                raise RuntimeError(f"yuvpsnr row {k} is {rows[k]}")
            for p in range(nplanes):
                ours, dbl, flt = rows[k][1 + p], one[k][p], meta[k][p]
                rec["planes"] += 1
                ok_d, n_d = agree(ours, dbl, Decimal("0.0000005"))
                err_f = half_float_ulp(float(flt)) + 0.5e-6
                ok_f, _ = agree(ours, flt, Decimal(repr(err_f)))
                if dbl == "inf":
                    rec["perfect"] += 1
                    if flt != "inf":
                        ok_f = False
                else:
                    rec["boundary"] += n_d > 1
                    rec["max_diff"] = max(rec["max_diff"], abs(float(ours) - float(dbl)))
                    # Both FFmpeg figures err from the true value: the float by
                    # err_f, the double by 0.5e-6.
                    rec["max_meta_err"] = max(rec["max_meta_err"],
                                              abs(float(flt) - float(dbl)) / (err_f + 0.5e-6))
                    naive = f"{Decimal(flt).quantize(STEP, rounding=ROUND_HALF_UP):.4f}"
                    if naive != ours:
                        rec["meta_flips"].append([k, PLANES[p], ours, flt, dbl])
                    if n_d > 1 or naive != ours:
                        sse, value = exact_psnr(d, pix_fmt, w, h, k, p)
                        want = PERFECT if value is None else \
                            f"{value.quantize(STEP, rounding=ROUND_HALF_UP):.4f}"
                        rec["exact"].append([k, PLANES[p], ours, dbl, flt, sse,
                                             "inf" if value is None else f"{value:.10f}"])
                        if want != ours:
                            ok_d = False
                if not (ok_d and ok_f):
                    rec["mismatches"].append([k, PLANES[p], ours, dbl, flt])
        # The RD line is the mean of the per-frame figures, 99.99 standing for inf.
        rd_ok = len(rd) == 1 + nplanes and rd[0] == "RD"
        for p in range(nplanes):
            vals = [Decimal("99.99") if one[k][p] == "inf" else Decimal(one[k][p])
                    for k in range(frames)]
            mean = sum(vals) / frames
            if not rd_ok or rd[1 + p] not in roundings(mean, Decimal("0.0000005")):
                rd_ok = False
                rec["errors"].append(f"RD {PLANES[p]}: yuvpsnr {rd[1 + p] if len(rd) > 1 + p else rd},"
                                     f" mean of FFmpeg's frames {mean:.7f}")
        rec["rd_ok"] = rd_ok
        if y4m:
            rec["y4m"] = check_y4m(d, pix_fmt, w, h, frames, exe, done.stdout)
    except (RuntimeError, OSError, KeyError, IndexError, ValueError) as e:
        rec["errors"].append(str(e))
    with open(results, "a") as f:
        f.write(json.dumps(rec) + "\n")
    bad = rec["errors"] or rec["mismatches"] or (rec["y4m"] and not rec["y4m"]["ok"])
    print(f"  {name}: {'FAIL' if bad else 'ok'}", file=sys.stderr)


def report(results):
    recs = [json.loads(line) for line in open(results)]
    head = ["pix_fmt", "size", "distortion", "frames", "planes", "max |diff|", "mismatches",
            "meta flips", "boundary", "inf", "RD", "Y4M"]
    table = []
    failed = 0
    for r in recs:
        y4m = "-"
        if r["y4m"]:
            y4m = ("same" if r["y4m"]["ok"] else "DIFFERS")
            if r["y4m"]["written_by"] != "ffmpeg":
                y4m += " (own file)"
        bad = bool(r["errors"] or r["mismatches"]) or y4m.startswith("DIFFERS")
        failed += bad
        table.append([r["pix_fmt"], r["size"], r["distortion"], str(r["frames"]),
                      str(r["planes"]), f"{r['max_diff']:.7f}", str(len(r["mismatches"])),
                      str(len(r["meta_flips"])), str(r["boundary"]), str(r["perfect"]),
                      "-" if r["rd_ok"] is None else ("ok" if r["rd_ok"] else "DIFFERS"), y4m])
    widths = [max(len(row[i]) for row in table + [head]) for i in range(len(head))]
    line = lambda row: "| " + " | ".join(c.ljust(wd) for c, wd in zip(row, widths)) + " |"
    print(line(head))
    print("|" + "|".join("-" * (wd + 2) for wd in widths) + "|")
    for row in table:
        print(line(row))
    print()
    print("max |diff|: yuvpsnr's four decimals against FFmpeg's six (one-frame double), "
          "largest over the pair")
    print("mismatches: frame planes where yuvpsnr's figure is no rounding of FFmpeg's within "
          "FFmpeg's error, or of the exact value")
    print("meta flips: frame planes where the metadata rounded to four decimals differs "
          "(not a failure)")
    print("boundary: FFmpeg's double within 0.5e-6 of a rounding boundary, settled with the "
          "exact sse; inf: sse 0")
    print("RD: the RD line against the mean of FFmpeg's frames; Y4M: yuvpsnr on Y4M copies "
          "prints what it printed for the raw files")
    print("(own file: FFmpeg's Y4M did not hold whole frames, a copy written here was used)")
    planes = sum(r["planes"] for r in recs)
    flips = sum(len(r["meta_flips"]) for r in recs)
    mism = sum(len(r["mismatches"]) for r in recs)
    worst = max((r["max_meta_err"] for r in recs), default=0.0)
    print()
    print(f"{len(recs)} pairs, {planes} frame planes; {mism} mismatches; "
          f"{sum(r['boundary'] for r in recs)} where FFmpeg's six decimals straddle a "
          f"four-decimal rounding boundary; {sum(r['perfect'] for r in recs)} with sse 0 "
          f"(FFmpeg inf, yuvpsnr 99.99)")
    print(f"metadata against the one-frame double: largest difference {worst:.2f} of "
          f"their combined error bound; {flips} frame planes where rounding the metadata "
          f"to four decimals gives another figure than yuvpsnr's")
    for r in recs:
        tag = f"{r['pix_fmt']} {r['size']} {r['distortion']}"
        for e in r["errors"]:
            print(f"ERROR {tag}: {e}")
        for k, p, ours, dbl, flt in r["mismatches"]:
            print(f"MISMATCH {tag} frame {k} {p}: yuvpsnr {ours}, FFmpeg {dbl} "
                  f"(one-frame double), {flt} (metadata float)")
        if r["y4m"]:
            for n in r["y4m"]["notes"]:
                print(f"Y4M {tag}: {n}")
            if "on_ffmpeg_file" in r["y4m"]:
                o = r["y4m"]["on_ffmpeg_file"]
                print(f"Y4M {tag}: yuvpsnr on FFmpeg's file: exit {o['exit']}: {o['stderr']}")
    if any(r["exact"] for r in recs):
        print("\nboundary cases and meta flips, settled with the exact sse "
              "(yuvpsnr | FFmpeg double | FFmpeg metadata | sse | exact PSNR):")
        for r in recs:
            for k, p, ours, dbl, flt, sse, value in r["exact"]:
                print(f"  {r['pix_fmt']} {r['size']} {r['distortion']} frame {k} {p}: "
                      f"{ours} | {dbl} | {flt} | {sse} | {value}")
    return 1 if failed else 0


def main():
    if len(sys.argv) >= 10 and sys.argv[1] == "check":
        check(*sys.argv[2:10], y4m=len(sys.argv) > 10 and sys.argv[10] == "y4m")
        return 0
    if len(sys.argv) == 3 and sys.argv[1] == "report":
        return report(sys.argv[2])
    sys.exit(__doc__)


sys.exit(main())
