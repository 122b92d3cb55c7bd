#!/usr/bin/env python3
"""Folds kivbench's per-set CSV of the synthetic corpus (sets synth/<symbology>-<degradation>)
into two Markdown tables per mode: by symbology and by degradation, each tool's share of expected
barcodes read and its false results.

Usage: python3 bench/synthetic/summarise.py SUMMARY.csv [--exclude SYMBOLOGY,...]
--exclude leaves sets out of both tables, e.g. symbologies one tool does not read yet.
"""
import collections
import csv
import sys


def main():
    arguments = sys.argv[1:]
    excluded = set()
    if len(arguments) == 3 and arguments[1] == '--exclude':
        excluded = set(arguments[2].split(','))
        arguments = arguments[:1]
    if len(arguments) != 1:
        sys.exit(__doc__.strip())
    tables = collections.defaultdict(lambda: collections.defaultdict(lambda: collections.defaultdict(lambda: [0, 0, 0])))
    tools = []
    with open(arguments[0], newline='') as f:
        for row in csv.DictReader(f):
            if not row['set'].startswith('synth/'):
                continue  # the overall row
            if row['tool'] not in tools:
                tools.append(row['tool'])
            symbology, degradation = row['set'][len('synth/'):].split('-', 1)
            if symbology in excluded:
                continue
            if symbology == 'none':
                degradation = 'none'
            for kind, key in (('symbology', symbology), ('degradation', degradation)):
                tally = tables[(row['mode'], kind)][key][row['tool']]
                tally[0] += int(row['rows'])
                tally[1] += int(row['rows_found'])
                tally[2] += int(row['false_results'])
    for (mode, kind), table in sorted(tables.items()):
        print('\n### By %s (%s)\n' % (kind, mode))
        print('| %s | barcodes | %s |' % (kind, ' | '.join('%s read | false' % tool for tool in tools)))
        print('|---|---|%s' % ('---|---|' * len(tools)))
        for key in sorted(table):
            cells = []
            rows = max(t[0] for t in table[key].values())
            for tool in tools:
                expected, found, false = table[key].get(tool, [0, 0, 0])
                cells.append('%s | %d' % ('%.0f%%' % (100.0 * found / expected) if expected else '-', false))
            print('| %s | %d | %s |' % (key, rows, ' | '.join(cells)))


if __name__ == '__main__':
    main()
