"""The Python module against the command line on the same bytes: the
report's dictionary key for key, arrays against files, every pixel format,
the failures as exceptions, many frames, threads and BD-rate.

The fixtures are made here, in a temporary directory, from a seeded RNG.
YUVPSNR_TOOL names the command line built beside the module."""

import json
import os
import signal
import subprocess
import threading
import warnings

import numpy as np
import pytest

import yuvpsnr

TOOL = os.environ.get("YUVPSNR_TOOL", "yuvpsnr")

# A model file of the repository: the vmaf row then uses it instead of its own.
MODEL_4K = os.path.join(os.path.dirname(__file__), "..", "..", "data", "models",
                        "vmaf_4k_v0.6.1.json")

FORMATS = [f + depth for f in ("gray", "yuv420p", "yuv422p", "yuv444p")
           for depth in ("", "10le", "12le", "16le")]


def bits_of(pix_fmt):
    return int(pix_fmt[-4:-2]) if pix_fmt.endswith("le") else 8


def plane_shapes(pix_fmt, width, height):
    family = pix_fmt[:-4] if bits_of(pix_fmt) > 8 else pix_fmt
    if family == "gray":
        return [(height, width)]
    sx, sy = {"yuv420p": (1, 1), "yuv422p": (1, 0), "yuv444p": (0, 0)}[family]
    chroma = ((height + (1 << sy) - 1) >> sy, (width + (1 << sx) - 1) >> sx)
    return [(height, width), chroma, chroma]


def make_sequence(rng, pix_fmt, width, height, frames):
    """A tuple of planes (frames, h, w), noisy enough for finite PSNR."""
    bits = bits_of(pix_fmt)
    dtype = np.uint8 if bits == 8 else np.uint16
    top = (1 << bits) - 1
    return tuple(rng.integers(0, top + 1, size=(frames,) + shape, dtype=np.int64).astype(dtype)
                 for shape in plane_shapes(pix_fmt, width, height))


def distort(rng, planes, pix_fmt):
    top = (1 << bits_of(pix_fmt)) - 1
    out = []
    for p in planes:
        noise = rng.integers(-3, 4, size=p.shape)
        out.append(np.clip(p.astype(np.int64) + noise, 0, top).astype(p.dtype))
    return tuple(out)


def write_raw(path, planes):
    frames = planes[0].shape[0]
    with open(path, "wb") as f:
        for i in range(frames):
            for p in planes:
                f.write(p[i].astype(p.dtype.newbyteorder("<")).tobytes())
    return str(path)


def cli_report(tmp_path, args):
    out = tmp_path / "cli.json"
    run = subprocess.run([TOOL, "--json", str(out), *args], capture_output=True, text=True)
    assert run.returncode == 0, run.stderr
    with open(out, encoding="utf-8") as f:
        return json.load(f)


def without_paths(report):
    """The report with its input names blanked: arrays have no path."""
    report = json.loads(json.dumps(report))
    report["original"]["path"] = None
    report["original"]["frames"] = None
    for c in report["comparisons"]:
        c["path"] = None
    return report


@pytest.mark.parametrize("pix_fmt", FORMATS)
def test_every_format_arrays_files_and_cli_agree(tmp_path, pix_fmt):
    rng = np.random.default_rng(sum(map(ord, pix_fmt)))
    width, height = 37, 21  # odd: chroma sizes round up
    org = make_sequence(rng, pix_fmt, width, height, 3)
    rec = distort(rng, org, pix_fmt)
    org_path = write_raw(tmp_path / "org.yuv", org)
    rec_path = write_raw(tmp_path / "rec.yuv", rec)
    args = ["--size", f"{width}x{height}", "--pix-fmt", pix_fmt, "--ssim", org_path, rec_path]

    from_files = yuvpsnr.compare(org_path, rec_path, pix_fmt=pix_fmt, size=(width, height),
                                 metrics=("psnr", "ssim"))
    assert from_files == cli_report(tmp_path, args)
    from_arrays = yuvpsnr.compare(org, rec, pix_fmt=None if bits_of(pix_fmt) == 8 and
                                  not pix_fmt.startswith("gray") else pix_fmt,
                                  metrics=("ssim",))
    assert without_paths(from_arrays) == without_paths(from_files)


# Sizes down to one sample, where chroma rounding and the band edges meet.
SIZES = [(1, 1), (2, 3), (3, 1), (17, 9), (64, 1), (1, 40)]


