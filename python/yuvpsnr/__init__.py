"""yuvpsnr: the figures of the yuvpsnr command line, from Python.

compare() measures reconstructions against an original, given as files (raw
or Y4M, read as the command line reads them) or as numpy arrays, and returns
the dictionary of the command line's JSON report (--json). bd_rate() gives
the figures of --bd-rate from reports or from (rate, psnr) points. Both run
the command line's engine in-process, so the figures are the same doubles.
"""

import json
import os
import warnings

from . import _core

__version__ = _core.__version__
__all__ = ["compare", "bd_rate", "__version__"]

_SUBSAMPLING = {(0, 0): "444", (1, 0): "422", (1, 1): "420"}


def _is_path(value):
    return isinstance(value, (str, bytes, os.PathLike))


def _numpy():
    import numpy

    return numpy


def _sample_array(np, value, what, contiguous=True):
    """value as an ndarray of uint8 or uint16 samples, C-contiguous unless
    told not to (a copy only when its layout is not)."""
    array = np.asarray(value)
    if array.dtype not in (np.uint8, np.uint16):
        raise ValueError(
            f"{what} has dtype {array.dtype}; samples must be uint8 or uint16 "
            "(convert float pictures first, e.g. "
            "np.clip(np.rint(x * 255), 0, 255).astype(np.uint8))")
    if array.dtype.byteorder == ">":
        array = array.astype(array.dtype.newbyteorder("<"))
    return np.ascontiguousarray(array) if contiguous else array


def _bits_of(pix_fmt):
    for bits in ("10le", "12le", "16le"):
        if pix_fmt.endswith(bits):
            return int(bits[:2])
    return 8


class _ArrayInput:
    """One input held in arrays: the buffers whose bytes, in order, are its
    raw frames, and the size and format they show."""

    def __init__(self, buffers, width, height, family, dtype):
        self.buffers = buffers
        self.width = width
        self.height = height
        self.family = family  # the layouts it fits: ("gray",), ("yuv444p", "yuv422p"), ...
        self.dtype = dtype


def _family_of_planes(shapes, what):
    """The chroma layouts the plane shapes fit, 4:4:4 first: a plane of one
    sample across or down fits more than one."""
    (h, w), (ch, cw), (ch2, cw2) = shapes
    if (ch, cw) != (ch2, cw2):
        raise ValueError(f"{what}: its U and V planes differ in shape: {(ch, cw)} and {(ch2, cw2)}")
    fits = tuple("yuv" + name + "p" for (sx, sy), name in _SUBSAMPLING.items()
                 if cw == (w + (1 << sx) - 1) >> sx and ch == (h + (1 << sy) - 1) >> sy)
    if not fits:
        raise ValueError(
            f"{what}: chroma planes of {ch}x{cw} fit no 4:2:0, 4:2:2 or 4:4:4 layout "
            f"of a {h}x{w} luma plane (rows x columns)")
    return fits


def _frame_planes(np, frame, what, gray):
    """The planes of one frame: a tuple (Y, U, V) of 2-D arrays, a 2-D
    array (gray) or a 3-D array (3, H, W) of 4:4:4."""
    if isinstance(frame, (tuple, list)):
        planes = [_sample_array(np, p, what) for p in frame]
        if len(planes) == 1:
            planes = planes[:1]
        elif len(planes) != 3:
            raise ValueError(f"{what}: a frame is (Y, U, V) or (Y,), not {len(planes)} planes")
        if any(p.ndim != 2 for p in planes):
            raise ValueError(f"{what}: each plane of a frame must be 2-D")
        return planes
    array = _sample_array(np, frame, what)
    if array.ndim == 2:
        return [array]
    if array.ndim == 3 and array.shape[0] == 3 and not gray:
        return [array]  # one buffer: Y, U and V in order
    raise ValueError(f"{what}: a frame is a 2-D array, a 3-D array (3, H, W) or a tuple of planes")


