"""The Python package side by side with its peers, in one process; run by
bench/python.sh, which builds and installs what it needs.

Throughput: each workload's pages read from disk (the page cache) and
compacted, the result dropped, by the extension in this process and by
the Perl one-liner of BENCHMARKS.md as a subprocess over all of them; the
ways take turns, round after round, and the medians are kept. Peak memory:
each way alone in a child process: Perl's whole peak resident set (from
wait4), and what compacting raised the extension's peak by, the input
already read.

Dask: pages per second over the corpus on a local cluster of two worker
processes, each page in place on a fresh copy, against vorlamint-many and
a run of Vorlamint per page; every way with the per-file guarantees ends
with its own flushes, the Dask records way writes nothing.
"""

import argparse
import os
import resource
import shutil
import statistics
import subprocess
import sys
import time

import vorlamint

PERL = r"s/\x1a.*//s; s/\r//g; s/^[ \t]+(?=[^\n]*\n)//mg; s/<!--(?:-?>|.*?-->)//sg; s/\n//g"

# Reads the pages, then compacts them with the peak resident set reset
# (Linux: clear_refs 5), and prints what the peak rose by beyond the input.
COMPACT_ALL = """
import sys, vorlamint
pages = [open(path, "rb").read() for path in sys.argv[1:]]
def status(field):
    with open("/proc/self/status") as lines:
        return next(int(line.split()[1]) for line in lines if line.startswith(field))
with open("/proc/self/clear_refs", "w") as refs:
    refs.write("5")
before = status("VmRSS:")
for page in pages:
    vorlamint.compact(page)
print(status("VmHWM:") - before)
"""


def wait_for(argv, **kwargs):
    """Runs argv to its end: (wall seconds, peak resident KiB)."""
    start = time.perf_counter()
    child = subprocess.Popen(argv, stdout=subprocess.DEVNULL, **kwargs)
    _, status, usage = os.wait4(child.pid, 0)
    child.returncode = os.waitstatus_to_exitcode(status)
    elapsed = time.perf_counter() - start
    if child.returncode != 0:
        raise RuntimeError(f"{argv[0]} failed")
    return elapsed, usage.ru_maxrss


def compact_here(paths, repeat):
    start = time.perf_counter()
    for _ in range(repeat):
        for path in paths:
            with open(path, "rb") as page:
                vorlamint.compact(page.read())
    return (time.perf_counter() - start) / repeat


def perl(paths, repeat):
    return statistics.fmean(wait_for(["perl", "-0777", "-pe", PERL, *paths])[0] for _ in range(repeat))


