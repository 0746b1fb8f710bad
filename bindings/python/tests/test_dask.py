"""vorlamint.dask on a local cluster of two worker processes: every result
as the command line's."""

import os
import pathlib
import random

import pytest

import vorlamint
from conftest import random_text, run_cli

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


@pytest.mark.parametrize("single", ["page.htm", b"page.htm", pathlib.Path("page.htm")])
def test_one_path_for_the_list_raises_type_error(single):
    with pytest.raises(TypeError, match="list"):
        vorlamint.dask.compact_files(single)


def test_nothing_to_do(client):
    assert vorlamint.dask.compact_files([]).compute() == []
    assert vorlamint.dask.compact_records([]).compute() == []
