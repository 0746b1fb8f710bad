"""vorlamint.dask on a local cluster of two worker processes: every result
as the command line's, and every page compacted once, also where a task
runs again."""

import ast
import json
import os
import pathlib
import random
import signal

import pytest

import vorlamint
from conftest import PAGES, random_text, run_cli, run_cli_many

distributed = pytest.importorskip("distributed")
import vorlamint.dask  # noqa: E402  (after the check that Dask is here)


@pytest.fixture(scope="module")
def client():
    cluster = distributed.LocalCluster(n_workers=2, processes=True, threads_per_worker=1, dashboard_address=None,
                                       memory_limit="1GiB")
    with cluster, distributed.Client(cluster) as client:
        yield client


@pytest.fixture(scope="module")
def pages(tmp_path_factory, cli):
    """Pages in a folder, with the command line's result for each."""
    folder = tmp_path_factory.mktemp("pages")
    rng = random.Random(11)
    pages = []
    for i in range(120):
        page = folder / f"page{i}.htm"
        page.write_bytes((random_text(rng) * rng.randrange(1, 50)).encode())
        pages.append((page, run_cli(cli, page)))
    return pages


# Compacted once, then again: what makes a page done twice show.
TWICE = "<!<!-- x -->-- y -->"


def make_pages(folder, count, cli):
    """`count` pages in `folder` that each change when compacted a second
    time, with the command line's result for each."""
    folder.mkdir()
    rng = random.Random(count)
    pages = [folder / f"page{i}.htm" for i in range(count)]
    for page in pages:
        page.write_bytes((TWICE + random_text(rng) * rng.randrange(1, 5)).encode())
    results = run_cli_many(cli, pages, folder.with_name(folder.name + "-expected"))
    assert all(vorlamint.compact(expected) != expected for expected in results)
    return list(zip(pages, results))


def test_workers_are_separate_processes_with_the_extension(client):
    answers = client.run(lambda: (os.getpid(), vorlamint.__version__))
    assert len({pid for pid, _ in answers.values()}) == 2
    assert {version for _, version in answers.values()} == {vorlamint.__version__}


def test_files(client, pages, tmp_path):
    pairs = [(page, tmp_path / page.name) for page, _ in pages]
    pairs.append((tmp_path / "missing.htm", tmp_path / "x.htm"))
    results = vorlamint.dask.compact_files(pairs, partition_size=16).compute()
    assert results[:-1] == [None] * len(pages)
    assert isinstance(results[-1], OSError) and results[-1].status == "VORLAMINT_CANNOT_OPEN_INPUT"
    for page, expected in pages:
        assert (tmp_path / page.name).read_bytes() == expected, page


@pytest.mark.filterwarnings("ignore:Running on a single-machine scheduler")
def test_a_bag_computed_again_leaves_its_pages_alone(client, cli, tmp_path):
    pages = make_pages(tmp_path / "pages", 30, cli)
    paths = [page for page, _ in pages]
    bag = vorlamint.dask.compact_files(paths + paths[:3], partition_size=8)  # three named twice
    results = bag.compute()
    assert results[3:30] == [None] * 27
    # The second of a page named twice finds it done, unless the two ran at
    # once, each on the page as it was.
    for first, second in zip(results[:3], results[30:]):
        assert None in (first, second) and {type(first), type(second)} <= {type(None), vorlamint.AlreadyChangedError}
    # Run again, not taken from the cluster's memory of the first run.
    again = bag.compute(scheduler="sync")
    assert [type(result) for result in again] == [vorlamint.AlreadyChangedError] * 33
    assert [result.filename for result in again] == [str(path) for path in paths + paths[:3]]
    for page, expected in pages:
        assert page.read_bytes() == expected, page


def test_a_device_numbered_otherwise_on_a_worker(cli, tmp_path):
    # Storage shared by several machines has another device number on each.
    ((page, expected),) = make_pages(tmp_path / "pages", 1, cli)
    seen = vorlamint.identify_file(page)
    elsewhere = vorlamint.FileIdentity((seen.device + 1, *seen[1:]))
    assert vorlamint.dask._compact_batch([(page, None, elsewhere)]) == [None]
    assert page.read_bytes() == expected
    (again,) = vorlamint.dask._compact_batch([(page, None, elsewhere)])
    assert type(again) is vorlamint.AlreadyChangedError
    assert page.read_bytes() == expected


