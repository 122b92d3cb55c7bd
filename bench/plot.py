#!/usr/bin/env python3
"""Bar charts of a kivbench CSV summary: read rate and median time per set, one bar per tool.

Usage: bench/plot.py SUMMARY.csv OUTPUT.png [MODE]   (MODE: hinted or all, default hinted)
"""
import csv
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402


def main():
    summary, output = sys.argv[1], sys.argv[2]
    mode = sys.argv[3] if len(sys.argv) > 3 else "hinted"
    rows = [r for r in csv.DictReader(open(summary)) if r["mode"] == mode]
    sets = sorted({r["set"] for r in rows}, key=lambda s: (s != "all", s))
    tools = list(dict.fromkeys(r["tool"] for r in rows))
    by = {(r["set"], r["tool"]): r for r in rows}
    fig, (rate, speed) = plt.subplots(2, 1, figsize=(max(8, len(sets) * 0.9), 9))
    width = 0.8 / len(tools)
    for i, tool in enumerate(tools):
        xs = [k + i * width for k in range(len(sets))]
        # A tool that skipped a set (libdmtx outside Data Matrix) has no row for it.
        none = {"rows_found": 0, "rows": 0, "median_ms": 0}
        read = [100.0 * int(by.get((s, tool), none)["rows_found"]) / max(1, int(by.get((s, tool), none)["rows"]))
                for s in sets]
        median = [float(by.get((s, tool), none)["median_ms"]) for s in sets]
        rate.bar(xs, read, width, label=tool)
        speed.bar(xs, median, width, label=tool)
    for axis, label in ((rate, "barcodes read (%)"), (speed, "median recognition time (ms)")):
        axis.set_xticks([k + 0.4 - width / 2 for k in range(len(sets))])
        axis.set_xticklabels([s.replace("real/", "") for s in sets], rotation=45, ha="right")
        axis.set_ylabel(label)
        axis.legend()
    rate.set_title(f"Corpus read rate and speed ({mode} symbologies)")
    fig.tight_layout()
    fig.savefig(output, dpi=100)


if __name__ == "__main__":
    main()
