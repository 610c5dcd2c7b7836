"""Takes libvmaf's figures for the fixtures of tests/adm_test.cpp and writes
them into its table (between the BEGIN FIGURES and END FIGURES lines).

Usage: adm_test_figures.py VMAF ADM_TESTS TEST_SOURCE

ADM_TESTS is the built test executable: run with YUVPSNR_ADM_FIXTURE_DIR it
writes the fixture pairs (raw 4:4:4), which the vmaf tool then measures with
--feature adm=debug=true, with and without adm_enhn_gain_limit=1.0.
"""
import json
import os
import subprocess
import sys
import tempfile

# name, width, height, bits, kind, seed, cpumask (None: libvmaf's default)
FIXTURES = [
    ("odd8_blur", 85, 49, 8, "kBlurNoise", 1, None),
    ("odd8_sharp", 85, 49, 8, "kSharpen", 2, None),
    ("odd10_blur", 93, 41, 10, "kBlurNoise", 3, None),
    ("odd10_sharp", 93, 41, 10, "kSharpen", 4, None),
    ("odd12_sharp", 85, 37, 12, "kSharpen", 5, None),
    ("odd16_blur", 93, 35, 16, "kBlurNoise", 6, None),
    ("cif8_sharp", 352, 288, 8, "kSharpen", 8, None),
    ("c_build_67x45", 67, 45, 8, "kSharpen", 7, "255"),
]


def figures(vmaf, tmp, name, w, h, bits, cpumask, egl):
    out = os.path.join(tmp, name + ".json")
    opts = "adm=debug=true" + ("" if egl is None else ":adm_enhn_gain_limit=%s" % egl)
    cmd = [vmaf, "-r", os.path.join(tmp, name + "_org.yuv"), "-d",
           os.path.join(tmp, name + "_rec.yuv"), "-w", str(w), "-h", str(h), "-p", "444",
           "-b", str(bits), "--no_prediction", "--feature", opts, "--threads", "1",
           "--json", "-o", out, "-q"]
    if cpumask:
        cmd += ["--cpumask", cpumask]
    subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    with open(out) as f:
        m = json.load(f, parse_float=str)["frames"][0]["metrics"]

    def get(base):
        for key, value in m.items():
            if key == base or key.startswith(base + "_egl"):
                return value
        raise KeyError(base)

    def q(x):
        return '"%s"' % x

    return ("{%s, {%s}, {%s}, {%s}}" % (
        q(get("integer_adm2")),
        ", ".join(q(get("integer_adm_scale%d" % s)) for s in range(4)),
        ", ".join(q(get("integer_adm_num_scale%d" % s)) for s in range(4)),
        ", ".join(q(get("integer_adm_den_scale%d" % s)) for s in range(4))))


def table(rows):
    lines = ["    // BEGIN FIGURES"]
    lines += rows
    lines.append("    // END FIGURES")
    return "\n".join(lines)


def write_table(source, rows):
    with open(source) as f:
        text = f.read()
    begin = text.index("    // BEGIN FIGURES")
    end = text.index("    // END FIGURES") + len("    // END FIGURES")
    with open(source, "w") as f:
        f.write(text[:begin] + table(rows) + text[end:])


def main():
    vmaf, tests, source = sys.argv[1:4]
    with tempfile.TemporaryDirectory() as tmp:
        env = dict(os.environ, YUVPSNR_ADM_FIXTURE_DIR=tmp)
        subprocess.run([tests, "--gtest_filter=Libvmaf/*"], env=env, stdout=subprocess.DEVNULL)
        rows = []
        for name, w, h, bits, kind, seed, cpumask in FIXTURES:
            f100 = figures(vmaf, tmp, name, w, h, bits, cpumask, None)
            f1 = figures(vmaf, tmp, name, w, h, bits, cpumask, "1.0")
            rows.append('    {"%s", %d, %d, %d, Kind::%s, %d,\n     %s,\n     %s},' %
                        (name, w, h, bits, kind, seed, f100, f1))
    write_table(source, rows)


if __name__ == "__main__":
    main()