@pytest.mark.parametrize("width,height", SIZES)
@pytest.mark.parametrize("pix_fmt", ["gray", "yuv420p", "yuv422p10le", "yuv444p16le"])
def test_small_and_odd_sizes(tmp_path, width, height, pix_fmt):
    rng = np.random.default_rng(width * 100 + height)
    org = make_sequence(rng, pix_fmt, width, height, 2)
    rec = distort(rng, org, pix_fmt)
    org_path = write_raw(tmp_path / "org.yuv", org)
    rec_path = write_raw(tmp_path / "rec.yuv", rec)
    expected = cli_report(tmp_path, ["--size", f"{width}x{height}", "--pix-fmt", pix_fmt,
                                     "--ssim", org_path, rec_path])
    got = yuvpsnr.compare(org, rec, pix_fmt=pix_fmt, metrics=("ssim",))
    assert without_paths(got) == without_paths(expected)


# Options of a run, each against the command line with the same options.
RUNS = [
    ({}, []),
    ({"skip": 1}, ["--skip", "1"]),
    ({"stages": 1}, ["--stages", "1"]),
    ({"frames": 2}, ["--frames", "2"]),
    ({"peak": "scaled"}, ["--peak", "scaled"]),
    ({"metrics": ("ssim", "ssim-gauss", "ms-ssim")}, ["--metrics", "ssim,ssim-gauss,ms-ssim"]),
    ({"metrics": ("vmaf", "cambi")}, ["--metrics", "vmaf,cambi"]),
    ({"metrics": ("psnr-hvs", "ciede2000")}, ["--metrics", "psnr-hvs,ciede2000"]),
    ({"ctc": "aom"}, ["--ctc", "aom"]),
    ({"ctc": "aom", "metrics": ("ssim",)}, ["--ctc", "aom", "--ssim"]),
    ({"metrics": ("vmaf",), "vmaf_model": MODEL_4K}, ["--metrics", "vmaf", "--vmaf-model", MODEL_4K]),
]


@pytest.mark.parametrize("options,args", RUNS)
def test_options_as_the_command_line(tmp_path, options, args):
    rng = np.random.default_rng(7)
    org = make_sequence(rng, "yuv420p10le", 64, 48, 5)
    recs = [distort(rng, org, "yuv420p10le") for _ in range(2)]
    org_path = write_raw(tmp_path / "org.yuv", org)
    rec_paths = [write_raw(tmp_path / f"rec{i}.yuv", r) for i, r in enumerate(recs)]
    expected = cli_report(tmp_path, ["--size", "64x48", "--pix-fmt", "yuv420p10le", *args,
                                     org_path, *rec_paths])
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", RuntimeWarning)
        got = yuvpsnr.compare(org_path, rec_paths, size="64x48", pix_fmt="yuv420p10le",
                              **options)
        assert got == expected
        from_arrays = yuvpsnr.compare(org, recs, pix_fmt="yuv420p10le", **options)
    assert without_paths(from_arrays) == without_paths(expected)


def test_y4m_and_array_shapes(tmp_path):
    rng = np.random.default_rng(3)
    org = make_sequence(rng, "yuv444p", 16, 8, 2)
    rec = distort(rng, org, "yuv444p")
    y4m = tmp_path / "org.y4m"
    with open(y4m, "wb") as f:
        f.write(b"YUV4MPEG2 W16 H8 F25:1 C444\n")
        for i in range(2):
            f.write(b"FRAME\n" + b"".join(p[i].tobytes() for p in org))
    rec_path = write_raw(tmp_path / "rec.yuv", rec)
    expected = cli_report(tmp_path, ["--size", "16x8", "--pix-fmt", "yuv444p", str(y4m), rec_path])
    assert yuvpsnr.compare(str(y4m), rec_path, size=(16, 8), pix_fmt="yuv444p") == expected
    as_4d = np.stack([np.stack([p[i] for p in rec]) for i in range(2)])  # (frames, 3, H, W)
    as_list = [tuple(p[i] for p in rec) for i in range(2)]
    as_3d_frames = [np.stack([p[i] for p in rec]) for i in range(2)]
    # A list of frames is one sequence inside the list of reconstructions.
    for value in (as_4d, [as_list], [as_3d_frames]):
        got = yuvpsnr.compare(str(y4m), value)
        assert got["comparisons"][0]["frames"] == expected["comparisons"][0]["frames"]
    # A strided view is copied, not misread.
    wide = np.zeros((2, 3, 8, 32), np.uint8)
    wide[..., ::2] = as_4d
    got = yuvpsnr.compare(as_4d, wide[..., ::2])
    assert got["comparisons"][0]["summary"]["psnr"]["mean"]["yuv"] == 99.99


