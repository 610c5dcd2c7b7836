"""A PEP 517 build backend that builds the yuvpsnr module with the
project's CMake build and packs it as a wheel. It needs only CMake, a C++
compiler, pybind11 and the interpreter's headers (bash
tools/install-missing.sh python), and nothing from the network.

YUVPSNR_CMAKE_ARGS adds arguments to the configure step (e.g.
-DYUVPSNR_SIMD=OFF); CMAKE_BUILD_PARALLEL_LEVEL sets the build's jobs
(default 4)."""

import base64
import hashlib
import os
import re
import shlex
import subprocess
import sys
import sysconfig
import tempfile
import zipfile

_ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
_NAME = "yuvpsnr"


def _version():
    with open(os.path.join(_ROOT, "CMakeLists.txt"), encoding="utf-8") as f:
        match = re.search(r"project\(yuvpsnr VERSION ([0-9.]+)", f.read())
    return match.group(1)


def _tag():
    version = f"{sys.version_info.major}{sys.version_info.minor}"
    implementation = "cp" if sys.implementation.name == "cpython" else "py"
    platform = sysconfig.get_platform().replace("-", "_").replace(".", "_")
    return f"{implementation}{version}", f"{implementation}{version}", platform


def _metadata():
    with open(os.path.join(_ROOT, "README.md"), encoding="utf-8") as f:
        readme = f.read()
    return (f"Metadata-Version: 2.1\nName: {_NAME}\nVersion: {_version()}\n"
            "Summary: PSNR, SSIM and libvmaf's metrics of raw/Y4M video or numpy frames, "
            "as the yuvpsnr command line gives them\n"
            "Requires-Python: >=3.8\nRequires-Dist: numpy\n"
            "Description-Content-Type: text/markdown\n\n" + readme)


def _build_module(build_dir):
    configure = ["cmake", "-S", _ROOT, "-B", build_dir, "-DCMAKE_BUILD_TYPE=Release",
                 "-DYUVPSNR_PYTHON=ON", "-DYUVPSNR_BUILD_TESTS=OFF",
                 f"-DPython3_EXECUTABLE={sys.executable}"]
    configure += shlex.split(os.environ.get("YUVPSNR_CMAKE_ARGS", ""))
    subprocess.run(configure, check=True, stdout=sys.stderr)
    jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL", "4")
    subprocess.run(["cmake", "--build", build_dir, "--target", "yuvpsnr_python", "-j", jobs],
                   check=True, stdout=sys.stderr)
    return os.path.join(build_dir, "python", _NAME)


def _record_line(name, data):
    digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
    return f"{name},sha256={digest},{len(data)}"


def get_requires_for_build_wheel(config_settings=None):
    return []


def prepare_metadata_for_build_wheel(metadata_directory, config_settings=None):
    info = f"{_NAME}-{_version()}.dist-info"
    os.makedirs(os.path.join(metadata_directory, info), exist_ok=True)
    with open(os.path.join(metadata_directory, info, "METADATA"), "w", encoding="utf-8") as f:
        f.write(_metadata())
    return info


def build_wheel(wheel_directory, config_settings=None, metadata_directory=None):
    python, abi, platform = _tag()
    info = f"{_NAME}-{_version()}.dist-info"
    wheel_name = f"{_NAME}-{_version()}-{python}-{abi}-{platform}.whl"
    with tempfile.TemporaryDirectory(prefix="yuvpsnr-wheel-") as build_dir:
        package = _build_module(build_dir)
        files = []
        for entry in sorted(os.listdir(package)):
            if entry == "__init__.py" or entry.startswith("_core") and entry.endswith(".so"):
                with open(os.path.join(package, entry), "rb") as f:
                    files.append((f"{_NAME}/{entry}", f.read()))
        files.append((f"{info}/METADATA", _metadata().encode()))
        files.append((f"{info}/WHEEL", (
            "Wheel-Version: 1.0\nGenerator: yuvpsnr_backend\nRoot-Is-Purelib: false\n"
            f"Tag: {python}-{abi}-{platform}\n").encode()))
        with open(os.path.join(_ROOT, "LICENSE"), "rb") as f:
            files.append((f"{info}/LICENSE", f.read()))
        record = [_record_line(name, data) for name, data in files]
        record.append(f"{info}/RECORD,,")
        files.append((f"{info}/RECORD", ("\n".join(record) + "\n").encode()))
        path = os.path.join(wheel_directory, wheel_name)
        with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as wheel:
            for name, data in files:
                wheel.writestr(name, data)
    return wheel_name


def get_requires_for_build_sdist(config_settings=None):
    return []


def build_sdist(sdist_directory, config_settings=None):
    """The tracked files of the repository (git archive) as name-version.tar.gz."""
    base = f"{_NAME}-{_version()}"
    path = os.path.join(sdist_directory, base + ".tar.gz")
    subprocess.run(["git", "-C", _ROOT, "archive", "--format=tar.gz", f"--prefix={base}/",
                    "-o", path, "HEAD"], check=True)
    return base + ".tar.gz"
