"""The wheel (VORLAMINT_WHEEL) installed offline into a fresh virtual
environment of Debian's Python, and used there."""

import os
import subprocess
import zipfile

import pytest

wheel = os.environ.get("VORLAMINT_WHEEL")
pytestmark = pytest.mark.skipif(not wheel, reason="VORLAMINT_WHEEL names no wheel to test")

USE = """
import pathlib, sys, tempfile, vorlamint
assert vorlamint.__file__.startswith(sys.prefix), vorlamint.__file__
assert vorlamint.compact(b"  <p>a</p>\\n  <!-- c -->\\n") == b"<p>a</p>"
assert vorlamint.compact("  é\\n") == "é"
page = pathlib.Path(tempfile.mkdtemp(), "page.htm")
page.write_bytes(b"  x\\n  y\\n")
vorlamint.compact_file(page)
assert page.read_bytes() == b"xy"
print(vorlamint.__version__, vorlamint.kernel)
"""


def test_installs_offline_and_runs(tmp_path):
    venv = tmp_path / "venv"
    subprocess.run(["/usr/bin/python3", "-m", "venv", venv], check=True)
    subprocess.run([venv / "bin/pip", "install", "--no-index", "--quiet", wheel], check=True)
    clean = {name: value for name, value in os.environ.items() if not name.startswith("PYTHON")}
    used = subprocess.run([venv / "bin/python", "-c", USE], capture_output=True, text=True, cwd=tmp_path, env=clean)
    assert used.returncode == 0 and used.stdout.startswith("0.1.0 "), used.stderr
    for typed in ("py.typed", "_vorlamint.pyi"):
        assert list(venv.glob(f"lib/python3*/site-packages/vorlamint/{typed}"))


def test_needs_only_libc(tmp_path):
    with zipfile.ZipFile(wheel) as archive:
        (name,) = [n for n in archive.namelist() if n.endswith(".abi3.so")]
        assert os.path.basename(wheel).split("-")[2:4] == ["cp311", "abi3"]
        extension = archive.extract(name, tmp_path)
    dynamic = subprocess.run(["readelf", "-d", "--dyn-syms", "-W", extension], check=True, capture_output=True,
                             text=True).stdout
    needed = {line.split("[")[1].rstrip("]") for line in dynamic.splitlines() if "(NEEDED)" in line}
    assert needed <= {"libc.so.6", "libm.so.6", "ld-linux-x86-64.so.2", "ld-linux-aarch64.so.1"}, needed
    exported = [line.split()[-1] for line in dynamic.splitlines()
                if " GLOBAL " in line and " UND " not in line and "DEFAULT" in line]
    assert exported == ["PyInit__vorlamint"], exported