def test_float_arrays_are_refused_naming_the_dtype():
    picture = np.random.default_rng(1).random((8, 8), dtype=np.float32)
    with pytest.raises(ValueError, match="float32"):
        yuvpsnr.compare(picture, picture)


@pytest.mark.parametrize("options", [{"skip": -1}, {"stages": 31}, {"frames": 0},
                                     {"threads": 257}, {"threads": 1.5}, {"peak": "top"},
                                     {"metrics": ("ssim", "nope")}, {"size": (0, 8)},
                                     {"fps": 0}, {"fps": "1/0"}, {"labels": ["a\tb"]},
                                     {"labels": ["a", "b"]}, {"ctc": "vvc"},
                                     {"vmaf_model": MODEL_4K}])
def test_options_out_of_range_are_refused(options):
    frame = np.zeros((8, 8), np.uint8)
    with pytest.raises(ValueError):
        yuvpsnr.compare(frame, frame, **options)


def test_uint16_needs_its_bits():
    frame = np.zeros((8, 8), np.uint16)
    with pytest.raises(ValueError, match="gray10le"):
        yuvpsnr.compare(frame, frame)


def test_a_thousand_small_frames(tmp_path):
    rng = np.random.default_rng(1000)
    org = make_sequence(rng, "yuv420p", 8, 8, 1000)
    rec = distort(rng, org, "yuv420p")
    org_path = write_raw(tmp_path / "org.yuv", org)
    rec_path = write_raw(tmp_path / "rec.yuv", rec)
    expected = cli_report(tmp_path, ["--size", "8x8", org_path, rec_path])
    frames = [tuple(p[i] for p in rec) for i in range(1000)]
    got = yuvpsnr.compare(org, [frames])
    assert got["comparisons"][0]["frames_compared"] == 1000
    assert without_paths(got) == without_paths(expected)


def test_threads_give_the_same_report():
    rng = np.random.default_rng(11)
    org = make_sequence(rng, "yuv420p", 96, 64, 4)
    rec = distort(rng, org, "yuv420p")
    reports = [yuvpsnr.compare(org, rec, metrics=("ssim", "ssim-gauss", "vmaf"), threads=t)
               for t in (1, 2, 7)]
    assert reports[0] == reports[1] == reports[2]


def cli_failure(args):
    # --peak max, the default, makes it the long-option line.
    run = subprocess.run([TOOL, "--peak=max", *args], capture_output=True, text=True)
    assert run.returncode != 0
    return run.stderr.splitlines()[0].removeprefix("error: ")


def test_failures_raise_with_the_command_lines_messages(tmp_path):
    missing = str(tmp_path / "missing.yuv")
    raw = tmp_path / "raw.yuv"
    raw.write_bytes(bytes(96))
    high = tmp_path / "high.yuv"
    high.write_bytes(np.full(96, 1023 + 1, np.uint16).tobytes())
    cases = [
        (OSError, [missing, str(raw)], {"size": (8, 8)}, ["--size", "8x8"]),
        (ValueError, [str(raw), str(raw)], {}, []),
        (ValueError, [str(high), str(high)], {"size": (8, 8), "pix_fmt": "yuv420p10le"},
         ["--size", "8x8", "--pix-fmt", "yuv420p10le"]),
    ]
    for error, files, options, args in cases:
        with pytest.raises(error) as raised:
            yuvpsnr.compare(files[0], files[1], **options)
        assert str(raised.value) == cli_failure([*args, *files])
    # The interpreter goes on, and so does the engine.
    assert yuvpsnr.compare(str(raw), str(raw), size=(8, 8))["comparisons"][0]["frames_compared"] == 1