def _array_input(np, value, what, pix_fmt):
    gray = pix_fmt is not None and pix_fmt.startswith("gray")
    buffers = []
    if isinstance(value, tuple) and all(hasattr(p, "ndim") and p.ndim == 3 for p in value) \
            and len(value) in (1, 3):
        # (Y, U, V) of sequences: planes (N, h, w), frame by frame.
        # Each frame's plane is a buffer of its own: views of one file read
        # whole (planes strided across frames) are still read in place.
        planes = [_sample_array(np, p, what, contiguous=False) for p in value]
        n = planes[0].shape[0]
        if any(p.shape[0] != n for p in planes):
            raise ValueError(f"{what}: its planes hold different numbers of frames")
        if any(p.dtype != planes[0].dtype for p in planes):
            raise ValueError(f"{what}: its planes differ in dtype")
        shapes = [p.shape[1:] for p in planes]
        for i in range(n):
            buffers.extend(np.ascontiguousarray(p[i]) for p in planes)
        family = ("gray",) if len(planes) == 1 else _family_of_planes(shapes, what)
        return _ArrayInput(buffers, shapes[0][1], shapes[0][0], family, planes[0].dtype)
    if isinstance(value, list):
        frames = value
    elif isinstance(value, tuple):
        frames = [value]
    else:
        array = _sample_array(np, value, what)
        if array.ndim == 2 or (array.ndim == 3 and array.shape[0] == 3 and not gray):
            frames = [array]
        elif array.ndim == 3 or array.ndim == 4:
            if array.ndim == 4 and array.shape[1] != 3:
                raise ValueError(f"{what}: a 4-D array is (frames, 3, H, W) of 4:4:4")
            # A sequence in one buffer: its bytes are already the raw frames.
            if array.ndim == 3 and not gray:
                raise ValueError(
                    f"{what}: a 3-D array of shape {array.shape} is a sequence of gray frames "
                    "only with pix_fmt='gray' (a 4:4:4 frame is (3, H, W))")
            shape = array.shape[-2:]
            family = ("gray",) if array.ndim == 3 else ("yuv444p",)
            return _ArrayInput([array], shape[1], shape[0], family, array.dtype)
        else:
            raise ValueError(f"{what}: an array of {array.ndim} dimensions is no frame or sequence")
    if not frames:
        raise ValueError(f"{what}: holds no frame")
    first = None
    for index, frame in enumerate(frames):
        planes = _frame_planes(np, frame, what, gray)
        if len(planes) == 1 and planes[0].ndim == 3:
            shapes = [planes[0].shape[1:]] * 3
        else:
            shapes = [p.shape for p in planes]
        dtype = planes[0].dtype
        if any(p.dtype != dtype for p in planes):
            raise ValueError(f"{what}: the planes of frame {index} differ in dtype")
        if first is None:
            first = (shapes, dtype)
        elif (shapes, dtype) != first:
            raise ValueError(f"{what}: frame {index} differs in shape or dtype from frame 0")
        buffers.extend(planes)
    shapes, dtype = first
    family = ("gray",) if len(shapes) == 1 else _family_of_planes(shapes, what)
    return _ArrayInput(buffers, shapes[0][1], shapes[0][0], family, dtype)


def _parse_size(size):
    if size is None:
        return 0, 0
    if isinstance(size, str):
        try:
            w, h = (int(x) for x in size.lower().split("x"))
        except ValueError:
            raise ValueError(f"size needs 'WxH' or (width, height), not {size!r}") from None
    else:
        w, h = size
    if not (1 <= w <= 65535 and 1 <= h <= 65535):
        raise ValueError(f"size needs width and height from 1 to 65535, not {w}x{h}")
    return int(w), int(h)


def _count(name, value, low, high=(1 << 62) - 1):
    """A whole number in [low, high], as the command line reads its option."""
    if isinstance(value, bool) or not isinstance(value, int) or not low <= value <= high:
        raise ValueError(f"{name} needs a whole number from {low} to {high}, not {value!r}")
    return value


