import json
import os
import signal
import subprocess
import sys

import pytest
from PIL import Image

distributed = pytest.importorskip("distributed")

from kivbarcode.batch import local_cluster, read_many  # noqa: E402


@pytest.fixture(scope="module")
def client():
    import dask
    # A task is given up after its second worker death (Dask's default is the fourth), which
    # keeps the test of a file that kills every worker short.
    with dask.config.set({"distributed.scheduler.allowed-failures": 1}):
        cluster = local_cluster(2)
    with distributed.Client(cluster) as dask_client:
        yield dask_client
    cluster.close()


@pytest.fixture(scope="module")
def archive(tmp_path_factory):
    """60 files: single symbols as PNG, multi-page TIFFs, PDFs, a file without a barcode and a
    damaged one."""
    folder = tmp_path_factory.mktemp("archive")

    def symbol(barcode, data):
        path = folder / "symbol.png"
        subprocess.run(["zint", "-b", barcode, "-d", data, "--scale", "2", "--quietzones", "-o", str(path)],
                       check=True, stdout=subprocess.DEVNULL)
        return Image.open(path).convert("L")

    files = []
    for n in range(50):
        path = folder / ("png-%02d.png" % n)
        symbol(("QRCODE", "CODE128", "CODE39")[n % 3], "FILE %02d" % n).save(path)
        files.append(path)
    for n in range(4):
        pages = [symbol("QRCODE", "TIFF %d PAGE %d" % (n, p)) for p in range(3)]
        path = folder / ("scan-%d.tif" % n)
        pages[0].save(path, save_all=True, append_images=pages[1:])
        files.append(path)
    for n in range(4):
        pages = [symbol("CODE128", "PDF %d PAGE %d" % (n, p)) for p in range(2)]
        path = folder / ("doc-%d.pdf" % n)
        pages[0].save(path, save_all=True, append_images=pages[1:], resolution=200)
        files.append(path)
    Image.new("L", (60, 40), 255).save(folder / "blank.png")
    files.append(folder / "blank.png")
    damaged = folder / "damaged.png"
    damaged.write_bytes(files[0].read_bytes()[:200])
    files.insert(30, damaged)
    (folder / "symbol.png").unlink()
    assert len(files) == 60
    return [str(path) for path in files]


def sequential_cli(files):
    """kivbarcode --json over the files, one after the other: its records, and its error texts
    by file."""
    program = os.environ.get("KIVBARCODE_CLI")
    if not program:
        pytest.skip("KIVBARCODE_CLI is not set")
    done = subprocess.run([program, "--json", "-q", *files], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    records = [json.loads(line) for line in done.stdout.splitlines()]
    errors = {}
    for line in done.stderr.decode().splitlines():
        name, _, text = line[len("kivbarcode: "):].rpartition(": ")
        errors[name] = text
    return records, errors


def check_against_cli(records, files):
    expected, errors = sequential_cli(files)
    assert [r for r in records if "error" not in r] == expected
    assert {r["file"]: r["error"] for r in records if "error" in r} == errors
    # Each file once, in input order.
    order = [r["file"] for r in records]
    assert order == sorted(order, key=files.index)


def test_batch_equals_a_sequential_command_line_read(client, archive):
    records = read_many(archive, client=client)
    check_against_cli(records, archive)
    assert len([r for r in records if "error" in r]) == 1
    assert sum(1 for r in records if r["file"].endswith(".tif")) == 12


def test_a_worker_killed_mid_run_loses_nothing(client, archive):
    pids = list(client.run(os.getpid).values())
    killed = []

    def kill_one_worker(done, total):
        if not killed:
            assert done < total
            os.kill(pids[0], signal.SIGKILL)
            killed.append(done)

    records = read_many(archive, client=client, files_per_task=4, progress=kill_one_worker)
    assert killed
    check_against_cli(records, archive)


def test_command_line_writes_json_lines_and_a_summary(archive, tmp_path):
    out = tmp_path / "codes.jsonl"
    files = archive[28:34]
    done = subprocess.run([sys.executable, "-m", "kivbarcode.batch", "--workers", "1", "--out", str(out), *files],
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, cwd=str(tmp_path))
    assert done.returncode == 2, done.stderr  # the damaged file is among them
    records = [json.loads(line) for line in out.read_text().splitlines()]
    check_against_cli(records, files)
    assert b"files 6, barcodes 5, failures 1," in done.stderr.splitlines()[-1]


def read_files_dying_on_crash(paths, key):
    """The batch task, but the worker process dies whenever it reaches a file named crash.*."""
    from kivbarcode import batch
    if any(os.path.basename(path).startswith("crash.") for path in paths):
        os._exit(70)
    return batch.read_files(paths, key)


def test_a_file_that_kills_every_worker_is_reported_once(client, archive, tmp_path, monkeypatch):
    from kivbarcode import batch
    crash = tmp_path / "crash.png"
    crash.write_bytes(open(archive[0], "rb").read())
    files = archive[:6] + [str(crash)] + archive[6:12]
    monkeypatch.setattr(batch, "read_files", read_files_dying_on_crash)
    records = read_many(files, client=client, files_per_task=4)
    failed = [r for r in records if "error" in r]
    assert [r["file"] for r in failed] == [str(crash)]
    assert "died" in failed[0]["error"]
    check_against_cli([r for r in records if "error" not in r], archive[:12])
