"""Compacts HTML into a single line, as the Vorlamint command line does.

Each line loses its indentation, every ``<!-- ... -->`` comment goes and
every line break is deleted; the rest passes unchanged, byte for byte.

- :func:`compact` converts a whole text held in memory;
- :class:`Compactor` converts a text given in pieces;
- :func:`compact_file` and :func:`compact_files` convert files, with the
  command line's guarantees for each output; given the
  :class:`FileIdentity` that :func:`identify_file` took of an input, they
  leave it alone (:class:`AlreadyChangedError`) where it changed since, so
  that work run twice takes effect once;
- :mod:`vorlamint.dask` runs them on a Dask cluster.

Each of them takes ``keep_page=True`` for the page-keeping conversion
instead, which compacts an HTML page without changing what a browser
shows: comments go (conditional ones stay), runs of whitespace become one
space or nothing where a browser would not show it, and attribute values,
``pre``, ``textarea``, ``script`` and ``style`` stay as they are.

``kernel`` names the conversion's kernel in use (the fastest this processor
offers, such as ``'avx2'``), ``kernels`` every one it runs.
"""

from ._vorlamint import (AlreadyChangedError, Compactor, FileIdentity, __version__, compact, compact_file, compact_files,
                         identify_file, kernel, kernels)

__all__ = ["AlreadyChangedError", "Compactor", "FileIdentity", "__version__", "compact", "compact_file", "compact_files",
           "identify_file", "kernel", "kernels"]