def _frame_rate(fps):
    """--fps: a number or a ratio such as "30000/1001"; 0 when not given."""
    if fps is None:
        return 0.0
    try:
        if isinstance(fps, str) and "/" in fps:
            num, den = fps.split("/", 1)
            value = float(num) / float(den)
        else:
            value = float(fps)
    except (ValueError, ZeroDivisionError):
        value = float("nan")
    if not value > 0 or value == float("inf"):
        raise ValueError(f"fps needs a positive number or a ratio such as 30000/1001, not {fps!r}")
    return value


def compare(original, reconstructions, *, pix_fmt=None, size=None, metrics=("psnr",),
            peak="max", skip=0, stages=0, frames=None, threads=None, streams=None,
            labels=None, fps=None, ctc=None, vmaf_model=None):
    """Measures every reconstruction against original; returns the --json
    report's dictionary.

    original, and each reconstruction, is a path (raw or Y4M, as the command
    line reads them) or numpy samples (uint8, or uint16 for 10 to 16 bits):
    one frame, as a tuple (Y, U, V) of 2-D planes, a 2-D array (gray) or a
    3-D array (3, H, W) (4:4:4); or a sequence, as a list of such frames, a
    tuple (Y, U, V) of 3-D planes (frames, h, w), a 3-D array of gray frames
    (with pix_fmt="gray") or a 4-D array (frames, 3, H, W). Arrays are read in
    place where they are C-contiguous. reconstructions is one input or a
    list of them.

    pix_fmt and size are --pix-fmt and --size (raw files need them; arrays
    show their size and chroma layout, and need pix_fmt only above 8 bits,
    e.g. "yuv420p10le"); metrics are --metrics names ("psnr" is always
    measured); peak is "max" or "scaled"; skip, stages, frames, threads are
    the options of the same names; streams and labels (one per
    reconstruction) and fps are --stream, --label and --fps, for the bit rate
    that bd_rate() reads; ctc="aom" and vmaf_model are --ctc aom and
    --vmaf-model. Warnings of the run come as
    RuntimeWarning; failures raise ValueError (OSError for a file that cannot
    be opened or read) with the command line's message.
    """
    if isinstance(reconstructions, list) or (
            isinstance(reconstructions, tuple) and reconstructions
            and all(_is_path(r) for r in reconstructions)):
        recs = list(reconstructions)
    else:
        recs = [reconstructions]
    if not recs:
        raise ValueError("a comparison needs at least one reconstruction")
    if isinstance(metrics, str):
        metrics = [m for m in metrics.split(",") if m]
    metrics = [m for m in metrics if m != "psnr"]
    if peak not in ("max", "scaled"):
        raise ValueError(f"peak needs 'max' or 'scaled', not {peak!r}")
    skip = _count("skip", skip, 0)
    stages = _count("stages", stages, 0, 30)
    frames = -1 if frames is None else _count("frames", frames, 1)
    threads = 0 if threads is None else _count("threads", threads, 1, 256)
    width, height = _parse_size(size)
    streams = [] if streams is None else [os.fsdecode(p) for p in streams]
    labels = [] if labels is None else [str(label) for label in labels]
    for name, given in (("streams", streams), ("labels", labels)):
        if given and len(given) != len(recs):
            raise ValueError(f"{name} holds {len(given)} for {len(recs)} reconstructions")
    for label in labels:
        if any(c in label for c in "\t\n\r"):
            raise ValueError(f"label {label!r} holds a tab, newline or carriage return, "
                             "which would break the RD line")
    fps = _frame_rate(fps)
    if ctc not in (None, "aom"):
        raise ValueError(f"ctc needs 'aom' (the AOM common test conditions' set), not {ctc!r}")
    vmaf_model = "" if vmaf_model is None else os.fsdecode(vmaf_model)

    inputs, names, arrays = [], [], []
    for index, value in enumerate([original] + recs):
        what = "original" if index == 0 else f"reconstruction {index - 1}"
        if _is_path(value):
            inputs.append(os.fsdecode(value))
            names.append(os.fsdecode(value))
            continue
        np = _numpy()
        array_input = _array_input(np, value, what, pix_fmt)
        arrays.append((what, array_input))
        inputs.append(array_input.buffers)
        names.append(f"<{what} array>")

    if arrays:
        what, first = arrays[0]
        fits = set(first.family)
        for other_what, other in arrays[1:]:
            fits &= set(other.family)
            if (other.width, other.height, other.dtype) != (first.width, first.height,
                                                            first.dtype) or not fits:
                raise ValueError(
                    f"{other_what} is {other.width}x{other.height} {other.family[0]} "
                    f"{other.dtype}, but {what} is {first.width}x{first.height} "
                    f"{first.family[0]} {first.dtype}")
        if size is not None and (width, height) != (first.width, first.height):
            raise ValueError(f"size says {width}x{height}, but {what} is "
                             f"{first.width}x{first.height}")
        width, height = first.width, first.height
        if pix_fmt is None:
            if first.dtype != _numpy().uint8:
                raise ValueError(f"{what} holds uint16 samples: pix_fmt must give their bits, "
                                 f"e.g. '{first.family[0]}10le'")
            pix_fmt = next(f for f in first.family if f in fits)
        else:
            family = pix_fmt[:-4] if _bits_of(pix_fmt) > 8 else pix_fmt
            if family not in fits:
                raise ValueError(f"pix_fmt {pix_fmt!r} is {family}, but {what} is "
                                 f"{first.family[0]}")
            wanted = _numpy().uint8 if _bits_of(pix_fmt) == 8 else _numpy().uint16
            if first.dtype != wanted:
                raise ValueError(f"pix_fmt {pix_fmt!r} has {_numpy().dtype(wanted)} samples, "
                                 f"but {what} is {first.dtype}")

    report, said = _core.compare(inputs, names, pix_fmt or "", width, height, list(metrics),
                                 peak == "scaled", skip, stages, frames, threads, streams,
                                 labels, fps, ctc == "aom", vmaf_model)
    for line in said:
        warnings.warn(line, RuntimeWarning, stacklevel=2)
    return json.loads(report)


