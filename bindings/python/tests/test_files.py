"""compact_file() and compact_files(): each kind of output, and failures
with their exception types, file names and statuses."""

import os
import pathlib
import pickle
import shutil
import subprocess
import sys
import tempfile

import pytest

import vorlamint

PAGE = b"  <p>a</p>\n  <!-- c -->\n  <b>x</b>\n"
RESULT = b"<p>a</p><b>x</b>"


def make(tmp_path):
    (tmp_path / "in.htm").write_bytes(PAGE)
    (tmp_path / "old.htm").write_bytes(b"old")
    os.chmod(tmp_path / "old.htm", 0o640)
    (tmp_path / "dir").mkdir()


# (src, dst, the file that gets the result): each kind of output, with
# each kind of path.
OUTPUTS = [
    ("in.htm", "new.htm", "new.htm"),
    ("in.htm", "old.htm", "old.htm"),
    ("in.htm", None, "in.htm"),
    (b"in.htm", b"new.htm", "new.htm"),
    (pathlib.Path("in.htm"), pathlib.Path("old.htm"), "old.htm"),
]


@pytest.mark.parametrize("src, dst, written", OUTPUTS)
def test_file_outputs(tmp_path, monkeypatch, src, dst, written):
    make(tmp_path)
    monkeypatch.chdir(tmp_path)
    assert vorlamint.compact_file(src, dst) is None
    assert (tmp_path / written).read_bytes() == RESULT
    if written == "old.htm":
        assert os.stat("old.htm").st_mode & 0o777 == 0o640  # replaced, keeping its mode
    if written != "in.htm":
        assert (tmp_path / "in.htm").read_bytes() == PAGE


def test_a_device_takes_the_result(tmp_path):
    make(tmp_path)
    vorlamint.compact_file(tmp_path / "in.htm", os.devnull)


# (src, dst, exception, status, the file it names)
FAILURES = [
    ("missing.htm", "out.htm", FileNotFoundError, "VORLAMINT_CANNOT_OPEN_INPUT", "missing.htm"),
    ("in.htm", "nofolder/out.htm", FileNotFoundError, "VORLAMINT_CANNOT_OPEN_OUTPUT", "nofolder/out.htm"),
    ("dir", "out.htm", OSError, "VORLAMINT_CANNOT_OPEN_INPUT", "dir"),
    ("in.htm", "dir", IsADirectoryError, "VORLAMINT_CANNOT_OPEN_OUTPUT", "dir"),
]


@pytest.mark.parametrize("src, dst, error, status, filename", FAILURES)
def test_file_failures(tmp_path, monkeypatch, src, dst, error, status, filename):
    make(tmp_path)
    monkeypatch.chdir(tmp_path)
    with pytest.raises(error) as caught:
        vorlamint.compact_file(src, dst)
    assert type(caught.value) is error and caught.value.status == status
    assert caught.value.filename == filename
    assert caught.value.kept is None
    assert not os.path.exists("out.htm")
    assert (tmp_path / "in.htm").read_bytes() == PAGE


@pytest.mark.parametrize("wrong", [None, 1, ["a"]])
def test_wrong_path_types(wrong):
    with pytest.raises(TypeError):
        vorlamint.compact_file(wrong)
    with pytest.raises(TypeError):
        vorlamint.compact_files([wrong])
    with pytest.raises(TypeError):
        vorlamint.compact_files([("a", "b", "c")])


@pytest.mark.parametrize("single", ["page.htm", b"page.htm", pathlib.Path("page.htm")])
def test_one_path_for_the_list_raises_type_error(tmp_path, monkeypatch, single):
    monkeypatch.chdir(tmp_path)
    letters = [tmp_path / letter for letter in "pagehtm"]  # what a str taken as a list names
    for page in letters:
        page.write_bytes(PAGE)
    with pytest.raises(TypeError, match="list"):
        vorlamint.compact_files(single)
    assert [page.read_bytes() for page in letters] == [PAGE] * len(letters)


def test_a_nul_in_a_path_raises_value_error():
    with pytest.raises(ValueError):
        vorlamint.compact_file("a\0b")


# As root every permission is granted, so the case runs in a child that
# takes the uid of nobody first.
PERMISSION_CHECK = """
import sys, vorlamint
folder = sys.argv[1]
for src, dst, status, name in [(folder + "/secret.htm", folder + "/out.htm", "VORLAMINT_CANNOT_OPEN_INPUT", "secret.htm"),
                               (folder + "/in.htm", folder + "/out.htm", "VORLAMINT_CANNOT_OPEN_OUTPUT", "out.htm")]:
    try:
        vorlamint.compact_file(src, dst)
    except PermissionError as error:
        assert error.status == status and error.filename.endswith(name), (error, error.status)
    else:
        raise AssertionError("no PermissionError for " + src)
print("ok")
"""


def test_no_permission():
    folder = tempfile.mkdtemp()
    try:
        os.chmod(folder, 0o755)  # readable by all, writable by its owner only
        pathlib.Path(folder, "in.htm").write_bytes(PAGE)
        pathlib.Path(folder, "secret.htm").write_bytes(PAGE)
        os.chmod(os.path.join(folder, "secret.htm"), 0)
        user = None
        if os.geteuid() == 0:
            user = 65534
            # The child must reach the package and the folder as that user.
            if not all(os.access(p, os.R_OK | os.X_OK) for p in _path_chain(vorlamint.__file__)):
                pytest.skip("running as root, and the package cannot be read as nobody to test permissions")
        child = subprocess.run([sys.executable, "-c", PERMISSION_CHECK, folder], user=user, capture_output=True, text=True,
                               env={**os.environ, "PYTHONPATH": os.pathsep.join(sys.path)})
        assert child.stdout == "ok\n", child.stderr
    finally:
        shutil.rmtree(folder)


def _path_chain(path):
    """Every folder on the way to `path`, as someone else must pass them."""
    folders = []
    path = os.path.dirname(os.path.abspath(path))
    while path != os.path.dirname(path):
        folders.append(path)
        path = os.path.dirname(path)
    return folders


def test_compact_files_results(tmp_path, monkeypatch):
    make(tmp_path)
    monkeypatch.chdir(tmp_path)
    (tmp_path / "b.htm").write_bytes(PAGE)
    results = vorlamint.compact_files([
        ("in.htm", "new.htm"),
        "b.htm",  # in place
        (pathlib.Path("in.htm"), None),
        ("missing.htm", "x.htm"),
        ("in.htm", "nofolder/x.htm"),
        (b"in.htm", "new.htm"),  # named again: written once
        ("old.htm", "new.htm"),  # named again from another input: refused
    ])
    assert results[:3] == [None, None, None]
    assert results[5] is None
    expected = [(3, "VORLAMINT_CANNOT_OPEN_INPUT", "missing.htm"),
                (4, "VORLAMINT_CANNOT_OPEN_OUTPUT", "nofolder/x.htm"),
                (6, "VORLAMINT_CANNOT_OPEN_OUTPUT", "new.htm")]
    for index, status, filename in expected:
        error = pickle.loads(pickle.dumps(results[index]))  # as a Dask worker sends it
        assert type(error) is OSError and error.status == status and error.filename == filename
    for name in ("new.htm", "b.htm", "in.htm"):
        assert (tmp_path / name).read_bytes() == RESULT
    assert (tmp_path / "old.htm").read_bytes() == b"old"
    assert vorlamint.compact_files([]) == []
    assert vorlamint.compact_files(iter(["b.htm"])) == [None]
