"""Builds the kivbarcode package with the KivBARCODE libraries inside it.

The libraries come from, in this order: the directory in KIVBARCODE_LIBRARY_DIR; the source
tree's build/ directory when it holds them; else a fresh CMake build of the source tree. The
version is the CMake project version, the one place it is set."""
import os
import re
import shutil
import subprocess
import tempfile

from setuptools import setup
from setuptools.command.build_py import build_py
from setuptools.dist import Distribution

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE_TREE = os.path.dirname(HERE)


def project_version():
    with open(os.path.join(SOURCE_TREE, "CMakeLists.txt"), encoding="utf-8") as cmake:
        match = re.search(r"project\(KivBARCODE\s+VERSION\s+([0-9.]+)", cmake.read())
    if not match:
        raise RuntimeError("no project version in CMakeLists.txt")
    return match.group(1)


VERSION = project_version()
MAJOR = VERSION.split(".")[0]
# File names inside the package: the library loads libKivPDF.so from its own directory, and
# libKivPDF.so starts the renderer program beside it.
LIBRARIES = {
    "libKivBARCODE.so." + MAJOR: "libKivBARCODE.so." + MAJOR,
    "libKivIMAGE.so." + MAJOR: "libKivIMAGE.so." + MAJOR,
    "libKivPDF.so": "libKivPDF.so",
    "kivpdf-renderer": "kivpdf-renderer",
}
PROGRAMS = {"kivpdf-renderer"}


def has_libraries(directory):
    return all(os.path.exists(os.path.join(directory, name)) for name in list(LIBRARIES)[:2])


def build_libraries(scratch):
    build = os.path.join(scratch, "build")
    subprocess.check_call(["cmake", "-S", SOURCE_TREE, "-B", build, "-DCMAKE_BUILD_TYPE=Release",
                           "-DKIV_TESTS=OFF", "-DKIV_BENCH=OFF"])
    subprocess.check_call(["cmake", "--build", build, "-j", str(os.cpu_count() or 2)])
    return build


class BuildWithLibraries(build_py):
    def run(self):
        super().run()
        target = os.path.join(self.build_lib, "kivbarcode", "lib")
        os.makedirs(target, exist_ok=True)
        with tempfile.TemporaryDirectory() as scratch:
            source = os.environ.get("KIVBARCODE_LIBRARY_DIR") or os.path.join(SOURCE_TREE, "build")
            if not has_libraries(source):
                source = build_libraries(scratch)
            for name, packaged in LIBRARIES.items():
                path = os.path.join(source, name)
                if not os.path.exists(path):
                    continue  # no PDF extension in that build: PDF reads then fail with its text
                shutil.copyfile(os.path.realpath(path), os.path.join(target, packaged))
                if packaged in PROGRAMS:
                    os.chmod(os.path.join(target, packaged), 0o755)
                if shutil.which("strip"):
                    subprocess.call(["strip", "--strip-unneeded", os.path.join(target, packaged)])
        with open(os.path.join(self.build_lib, "kivbarcode", "_version.py"), "w", encoding="utf-8") as out:
            out.write('__version__ = "%s"\n' % VERSION)


class NativeDistribution(Distribution):
    """The wheel carries native libraries, so it is tagged for this platform."""

    def has_ext_modules(self):
        return True


setup(version=VERSION, cmdclass={"build_py": BuildWithLibraries}, distclass=NativeDistribution)
