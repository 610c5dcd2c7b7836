"""Per-frame integer ADM against libvmaf's vmaf tool, both gain limits.

Usage: adm_crosscheck.py VMAF ADM_FRAMES WxH BITS ORG REC [CPUMASK]

ORG and REC are raw planar 4:4:4 files (the vmaf tool's raw reader mishandles
odd sizes in 4:2:0; ADM reads luma alone). Runs `vmaf --feature adm` with
debug=true for adm_enhn_gain_limit 100 and 1.0, and adm_frames on the same
files, and compares every figure libvmaf prints at the digits it prints
(6 decimals, or 16 where it prints 16). Prints one line per case and
"N passed, N failed".
"""
import json
import os
import subprocess
import sys
import tempfile

NAMES = ["integer_adm2", "integer_adm_scale0", "integer_adm_scale1", "integer_adm_scale2",
         "integer_adm_scale3", "integer_adm_num", "integer_adm_den"]


def vmaf_frames(vmaf, size, bits, org, rec, egl, cpumask):
    w, h = size.split("x")
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "out.json")
        opts = "adm=debug=true" + ("" if egl == 100 else ":adm_enhn_gain_limit=%s" % egl)
        cmd = [vmaf, "-r", org, "-d", rec, "-w", w, "-h", h, "-p", "444", "-b", str(bits),
               "--no_prediction", "--feature", opts, "--threads", "1", "--json", "-o", out, "-q"]
        if cpumask is not None:
            cmd += ["--cpumask", cpumask]
        subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        with open(out) as f:
            frames = json.load(f, parse_float=str)["frames"]
    result = []
    for frame in frames:
        metrics = frame["metrics"]
        # Names carry a suffix for a non-default option (e.g. _egl_1).
        values = {}
        for key, value in metrics.items():
            for name in NAMES + ["integer_adm_num_scale%d" % s for s in range(4)] + \
                    ["integer_adm_den_scale%d" % s for s in range(4)]:
                if key == name or key.startswith(name + "_egl"):
                    values[name] = value
        result.append(values)
    return result


def ours(adm_frames, size, bits, org, rec):
    out = subprocess.run([adm_frames, "--variants", "2", size, str(bits), "444", org, rec], check=True,
                         capture_output=True, text=True).stdout
    rows = {}
    for line in out.splitlines():
        f = line.split()
        frame, egl = int(f[0]), float(f[1])
        v = [float(x) for x in f[2:]]
        values = dict(zip(NAMES, v[:7]))
        for s in range(4):
            values["integer_adm_num_scale%d" % s] = v[7 + 2 * s]
            values["integer_adm_den_scale%d" % s] = v[8 + 2 * s]
        rows[(frame, egl)] = values
    return rows


def as_printed(x, text):
    # Ours with as many decimals as libvmaf printed (6, or 16 for a value
    # with many zeros after the point).
    decimals = len(text.split(".")[1]) if "." in text else 0
    return "%.*f" % (decimals, x)


def main():
    vmaf, adm_frames, size, bits, org, rec = sys.argv[1:7]
    cpumask = sys.argv[7] if len(sys.argv) > 7 else None
    mine = ours(adm_frames, size, int(bits), org, rec)
    passed = failed = 0
    for egl in (100, 1.0):
        theirs = vmaf_frames(vmaf, size, int(bits), org, rec, egl, cpumask)
        for i, values in enumerate(theirs):
            for name, value in sorted(values.items()):
                got = mine[(i, float(egl))][name]
                if as_printed(got, value) == value:
                    passed += 1
                else:
                    failed += 1
                    print("DIFF %s frame %d egl %s %s: libvmaf %r ours %r" %
                          (os.path.basename(rec), i, egl, name, value, got))
    print("%s %s: %d passed, %d failed" % (os.path.basename(org), os.path.basename(rec),
                                          passed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