def test_a_failed_reconstruction_among_several_is_in_the_report(tmp_path):
    rng = np.random.default_rng(4)
    org = make_sequence(rng, "yuv420p10le", 16, 16, 3)
    good = distort(rng, org, "yuv420p10le")
    bad = tuple(p.copy() for p in good)
    bad[0][1, 2, 3] = 1100  # above 1023, in frame 1
    paths = [write_raw(tmp_path / n, x) for n, x in (("org.yuv", org), ("good.yuv", good),
                                                     ("bad.yuv", bad))]
    args = ["--size", "16x16", "--pix-fmt", "yuv420p10le", *paths]
    out = tmp_path / "cli.json"
    run = subprocess.run([TOOL, "--json", str(out), *args], capture_output=True, text=True)
    assert run.returncode == 1
    with open(out, encoding="utf-8") as f:
        expected = json.load(f)
    with pytest.warns(RuntimeWarning, match="above 1023"):
        got = yuvpsnr.compare(paths[0], paths[1:], size=(16, 16), pix_fmt="yuv420p10le")
    assert got == expected
    assert got["comparisons"][1]["error"]
    with pytest.warns(RuntimeWarning, match="above 1023"):
        from_arrays = yuvpsnr.compare(org, [good, bad], pix_fmt="yuv420p10le")
    assert from_arrays["comparisons"][1]["error"].startswith("<reconstruction 1 array>: frame 1")
    assert from_arrays["comparisons"][0]["frames"] == expected["comparisons"][0]["frames"]


def test_warnings_come_as_runtime_warnings(tmp_path):
    org = tmp_path / "org.yuv"
    org.write_bytes(bytes(96 * 2))
    rec = tmp_path / "rec.yuv"
    rec.write_bytes(bytes(96))
    with pytest.warns(RuntimeWarning, match="holds 1 more frame"):
        yuvpsnr.compare(str(org), str(rec), size=(8, 8))


def rd_reports(tmp_path, name, shift):
    """A JSON report of four coded points, written by the command line."""
    rng = np.random.default_rng(5)
    org = make_sequence(rng, "yuv420p", 32, 32, 2)
    org_path = write_raw(tmp_path / f"{name}_org.yuv", org)
    recs, streams = [], []
    for q in range(4):
        noisy = tuple(np.clip(p.astype(np.int64) + rng.integers(-8 + 2 * q, 9 - 2 * q, p.shape),
                              0, 255).astype(np.uint8) for p in org)
        recs.append(write_raw(tmp_path / f"{name}_rec{q}.yuv", noisy))
        stream = tmp_path / f"{name}_s{q}.bin"
        stream.write_bytes(bytes(1000 * (q + 1) + shift))
        streams.append(str(stream))
    args = ["--size", "32x32", "--fps", "25", "--ssim"]
    for s in streams:
        args += ["--stream", s]
    report = cli_report(tmp_path, [*args, org_path, *recs])
    path = tmp_path / f"{name}.json"
    path.write_text(json.dumps(report))
    return report, str(path)


def bd_figures(report):
    """Each row's figures of the one test of a --bd-rate --json report."""
    return [(row["row"], row["bd_rate_percent"], row["bd_quality"])
            for row in report["tests"][0]["rows"]]


def test_bd_rate_as_the_command_line(tmp_path):
    anchor, anchor_path = rd_reports(tmp_path, "anchor", 0)
    test, test_path = rd_reports(tmp_path, "test", 300)
    cases = [({"method": "pchip"}, ["--bd-method", "pchip"]),
             ({"method": "cubic"}, ["--bd-method", "cubic"]),
             ({"quality": "global"}, ["--bd-psnr", "global"]),
             ({"metric": "ssim"}, ["--bd-metric", "ssim"])]
    for options, args in cases:
        expected = cli_report(tmp_path, ["--bd-rate", *args, anchor_path, test_path])
        assert yuvpsnr.bd_rate(anchor_path, test_path, **options) == expected
        from_reports = yuvpsnr.bd_rate(anchor, test, **options)
        assert bd_figures(from_reports) == bd_figures(expected)
        if "metric" in options or "quality" in options:
            continue
        points = lambda r: [(c["stream"]["bitrate_kbps"], *(c["summary"]["psnr"]["mean"][p]
                             for p in "yuv")) for c in r["comparisons"]]
        from_points = yuvpsnr.bd_rate(points(anchor), points(test), **options)
        assert bd_figures(from_points) == bd_figures(expected)


def test_bd_rate_of_the_modules_own_reports(tmp_path):
    """compare() with streams, labels and fps gives the command line's report,
    and bd_rate() of two such reports its --bd-rate figures."""
    anchor, anchor_path = rd_reports(tmp_path, "anchor", 0)
    test, test_path = rd_reports(tmp_path, "test", 300)
    remade = []
    for report in (anchor, test):
        c = report["comparisons"]
        got = yuvpsnr.compare(report["original"]["path"], [x["path"] for x in c],
                              size=(32, 32), fps=25, streams=[x["stream"]["path"] for x in c],
                              metrics=("ssim",),
                              labels=[f"Q{i}" for i in range(len(c))])
        for i, x in enumerate(got["comparisons"]):
            assert x["label"] == f"Q{i}"
            x["label"] = None
        assert got == report
        remade.append(got)
    expected = cli_report(tmp_path, ["--bd-rate", anchor_path, test_path])
    assert bd_figures(yuvpsnr.bd_rate(*remade)) == bd_figures(expected)


