"""Fixtures made by real encoders: zint symbols, and pages joined by PIL."""
import os
import subprocess

import pytest


@pytest.fixture
def zint(tmp_path):
    """zint(name, barcode, data) -> path of a PNG symbol written by zint."""

    def make(name, barcode, data, *extra):
        path = tmp_path / name
        subprocess.run(["zint", "-b", barcode, "-d", data, "--scale", "2", "--quietzones", "-o", str(path), *extra],
                       check=True, stdout=subprocess.DEVNULL)
        return str(path)

    return make


@pytest.fixture
def cli():
    """Runs the command-line reader of the same build; returns (status, stdout bytes)."""
    program = os.environ.get("KIVBARCODE_CLI")
    if not program:
        pytest.skip("KIVBARCODE_CLI is not set")

    def run(*arguments):
        done = subprocess.run([program, *arguments], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        return done.returncode, done.stdout

    return run
