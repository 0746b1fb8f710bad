"""compact_file() and compact_files(): each kind of output, and failures
with their exception types, file names and statuses."""

import errno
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


# (src, dst, exception, errno, status, the file it names)
FAILURES = [
    ("missing.htm", "out.htm", FileNotFoundError, errno.ENOENT, "VORLAMINT_CANNOT_OPEN_INPUT", "missing.htm"),
    ("in.htm", "nofolder/out.htm", FileNotFoundError, errno.ENOENT, "VORLAMINT_CANNOT_OPEN_OUTPUT", "nofolder/out.htm"),
    ("dir", "out.htm", IsADirectoryError, errno.EISDIR, "VORLAMINT_CANNOT_OPEN_INPUT", "dir"),
    ("in.htm", "dir", IsADirectoryError, errno.EISDIR, "VORLAMINT_CANNOT_OPEN_OUTPUT", "dir"),
]


def raised(call):
    with pytest.raises(Exception) as caught:
        call()
    return caught.value


# The failure of one file as each call reports it: raised, or returned (and
# pickled, as a Dask worker sends it).
REPORTS = {
    "compact_file": lambda src, dst: raised(lambda: vorlamint.compact_file(src, dst)),
    "compact_files": lambda src, dst: pickle.loads(pickle.dumps(vorlamint.compact_files([(src, dst)])[0])),
}


@pytest.mark.parametrize("report", REPORTS)
@pytest.mark.parametrize("src, dst, error, number, status, filename", FAILURES)
def test_file_failures(tmp_path, monkeypatch, report, src, dst, error, number, status, filename):
    make(tmp_path)
    monkeypatch.chdir(tmp_path)
    failure = REPORTS[report](src, dst)
    # As Python's own calls make theirs, and the library's status besides.
    assert type(failure) is error
    assert (failure.errno, failure.strerror, failure.filename) == (number, os.strerror(number), filename)
    assert (failure.status, failure.kept) == (status, None)
    assert not os.path.exists("out.htm")
    assert (tmp_path / "in.htm").read_bytes() == PAGE


@pytest.mark.parametrize("wrong", [None, 1, ["a"]])
def test_wrong_path_types(wrong):
    with pytest.raises(TypeError):
        vorlamint.compact_file(wrong)
    with pytest.raises(TypeError):
        vorlamint.compact_files([wrong])
    for entry in [("a", "b", None, "d"), ("a", None, "abcde"), ("a", None, (1, 2)), ("a", None, (1, 2, 3, 4, "5"))]:
        with pytest.raises(TypeError):
            vorlamint.compact_files([entry])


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
import errno, os, sys, vorlamint
folder = sys.argv[1]
for src, dst, status, name in [(folder + "/secret.htm", folder + "/out.htm", "VORLAMINT_CANNOT_OPEN_INPUT", "secret.htm"),
                               (folder + "/in.htm", folder + "/out.htm", "VORLAMINT_CANNOT_OPEN_OUTPUT", "out.htm")]:
    try:
        vorlamint.compact_file(src, dst)
    except PermissionError as error:
        raised = error
    else:
        raise AssertionError("no PermissionError for " + src)
    for error in (raised, vorlamint.compact_files([(src, dst)])[0]):
        assert type(error) is PermissionError, repr(error)
        assert (error.errno, error.strerror) == (errno.EACCES, os.strerror(errno.EACCES)), repr(error)
        assert error.status == status and error.filename.endswith(name), (error, error.status)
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
        (b"in.htm", "new.htm"),  # named again: written once
        ("missing.htm", "x.htm"),
        ("in.htm", "nofolder/x.htm"),
        (pathlib.Path("in.htm"), None),
        ("old.htm", "new.htm"),  # named again from another input: refused
    ])
    assert results[:3] == [None, None, None]
    assert results[5] is None
    expected = [(3, "VORLAMINT_CANNOT_OPEN_INPUT", "missing.htm"),
                (4, "VORLAMINT_CANNOT_OPEN_OUTPUT", "nofolder/x.htm"),
                (6, "VORLAMINT_CANNOT_OPEN_OUTPUT", "new.htm")]
    for index, status, filename in expected:
        error = pickle.loads(pickle.dumps(results[index]))  # as a Dask worker sends it
        assert isinstance(error, OSError) and error.status == status and error.filename == filename
    for name in ("new.htm", "b.htm", "in.htm"):
        assert (tmp_path / name).read_bytes() == RESULT
    assert (tmp_path / "old.htm").read_bytes() == b"old"
    assert vorlamint.compact_files([]) == []
    assert vorlamint.compact_files(iter(["b.htm"])) == [None]


