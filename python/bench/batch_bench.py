"""Files per second of kivbarcode.batch.read_many with 1, 2, 4 and 8 local worker processes.

usage: /usr/bin/python3 batch_bench.py [--files N] [--workers 1,2,4,8] [MANIFEST.tsv | FOLDER]
Run with the package installed (pip install python/), or with PYTHONPATH=python and
KIVBARCODE_LIBRARY_DIR=build. Default input: the corpus beside the repository
(../shared/corpus/manifest.tsv). Each worker
count gets its own local cluster, one warm-up pass (libraries and readers loaded), then a timed
pass; scaling efficiency is files/s divided by (workers x files/s of one worker). Not a test."""
import argparse
import os
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))

from distributed import Client  # noqa: E402

from kivbarcode.batch import expand_sources, local_cluster, read_many  # noqa: E402


def corpus_files(source):
    if os.path.isdir(source):
        return expand_sources([source])
    folder = os.path.dirname(os.path.abspath(source))
    files = []
    with open(source, encoding="utf-8") as manifest:
        for line in manifest:
            fields = line.rstrip("\n").split("\t")
            if not fields or fields[0].startswith("#") or len(fields) < 2:
                continue
            for field in fields:
                path = os.path.join(folder, field)
                if os.path.isfile(path) and path not in files:
                    files.append(path)
                    break
    return files


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("source", nargs="?", default=os.path.join(HERE, "..", "..", "..", "shared", "corpus",
                                                                   "manifest.tsv"))
    parser.add_argument("--files", type=int, default=400)
    parser.add_argument("--workers", default="1,2,4,8")
    arguments = parser.parse_args()
    files = corpus_files(arguments.source)[:arguments.files]
    if not files:
        sys.exit("no files found in %s" % arguments.source)
    print("%d files, %d cores" % (len(files), os.cpu_count() or 1))
    print("| workers | seconds | files/s | efficiency |")
    print("|---:|---:|---:|---:|")
    single = None
    for workers in [int(w) for w in arguments.workers.split(",")]:
        with local_cluster(workers) as cluster, Client(cluster) as client:
            read_many(files[:workers * 8], client=client)  # warm-up: every worker loads the library
            started = time.monotonic()
            records = read_many(files, client=client)
            seconds = time.monotonic() - started
        rate = len(files) / seconds
        single = single or rate / workers
        print("| %d | %.2f | %.1f | %.2f |" % (workers, seconds, rate, rate / (workers * single)))
        sys.stdout.flush()
        assert len({r["file"] for r in records}) <= len(files)


if __name__ == "__main__":
    main()
