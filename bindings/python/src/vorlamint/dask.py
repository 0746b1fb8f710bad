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

    >>> from distributed import Client
    >>> client = Client()                   # or Client("tcp://scheduler:8786")
    >>> results = vorlamint.dask.compact_files(pairs).compute()
    >>> failed = [r for r in results if r is not None]
"""

import os
from collections.abc import Iterable
from typing import Union

import dask.bag

import vorlamint

Path = Union[str, bytes, os.PathLike]
Pair = Union[Path, tuple[Path, Union[Path, None]]]


def _compact_batch(pairs: list[Pair]) -> list[Union[OSError, MemoryError, None]]:
    return vorlamint.compact_files(pairs)


def compact_files(pairs: Iterable[Pair], partition_size: int = 256) -> dask.bag.Bag:
    """A bag of the results of compacting each of ``pairs``.

    ``pairs`` are as :func:`vorlamint.compact_files` takes them: paths,
    compacted in place, or ``(src, dst)`` tuples. Each partition of
    ``partition_size`` files is one call of it on a worker, and the bag
    holds its results in order: ``None`` for a file done, else the
    exception it would raise (``OSError`` or ``MemoryError``, with
    ``filename`` and ``status``). An output named in two partitions may
    be written twice, once by each. One path given as ``pairs`` (``str``,
    ``bytes`` or path-like) raises ``TypeError``, as there.
    """
    if isinstance(pairs, (str, bytes, os.PathLike)):
        raise TypeError(f"compact_files() takes a list of paths or (src, dst) pairs, not one path "
                        f"({type(pairs).__name__!r}): put it in a list")
    return _bag(list(pairs), partition_size).map_partitions(_compact_batch)


def compact_records(records: Union[dask.bag.Bag, Iterable[Union[bytes, str]]], partition_size: int = 64) -> dask.bag.Bag:
    """A bag of the compacted ``records`` (bytes-like, or str), in order.

    ``records`` is a bag, such as one the workers read themselves, or an
    iterable held here, which is split into partitions of
    ``partition_size`` records and shipped with the tasks.
    """
    if not isinstance(records, dask.bag.Bag):
        records = _bag(list(records), partition_size)
    return records.map(vorlamint.compact)


def _bag(items: list, partition_size: int) -> dask.bag.Bag:
    if not items:
        return dask.bag.from_sequence([], npartitions=1)
    return dask.bag.from_sequence(items, partition_size=partition_size)