def test_records(client, pages):
    records = [page.read_bytes() for page, _ in pages]
    assert vorlamint.dask.compact_records(records, partition_size=16).compute() == [e for _, e in pages]
    texts = [r.decode() for r in records]
    assert vorlamint.dask.compact_records(texts).compute() == [e.decode() for _, e in pages]


def test_a_bag_the_workers_read(client, pages):
    import dask.bag

    paths = dask.bag.from_sequence([str(page) for page, _ in pages], npartitions=4)
    records = paths.map(lambda path: open(path, "rb").read())
    assert vorlamint.dask.compact_records(records).compute() == [e for _, e in pages]


@pytest.mark.parametrize("keep_page", [True, False])
def test_keep_page(client, tmp_path, keep_page):
    records = [data for data, _, _ in PAGES]
    wanted = [kept if keep_page else compacted for _, kept, compacted in PAGES]
    assert vorlamint.dask.compact_records(records, partition_size=2, keep_page=keep_page).compute() == wanted
    paths = [tmp_path / f"page{i}.htm" for i in range(len(records))]
    for path, data in zip(paths, records):
        path.write_bytes(data)
    assert vorlamint.dask.compact_files(paths, partition_size=2, keep_page=keep_page).compute() == [None] * len(paths)
    assert [path.read_bytes() for path in paths] == wanted


@pytest.mark.parametrize("wrong", [None, 1, "yes"])
def test_keep_page_must_be_a_bool(wrong):
    for call in (vorlamint.dask.compact_files, vorlamint.dask.compact_records):
        with pytest.raises(TypeError, match="must be bool"):
            call([], keep_page=wrong)


@pytest.mark.parametrize("single", ["page.htm", b"page.htm", pathlib.Path("page.htm")])
def test_one_path_for_the_list_raises_type_error(single):
    with pytest.raises(TypeError, match="list"):
        vorlamint.dask.compact_files(single)


def test_nothing_to_do(client):
    assert vorlamint.dask.compact_files([]).compute() == []
    assert vorlamint.dask.compact_records([]).compute() == []


def test_a_worker_killed_midway(client, cli, tmp_path):
    """One worker's process is killed once it has done three partitions,
    whose results it held: Dask runs them again, and each of their pages
    must be reported as done by that earlier attempt, not done again."""
    pages = make_pages(tmp_path / "pages", 500, cli)
    mark = tmp_path / "killed"

    class KillAfterThree(distributed.WorkerPlugin):
        def __init__(self, mark):
            self.mark = mark

        def setup(self, worker):
            self.done = []

        def transition(self, key, start, finish, **kwargs):
            if "_compact_batch" not in str(key) or (start, finish) != ("executing", "memory"):
                return
            self.done.append((ast.literal_eval(key) if isinstance(key, str) else key)[1])
            if len(self.done) == 3:
                try:
                    descriptor = os.open(self.mark, os.O_WRONLY | os.O_CREAT | os.O_EXCL)
                except FileExistsError:
                    return  # the worker started in place of the one killed
                os.write(descriptor, json.dumps(self.done).encode())
                os.kill(os.getpid(), signal.SIGKILL)

    client.register_worker_plugin(KillAfterThree(str(mark)), name="kill")
    try:
        results = vorlamint.dask.compact_files([page for page, _ in pages], partition_size=10).compute()
    finally:
        client.unregister_worker_plugin("kill")
        client.wait_for_workers(2, timeout=60)
    assert mark.exists(), "no worker was killed"
    earlier = set(json.loads(mark.read_text()))
    for i, ((page, expected), result) in enumerate(zip(pages, results, strict=True)):
        assert page.read_bytes() == expected, page
        if i // 10 in earlier:
            assert type(result) is vorlamint.AlreadyChangedError and result.filename == str(page), (page, result)
        else:
            assert result is None, (page, result)
