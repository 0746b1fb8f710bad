"""Compacts HTML into a single line, as the Vorlamint command line does.

Each line loses its indentation, every ``<!-- ... -->`` comment goes and
every line break is deleted; the rest passes unchanged, byte for byte.

- :func:`compact` converts a whole text held in memory;
- :class:`Compactor` converts a text given in pieces;
- :func:`compact_file` and :func:`compact_files` convert files, with the
  command line's guarantees for each output;
- :mod:`vorlamint.dask` runs them on a Dask cluster.

``kernel`` names the conversion's kernel in use (the fastest this processor
offers, such as ``'avx2'``), ``kernels`` every one it runs.
"""

from ._vorlamint import Compactor, __version__, compact, compact_file, compact_files, kernel, kernels

__all__ = ["Compactor", "__version__", "compact", "compact_file", "compact_files", "kernel", "kernels"]
