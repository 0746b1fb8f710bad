"""Builds the extension against the library's static archive.

The archive comes from a CMake build of the repository (see release.sh):
VORLAMINT_LIBRARY_DIR names the folder that holds libvorlamint.a, and
the build's own files go beside it, so that builds for two architectures
never share a folder. CC and CXX choose the compilers (a cross compiler
for another architecture); the C++ compiler links, with its runtime
linked in, so that the extension needs only libc. For another
architecture, VORLAMINT_PYTHON_INCLUDE names a folder that holds its
<triplet>/python3.11/pyconfig.h, which Debian's pyconfig.h includes by
architecture, and VORLAMINT_PLAT_NAME the wheel's platform tag.
"""

import os
import re
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

here = Path(__file__).resolve().parent
root = here.parent.parent
library_dir = Path(os.environ.get("VORLAMINT_LIBRARY_DIR", root / "build" / "python-x86_64")).resolve()
header = root / "include" / "vorlamint" / "vorlamint.h"
version = re.search(r'#define VORLAMINT_VERSION_STRING "([^"]+)"', header.read_text()).group(1)


class build_cxx_linked(build_ext):
    """Links with the C++ compiler: the archive is C++ inside."""

    def build_extensions(self):
        linker = os.environ.get("CXX", "g++")
        self.compiler.linker_so = [linker] + self.compiler.linker_so[1:]
        # The extension links no library of the building Python's, whose
        # folder would only mislead a cross linker.
        self.compiler.set_library_dirs([])
        super().build_extensions()


extension = Extension(
    "vorlamint._vorlamint",
    sources=["src/vorlamint/_vorlamint.c"],
    include_dirs=[str(root / "include")] + [os.environ[name] for name in ["VORLAMINT_PYTHON_INCLUDE"] if name in os.environ],
    define_macros=[("Py_LIMITED_API", "0x030B0000"), ("VORLAMINT_STATIC", None)],
    py_limited_api=True,
    extra_compile_args=[f"-ffile-prefix-map={root}=.", "-std=c11", "-Wextra"],
    extra_objects=[str(library_dir / "libvorlamint.a")],
    # Only the module's entry point is exported: the C++ runtime linked in
    # must not stand in for another module's.
    extra_link_args=[
        "-static-libstdc++",
        "-static-libgcc",
        "-Wl,--exclude-libs,ALL",
        f"-Wl,--version-script={here / 'exports.map'}",
        "-s",
    ],
    depends=[str(library_dir / "libvorlamint.a"), str(header)],
)

build_base = library_dir / "setuptools"
setup(
    version=version,
    ext_modules=[extension],
    cmdclass={"build_ext": build_cxx_linked},
    options={
        "build": {"build_base": str(build_base)},
        "egg_info": {"egg_base": str(library_dir)},
        "bdist_wheel": {
            "py_limited_api": "cp311",
            "bdist_dir": str(build_base / "wheel"),
            **({"plat_name": os.environ["VORLAMINT_PLAT_NAME"]} if "VORLAMINT_PLAT_NAME" in os.environ else {}),
        },
    },
)
