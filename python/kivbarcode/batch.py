"""Batch reads over a Dask cluster: many files, a few per task, results in input order.

    from kivbarcode.batch import read_many
    records = read_many(["scans/", "mail/*.tif"], symbologies=["qrcode", "datamatrix"])

    /usr/bin/python3 -m kivbarcode.batch --workers 8 --out codes.jsonl scans/
    /usr/bin/python3 -m kivbarcode.batch --scheduler tcp://head:8786 -s qrcode /archive/2024

Each record is a dict with the fields of `kivbarcode --json` (file, page, symbology_id,
symbology, text, bytes_hex, direction, corners, and datamatrix for Data Matrix); a file that
failed gives one record {"file": ..., "error": ...} instead. A worker that dies takes none of
its files with it: the scheduler runs its tasks again elsewhere, and every file is reported
exactly once. A file that kills the worker reading it every time is reported as failed once the
scheduler gives up on it.
"""
import argparse
import glob
import json
import math
import os
import sys
import time

import kivbarcode

__all__ = ["read_many", "expand_sources", "local_cluster", "main"]

# Tasks per worker that a batch is cut into: enough to balance files whose reading times differ
# a hundredfold (a clean scan against a busy photo with every symbology on) and to lose little
# when a worker dies; at most 64 files a task, so that on large batches scheduling (about a
# millisecond a task) costs little against reading (tens to hundreds of milliseconds a file).
_TASKS_PER_WORKER = 64
_MAX_FILES_PER_TASK = 64
_GLOB_CHARACTERS = set("*?[")

# One reader per settings in each worker process, kept for the life of the process.
_worker_readers = {}


def expand_sources(sources):
    """The files of a list of paths, folders (every file below, sorted) and glob patterns
    (sorted matches), in the order given. A path that names nothing is kept: its read reports
    why."""
    if isinstance(sources, (str, os.PathLike)):
        sources = [sources]
    files = []
    for source in sources:
        source = os.fspath(source)
        if os.path.isdir(source):
            for folder, subfolders, names in os.walk(source):
                subfolders.sort()
                files.extend(os.path.join(folder, name) for name in sorted(names))
        elif _GLOB_CHARACTERS & set(source) and not os.path.exists(source):
            files.extend(path for path in sorted(glob.glob(source, recursive=True)) if not os.path.isdir(path))
        else:
            files.append(source)
    return files


def _settings_key(read_options):
    return json.dumps(read_options, sort_keys=True, default=list)


def _reader_for(key):
    reader = _worker_readers.get(key)
    if reader is None:
        reader = kivbarcode.Reader(**json.loads(key))
        _worker_readers[key] = reader
    return reader


def read_files(paths, key):
    """The task: the records of each file, one list per file. Runs in a worker process."""
    reader = _reader_for(key)
    out = []
    for path in paths:
        try:
            out.append([dict(file=path, **result.to_dict()) for result in reader.read(path)])
        except kivbarcode.Error as error:
            out.append([{"file": path, "error": str(error)}])
    return out


def _chunks(files, workers):
    size = max(1, min(_MAX_FILES_PER_TASK, math.ceil(len(files) / max(1, workers * _TASKS_PER_WORKER))))
    return [files[i:i + size] for i in range(0, len(files), size)]


def read_many(sources, client=None, files_per_task=None, progress=None, **read_options):
    """Reads every file of sources (see expand_sources) on the Dask cluster of client (default:
    the current client, else a local cluster of one worker process per core) and returns the
    records in input order. read_options are those of kivbarcode.read. progress, when given, is
    called as progress(files_done, files_total) while tasks finish."""
    from distributed import as_completed, get_client

    files = expand_sources(sources)
    kivbarcode.Reader(**read_options).close()  # bad settings fail here, not on every worker
    key = _settings_key(read_options)
    if not files:
        return []
    own_cluster = None
    if client is None:
        try:
            client = get_client()
        except ValueError:
            own_cluster = _local_client(os.cpu_count() or 1)
            client = own_cluster
    try:
        workers = max(1, len(client.scheduler_info().get("workers", {})))
        if files_per_task:
            chunks = [files[i:i + files_per_task] for i in range(0, len(files), files_per_task)]
        else:
            chunks = _chunks(files, workers)
        per_file = [None] * len(files)
        futures = {}
        first = 0
        for chunk in chunks:
            futures[client.submit(read_files, chunk, key, pure=False, retries=2)] = (first, chunk)
            first += len(chunk)
        done = 0
        failed = []
        for future in as_completed(list(futures)):
            start, chunk = futures[future]
            try:
                per_file[start:start + len(chunk)] = future.result()
            except Exception:  # KilledWorker among them
                failed.append((start, chunk))
                continue
            done += len(chunk)
            if progress is not None:
                progress(done, len(files))
        for start, chunk in failed:
            per_file[start:start + len(chunk)] = _read_alone(client, chunk, key)
            done += len(chunk)
            if progress is not None:
                progress(done, len(files))
        return [record for records in per_file for record in records]
    finally:
        if own_cluster is not None:
            cluster = own_cluster.cluster
            own_cluster.close()
            cluster.close()


def _read_alone(client, chunk, key):
    """The files of a task whose workers kept dying, each in a task of its own and one at a time,
    so that a worker death can come only from the file being read: that one file is reported as
    failed, and the others of its task are read. (Tasks that shared a dying worker with the
    culprit are given up by the scheduler too.)"""
    lists = []
    for path in chunk:
        try:
            lists.extend(client.submit(read_files, [path], key, pure=False, retries=2).result())
        except Exception as error:
            lists.append([{"file": path, "error": _task_error_text(error)}])
    return lists