# Compacted once, then again: a page where the second time changes it.
TWICE = b"<!<!-- x -->-- y -->"
ONCE = b"<!-- y -->"


def test_identify_file(tmp_path):
    page = tmp_path / "page.htm"
    page.write_bytes(TWICE)
    seen = vorlamint.identify_file(page)
    stat = os.stat(page)
    assert type(seen) is vorlamint.FileIdentity
    assert seen == (stat.st_dev, stat.st_ino, stat.st_size, *divmod(stat.st_ctime_ns, 10**9))
    assert (seen.device, seen.inode, seen.size) == (stat.st_dev, stat.st_ino, stat.st_size)
    assert pickle.loads(pickle.dumps(seen)) == seen
    missing = raised(lambda: vorlamint.identify_file(tmp_path / "missing.htm"))
    assert type(missing) is FileNotFoundError and missing.errno == errno.ENOENT
    assert missing.filename == str(tmp_path / "missing.htm") and missing.status == "VORLAMINT_CANNOT_OPEN_INPUT"


# Each way to compact a page again with the identity it had before: what
# each call reports.
AGAIN = {
    "compact_file": lambda page, seen: raised(lambda: vorlamint.compact_file(page, expected=seen)),
    "compact_files": lambda page, seen: pickle.loads(pickle.dumps(vorlamint.compact_files([(page, None, seen)])[0])),
    "compact_files, a plain tuple": lambda page, seen: vorlamint.compact_files([(page, None, tuple(seen))])[0],
}


@pytest.mark.parametrize("again", AGAIN)
def test_an_expected_identity_makes_work_in_place_take_effect_once(tmp_path, again):
    page = tmp_path / "page.htm"
    page.write_bytes(TWICE)
    seen = vorlamint.identify_file(page)
    vorlamint.compact_file(page, expected=seen)
    assert page.read_bytes() == ONCE
    error = AGAIN[again](page, seen)
    assert type(error) is vorlamint.AlreadyChangedError and isinstance(error, OSError)
    assert (error.errno, error.filename, error.status, error.kept) == (None, str(page), "VORLAMINT_ALREADY_CHANGED", None)
    assert error.strerror == "already changed"  # the library's words
    assert page.read_bytes() == ONCE


def test_compact_files_with_expected_identities(tmp_path):
    names = ["a.htm", "b.htm", "c.htm", "d.htm"]
    for name in names:
        (tmp_path / name).write_bytes(TWICE)
    a, b, c, d = (tmp_path / name for name in names)
    seen = {page: vorlamint.identify_file(page) for page in (a, b, d)}
    d.write_bytes(TWICE + b" ")  # changed since it was seen
    results = vorlamint.compact_files([(a, None, seen[a]), (b, tmp_path / "out.htm", seen[b]), (c, None, None),
                                       (d, None, seen[d])])
    assert results[:3] == [None, None, None]
    assert type(results[3]) is vorlamint.AlreadyChangedError and results[3].filename == str(d)
    assert [(tmp_path / name).read_bytes() for name in ["a.htm", "b.htm", "out.htm", "c.htm", "d.htm"]] == \
        [ONCE, TWICE, ONCE, ONCE, TWICE + b" "]
    # Another output from an input that did not change: done again.
    assert vorlamint.compact_files([(b, tmp_path / "out.htm", seen[b])]) == [None]