def throughput(workloads, rounds):
    print("| workload | way | time, median | MB/s | peak memory |\n|---|---|---:|---:|---:|")
    for name, paths in workloads:
        size = sum(os.path.getsize(p) for p in paths)
        # Small pages are timed over many calls, each way as often.
        repeat = max(1, min(200, 50_000_000 // size))
        ways = {"extension, in this process": lambda: compact_here(paths, repeat),
                "Perl one-liner, a subprocess": lambda: perl(paths, max(1, repeat // 20))}
        samples = {way: [] for way in ways}
        for _ in range(rounds):
            for way, run in ways.items():
                samples[way].append(run())
        extension_peak = subprocess.run([sys.executable, "-c", COMPACT_ALL, *paths], check=True, capture_output=True)
        peaks = {"extension, in this process": int(extension_peak.stdout),
                 "Perl one-liner, a subprocess": peak_of(["perl", "-0777", "-pe", PERL, *paths])}
        for way, times in samples.items():
            median = statistics.median(times)
            extra = " beyond the input" if way.startswith("extension") else " in all"
            print(f"| {name} | {way} | {seconds(median)} | {size / median / 1e6:,.0f} | "
                  f"{peaks[way] / 1024:.1f} MiB{extra} |")
    print("\nminify-html: not packaged by Debian, so not measured.\n")


def peak_of(argv):
    return wait_for(argv)[1]


def seconds(value):
    return f"{value * 1000:.2f} ms" if value < 1 else f"{value:.2f} s"


def fresh_copy(corpus, scratch):
    shutil.rmtree(scratch, ignore_errors=True)
    shutil.copytree(corpus, scratch, symlinks=True)
    pages = []
    for folder, _, names in os.walk(scratch):
        for name in names:
            path = os.path.join(folder, name)
            if name.endswith(".html") and not os.path.islink(path):
                pages.append(path)
    os.sync()
    return sorted(pages)


def cluster_ways(corpus, scratch, cli, many, rounds):
    import distributed

    import vorlamint.dask

    started = time.perf_counter()
    cluster = distributed.LocalCluster(n_workers=2, processes=True, threads_per_worker=1, dashboard_address=None)
    client = distributed.Client(cluster)
    client.run(lambda: vorlamint.__version__)
    start_up = time.perf_counter() - started

    def timed(run):
        start = time.perf_counter()
        run()
        return time.perf_counter() - start

    def dask_files(pages):
        results = vorlamint.dask.compact_files(pages, partition_size=256).compute()
        assert results == [None] * len(pages)

    def dask_records(pages):
        records = []
        for path in pages:
            with open(path, "rb") as page:
                records.append(page.read())
        assert len(vorlamint.dask.compact_records(records, partition_size=128).compute()) == len(pages)

    def run_many(pages):
        subprocess.run([many, "-0"], input=b"".join(os.fsencode(p) + b"\0" for p in pages), check=True)

    def run_xargs(pages):
        subprocess.run(["xargs", "-0", "-n", "1", "-P", "2", cli],
                       input=b"".join(os.fsencode(p) + b"\0" for p in pages), check=True)

    ways = {"Dask, compact_files per partition of 256 pages, in place": dask_files,
            "Dask, records as bytes from this process and back": dask_records,
            "vorlamint-many -0, in place": run_many,
            "Vorlamint per page, xargs -P 2": run_xargs}
    samples = {way: [] for way in ways}
    count = 0
    for _ in range(rounds):
        for way, run in ways.items():
            pages = fresh_copy(corpus, scratch)
            count = len(pages)
            samples[way].append(timed(lambda: run(pages)))
    peaks = client.run(lambda: resource.getrusage(resource.RUSAGE_SELF).ru_maxrss)
    client.close()
    cluster.close()
    print(f"| way, {count} pages | wall, median of {rounds} | pages/s |\n|---|---:|---:|")
    for way, times in samples.items():
        median = statistics.median(times)
        print(f"| {way} | {seconds(median)} | {count / median:,.0f} |")
    print(f"\nCluster start-up (2 worker processes, vorlamint imported on each): {seconds(start_up)}; "
          "peak resident memory per worker: " + ", ".join(f"{kib / 1024:.0f} MiB" for kib in peaks.values()) + ".")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--corpus", required=True)
    parser.add_argument("--scratch", required=True)
    parser.add_argument("--cli", required=True)
    parser.add_argument("--many", required=True)
    parser.add_argument("pages", nargs="*")
    args = parser.parse_args()
    corpus = sorted(os.path.join(folder, name) for folder, _, names in os.walk(args.corpus)
                    for name in names if name.endswith(".html") and not os.path.islink(os.path.join(folder, name)))
    print(f"vorlamint {vorlamint.__version__}, kernel {vorlamint.kernel}, Python {sys.version.split()[0]}\n")
    workloads = [(f"cmake-doc, {len(corpus)} pages", corpus)]
    workloads += [(f"{os.path.getsize(p) // 1024:,} KiB page", [p]) for p in args.pages]
    throughput(workloads, args.rounds)
    cluster_ways(args.corpus, args.scratch, args.cli, args.many, args.rounds)


if __name__ == "__main__":
    main()
