"""Compacting on a Dask cluster: each worker process calls the extension.

Two shapes of work, each a :class:`dask.bag.Bag` to compute with any
scheduler (a :class:`distributed.Client` made before computing is used by
default):

- :func:`compact_files` for files every worker can reach (a local disk on
  one machine, shared storage on several): each partition is one call of
  :func:`vorlamint.compact_files`, with its guarantees for every output and
  its batching, and only paths and results cross the network;
- :func:`compact_records` for pages held as bytes or str (records of a web
  archive, rows read by the workers themselves): each record is one call of
  :func:`vorlamint.compact`, and the pages travel to the worker and back.

A task refers to the functions here by name, so it pickles small and a
worker needs nothing but the installed package. A worker holds one
partition's records and their results at a time.

Dask runs a task again where the worker that ran it, or holds its result,
is lost, and compacting a page twice is not compacting it once
(``<!<!-- x -->-- y -->`` gives ``<!-- y -->``, and that gives nothing).
So :func:`compact_files` records the :class:`vorlamint.FileIdentity` of
each input when it makes the bag, and a task leaves alone an input that is
no longer that file: a page done by an earlier attempt of its task is
reported as :class:`vorlamint.AlreadyChangedError`, not done again.

    >>> from distributed import Client
    >>> client = Client()                   # or Client("tcp://scheduler:8786")
    >>> results = vorlamint.dask.compact_files(pairs).compute()
    >>> failed = [r for r in results if r is not None and not isinstance(r, vorlamint.AlreadyChangedError)]
"""

import os
from collections.abc import Iterable
from typing import Union

import dask.bag

import vorlamint

Path = Union[str, bytes, os.PathLike]
Pair = Union[Path, tuple[Path, Union[Path, None]], tuple[Path, Union[Path, None], Union[vorlamint.FileIdentity, None]]]


def _compact_batch(entries: list[Pair], keep_page: bool = False) -> list[Union[OSError, MemoryError, None]]:
    return vorlamint.compact_files([_as_numbered_here(entry) for entry in entries], keep_page=keep_page)


def _check_keep_page(call: str, keep_page: bool) -> None:
    """Refuses a keep_page that is no bool here, as the extension would on
    every worker."""
    if not isinstance(keep_page, bool):
        raise TypeError(f"{call}() argument 'keep_page' must be bool, not {type(keep_page).__name__}")


def _as_numbered_here(entry: Pair) -> Pair:
    """The entry with its expected identity's device number as this machine
    gives it, where the input is otherwise the file expected: storage
    shared by several machines has a device number on each."""
    if not (isinstance(entry, tuple) and len(entry) == 3 and isinstance(entry[2], vorlamint.FileIdentity)):
        return entry
    src, dst, expected = entry
    try:
        here = vorlamint.identify_file(src)
    except OSError:
        return entry  # the call reports why
    if here.device != expected.device and here[1:] == expected[1:]:
        return (src, dst, here)
    return entry


def _plan(pair: Pair) -> Pair:
    """The entry for ``pair`` with the identity its input has now, where it
    names none itself."""
    if isinstance(pair, tuple):
        if len(pair) != 2:
            return pair  # with an identity of its own, or wrong: the worker says which
        src, dst = pair
    else:
        src, dst = pair, None
    try:
        expected = vorlamint.identify_file(src)
    except OSError:
        expected = None  # the task reports why it cannot be had
    return (src, dst, expected)


def compact_files(pairs: Iterable[Pair], partition_size: int = 256, *, keep_page: bool = False) -> dask.bag.Bag:
    """A bag of the results of compacting each of ``pairs``, with the
    page-keeping conversion where ``keep_page`` is true.

    ``pairs`` are as :func:`vorlamint.compact_files` takes them: paths,
    compacted in place, or ``(src, dst)`` tuples, or ``(src, dst,
    expected)`` tuples with an identity of their own. Each partition of
    ``partition_size`` files is one call of it on a worker, and the bag
    holds its results in order: ``None`` for a file done, else the
    exception it would raise (an ``OSError`` subclass or ``MemoryError``,
    with ``filename`` and ``status``).

    The identity of each input is taken here, now, and given to the task
    as ``expected``: an input that is no longer that file when the task
    runs is left alone, and its result is a
    :class:`vorlamint.AlreadyChangedError`. That is a page done by an
    earlier attempt of its task (Dask runs a task again where a worker is
    lost), by an earlier computation of the same bag, or by an earlier
    entry naming the same file, unless another program changed it since.
    One path given as ``pairs`` (``str``, ``bytes`` or
    path-like) raises ``TypeError``, as there.
    """
    if isinstance(pairs, (str, bytes, os.PathLike)):
        raise TypeError(f"compact_files() takes a list of paths or (src, dst) pairs, not one path "
                        f"({type(pairs).__name__!r}): put it in a list")
    _check_keep_page("compact_files", keep_page)
    return _bag([_plan(pair) for pair in pairs], partition_size).map_partitions(_compact_batch, keep_page=keep_page)


def compact_records(records: Union[dask.bag.Bag, Iterable[Union[bytes, str]]], partition_size: int = 64, *,
                    keep_page: bool = False) -> dask.bag.Bag:
    """A bag of the compacted ``records`` (bytes-like, or str), in order,
    with the page-keeping conversion where ``keep_page`` is true.

    ``records`` is a bag, such as one the workers read themselves, or an
    iterable held here, which is split into partitions of
    ``partition_size`` records and shipped with the tasks.
    """
    _check_keep_page("compact_records", keep_page)
    if not isinstance(records, dask.bag.Bag):
        records = _bag(list(records), partition_size)
    return records.map(vorlamint.compact, keep_page=keep_page)


def _bag(items: list, partition_size: int) -> dask.bag.Bag:
    if not items:
        return dask.bag.from_sequence([], npartitions=1)
    return dask.bag.from_sequence(items, partition_size=partition_size)