def test_bd_rate_failures_raise():
    rising = [(100, 30), (200, 32), (400, 34), (800, 36)]
    with pytest.raises(ValueError, match="point"):
        yuvpsnr.bd_rate(rising[:3], rising)
    with pytest.raises(ValueError, match="no row"):
        yuvpsnr.bd_rate(rising, [(r * 100, v + 40) for r, v in rising])
    for options in ({"metric": "cambi"}, {"metric": "nope"}, {"quality": "best"},
                    {"method": "linear"}):
        with pytest.raises(ValueError):
            yuvpsnr.bd_rate(rising, rising, **options)


def test_the_gil_is_released_while_measuring(tmp_path):
    """The engine reads the original from a FIFO that this thread opens and
    writes only once the engine has opened it: with the GIL held during the
    call, neither could go on."""
    fifo = tmp_path / "org.fifo"
    os.mkfifo(fifo)
    frame = bytes(range(96))
    samples = np.frombuffer(frame, np.uint8)
    rec = (samples[:64].reshape(8, 8), samples[64:80].reshape(4, 4), samples[80:].reshape(4, 4))
    result = {}

    def measure():
        try:
            result["report"] = yuvpsnr.compare(str(fifo), rec, size=(8, 8))
        except Exception as error:  # noqa: BLE001 - reported below
            result["error"] = error

    worker = threading.Thread(target=measure)
    worker.start()
    writer = None
    while writer is None and worker.is_alive():
        try:
            # Fails with ENXIO until a reader has the FIFO open.
            writer = os.open(fifo, os.O_WRONLY | os.O_NONBLOCK)
        except OSError:
            threading.Event().wait(0.01)
    if writer is not None:
        os.write(writer, frame)
        os.close(writer)
    worker.join()
    assert "error" not in result, result.get("error")
    assert result["report"]["comparisons"][0]["summary"]["psnr"]["mean"]["yuv"] == 99.99


def test_an_interrupt_ends_the_call_not_the_interpreter(tmp_path):
    """SIGINT while the engine waits for a FIFO's frames: the call ends with
    KeyboardInterrupt after the first frame, while the writer still holds
    the FIFO open (without the check it would wait for the writer's end),
    and the next call works. os.kill runs Python's handler before it
    returns, so the signal is noted before the frame is written."""
    fifo = tmp_path / "org.fifo"
    os.mkfifo(fifo)
    frame = bytes(range(96))
    samples = np.frombuffer(frame * 3, np.uint8).reshape(3, 96)
    rec = (samples[:, :64].reshape(3, 8, 8), samples[:, 64:80].reshape(3, 4, 4),
           samples[:, 80:].reshape(3, 4, 4))
    returned = threading.Event()
    outcome = {}

    def feed():
        writer = None
        while writer is None:
            try:
                writer = os.open(fifo, os.O_WRONLY | os.O_NONBLOCK)
            except OSError:
                threading.Event().wait(0.01)
        os.kill(os.getpid(), signal.SIGINT)
        os.write(writer, frame)
        # Only a safety net: without the check the call would never return.
        outcome["held"] = returned.wait(120)
        os.write(writer, frame * 2)
        os.close(writer)

    feeder = threading.Thread(target=feed)
    feeder.start()
    try:
        with pytest.raises(KeyboardInterrupt):
            yuvpsnr.compare(str(fifo), rec, size=(8, 8))
    finally:
        returned.set()
        feeder.join()
    assert outcome["held"], "the call returned only once the FIFO ended"
    assert yuvpsnr.compare(rec, rec)["comparisons"][0]["frames_compared"] == 3


def test_calls_from_several_threads_take_their_turn():
    rng = np.random.default_rng(21)
    org = make_sequence(rng, "yuv420p", 64, 32, 3)
    recs = [distort(rng, org, "yuv420p") for _ in range(4)]
    alone = [yuvpsnr.compare(org, rec, metrics=("ssim",)) for rec in recs]
    together = [None] * len(recs)

    def measure(i):
        together[i] = yuvpsnr.compare(org, recs[i], metrics=("ssim",))

    workers = [threading.Thread(target=measure, args=(i,)) for i in range(len(recs))]
    for w in workers:
        w.start()
    for w in workers:
        w.join()
    assert together == alone