def _task_error_text(error):
    if type(error).__name__ == "KilledWorker":
        return "the worker process reading this file died every time it was tried"
    return "%s: %s" % (type(error).__name__, error)


def local_cluster(workers):
    """A cluster of worker processes on this machine, one thread each (the library reads on the
    calling thread), listening on the loopback address only and without a dashboard."""
    from distributed import LocalCluster

    return LocalCluster(n_workers=workers, threads_per_worker=1, processes=True, host="127.0.0.1",
                        dashboard_address=None, scheduler_kwargs={"dashboard": False})


def _local_client(workers):
    from distributed import Client

    return Client(local_cluster(workers))


# --- command line --------------------------------------------------------------------------------

def _parse_arguments(argv):
    parser = argparse.ArgumentParser(
        prog="python3 -m kivbarcode.batch",
        description="Reads the barcodes of many files on a Dask cluster and writes JSON Lines with the fields of "
                    "kivbarcode --json, in input order; a file that failed gives {\"file\", \"error\"}.")
    where = parser.add_mutually_exclusive_group()
    where.add_argument("--scheduler", metavar="ADDRESS", help="a running Dask scheduler, e.g. tcp://head:8786")
    where.add_argument("--workers", type=int, metavar="N", help="worker processes of a local cluster "
                       "(default: one per core)")
    parser.add_argument("--out", metavar="FILE.jsonl", help="write the records here (default: standard output)")
    parser.add_argument("--files-per-task", type=int, metavar="N", help="files per task (default: chosen from "
                        "the files and workers)")
    parser.add_argument("-s", "--symbologies", default="all", help="comma-separated names, or all")
    parser.add_argument("-d", "--directions", default="all", help="comma-separated: right, left, up, down, or all")
    parser.add_argument("-i", "--interval", type=int, default=3)
    parser.add_argument("-t", "--threshold", type=int, default=0)
    parser.add_argument("-n", "--count", type=int, default=100, help="barcodes to read per page")
    parser.add_argument("-p", "--page", type=int, default=0)
    parser.add_argument("-r", "--rect", metavar="L,T,R,B")
    parser.add_argument("-e", "--error-check", action="store_true")
    parser.add_argument("-o", "--option", action="append", default=[], metavar="NAME=VALUE")
    parser.add_argument("-q", "--quiet", action="store_true", help="no progress bar")
    parser.add_argument("paths", nargs="+", metavar="PATH", help="files, folders or glob patterns")
    arguments = parser.parse_args(argv)
    if arguments.workers is not None and not 1 <= arguments.workers <= 1024:
        parser.error("--workers must be from 1 to 1024")
    if arguments.files_per_task is not None and not 1 <= arguments.files_per_task <= 10000:
        parser.error("--files-per-task must be from 1 to 10000")
    options = {"symbologies": arguments.symbologies.split(","), "directions": arguments.directions.split(","),
               "interval": arguments.interval, "threshold": arguments.threshold, "barcodes": arguments.count,
               "page": arguments.page, "error_check": arguments.error_check}
    try:
        if arguments.rect:
            options["rect"] = [int(v) for v in arguments.rect.split(",")]
            if len(options["rect"]) != 4:
                raise ValueError("--rect needs L,T,R,B")
        for option in arguments.option:
            name, _, value = option.partition("=")
            options[name] = int(value)
        kivbarcode.Reader(**options).close()
    except ValueError as error:
        parser.error(str(error))
    return arguments, options


class _ProgressBar:
    def __init__(self, stream):
        self.stream = stream
        self.started = time.monotonic()

    def __call__(self, done, total):
        width = 30
        filled = width * done // max(1, total)
        rate = done / max(1e-9, time.monotonic() - self.started)
        self.stream.write("\r\033[K[%s%s] %d/%d files, %.1f files/s" % ("#" * filled, "." * (width - filled), done,
                                                                      total, rate))
        self.stream.flush()

    def clear(self):
        self.stream.write("\r\033[K")
        self.stream.flush()


def main(argv=None):
    arguments, options = _parse_arguments(sys.argv[1:] if argv is None else argv)
    from distributed import Client

    started = time.monotonic()
    files = expand_sources(arguments.paths)
    if arguments.scheduler:
        client = Client(arguments.scheduler)
    else:
        client = _local_client(arguments.workers or os.cpu_count() or 1)
    bar = _ProgressBar(sys.stderr) if sys.stderr.isatty() and not arguments.quiet else None
    try:
        records = read_many(files, client=client, files_per_task=arguments.files_per_task, progress=bar, **options)
    finally:
        cluster = getattr(client, "cluster", None)
        client.close()
        if cluster is not None and not arguments.scheduler:
            cluster.close()
        if bar is not None:
            bar.clear()
    out = open(arguments.out, "w", encoding="utf-8") if arguments.out else sys.stdout
    try:
        for record in records:
            out.write(json.dumps(record, ensure_ascii=False, separators=(",", ":")) + "\n")
    finally:
        if arguments.out:
            out.close()
    seconds = time.monotonic() - started
    failures = sum(1 for record in records if "error" in record)
    barcodes = len(records) - failures
    sys.stderr.write("files %d, barcodes %d, failures %d, %.1f seconds, %.1f files/s\n"
                     % (len(files), barcodes, failures, seconds, len(files) / max(seconds, 1e-9)))
    return 2 if failures else 0 if barcodes else 1


if __name__ == "__main__":
    # Run as the module's own import, so that the tasks refer to kivbarcode.batch on the workers
    # (and their readers stay cached there) rather than to a copy of this script.
    from kivbarcode.batch import main as batch_main

    sys.exit(batch_main())