def _curve_source(value):
    """How the core reads a curve: ("path", path), ("json", text of
    reports) or ("points", [(rate, y, u, v), ...])."""
    if _is_path(value):
        return "path", os.fsdecode(value), None
    if isinstance(value, dict):
        return "json", "report", json.dumps(value)
    value = list(value)
    if value and isinstance(value[0], dict):
        return "json", "reports", json.dumps(value)
    points = []
    for point in value:
        point = [float(x) for x in point]
        if len(point) == 2:
            point = point + [point[1], point[1]]
        if len(point) != 4:
            raise ValueError("a point is (rate, psnr) or (rate, y, u, v)")
        points.append(point)
    return "points", "points", points


def bd_rate(anchor, test, *, method="pchip", metric="psnr", quality="mean"):
    """The figures of --bd-rate --json as a dictionary: BD-rate (percent) and
    BD-PSNR (dB) of test against anchor, per plane.

    Each curve is a report of compare() (or a list of them; each comparison
    with a stream is a point), the path of a file --bd-rate reads (a JSON
    report or RD lines), or a list of (rate_kbps, y, u, v) or
    (rate_kbps, psnr) points (the one value then stands for every plane).
    method is "pchip" or "cubic" (--bd-method); metric adds the rows of a
    metric the reports hold, or of several as a list (--bd-metric; "psnr":
    the PSNR rows alone, always there); quality is "mean" or "global", the
    per-run PSNR taken (--bd-psnr).
    """
    metrics = [metric] if isinstance(metric, str) else list(metric)
    text, said = _core.bd_rate(_curve_source(anchor), _curve_source(test), method, metrics,
                               quality)
    for line in said:
        warnings.warn(line, RuntimeWarning, stacklevel=2)
    return json.loads(text)
