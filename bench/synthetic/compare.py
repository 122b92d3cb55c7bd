#!/usr/bin/python3
"""Folds a shared-bench run over the synthetic corpus (results.tsv) into the tables that matter when
reading beside the peers: per symbology and per degradation, the share of images each tool read
whole; then every image where this library reported a wrong result and every image a peer read
whole that this library did not.

Usage: /usr/bin/python3 bench/synthetic/compare.py RESULTS.tsv [--mode hint|all] [--tools kiv,zxing,zbar]
       [--lists]

Ids are `<symbology>/<degradation>-m<module>-<text>` with `@rDEG` for rotated copies (the stress
sets' ids are alike); the symbology is the set's part before the degradation.
"""
import csv
import sys
from collections import defaultdict


def option(name, default):
    return sys.argv[sys.argv.index(name) + 1] if name in sys.argv else default


def key_of(row):
    base = row['id'].split('@')[0]
    folder, name = base.split('/', 1)
    degradation = name.split('-m')[0] if '-m' in name else name.split('-')[0]
    return folder, degradation


def table(title, counts, tools):
    print('\n### %s\n' % title)
    print('| %s | images | %s |' % (title.split()[-1], ' | '.join(tools)))
    print('|---|---:|%s|' % '|'.join('---:' for _ in tools))
    for group in sorted(counts):
        per_tool = counts[group]
        images = max(c[1] for c in per_tool.values())
        cells = []
        for tool in tools:
            whole, seen, false = per_tool.get(tool, (0, 0, 0))
            cell = '%.0f%%' % (100.0 * whole / seen) if seen else '-'
            if false:
                cell += ' (%d false)' % false
            cells.append(cell)
        print('| %s | %d | %s |' % (group, images, ' | '.join(cells)))


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    mode = option('--mode', 'hint')
    tools = option('--tools', 'kiv,zxing,zbar').split(',')
    rows = defaultdict(dict)  # id -> tool -> row
    for row in csv.DictReader(open(sys.argv[1]), delimiter='\t'):
        tool, row_mode = row['tool'].split('/')
        if row_mode == mode and tool in tools:
            rows[row['id']][tool] = row

    by_symbology = defaultdict(lambda: defaultdict(lambda: [0, 0, 0]))
    by_degradation = defaultdict(lambda: defaultdict(lambda: [0, 0, 0]))
    wrong, missed = [], []
    for image, per_tool in sorted(rows.items()):
        for tool, row in per_tool.items():
            if row['found_hex_list'].startswith('!skip'):
                continue
            symbology, degradation = key_of(row)
            whole = int(row['correct_count']) >= int(row['expected_count'])
            false = int(row['false_count'])
            for counts in (by_symbology[symbology][tool], by_degradation[degradation][tool]):
                counts[0] += whole
                counts[1] += 1
                counts[2] += false
        ours = per_tool.get(tools[0])
        if ours is None:
            continue
        if int(ours['false_count']) > 0:
            wrong.append((image, ours['found_hex_list']))
        if int(ours['correct_count']) < int(ours['expected_count']):
            readers = [t for t in tools[1:] if t in per_tool and not per_tool[t]['found_hex_list'].startswith('!skip')
                       and int(per_tool[t]['correct_count']) >= int(per_tool[t]['expected_count'])]
            if readers:
                missed.append((image, ','.join(readers)))

    print('## %s mode: %s' % (mode, ', '.join(tools)))
    table('by symbology', {k: {t: tuple(v) for t, v in d.items()} for k, d in by_symbology.items()}, tools)
    table('by degradation', {k: {t: tuple(v) for t, v in d.items()} for k, d in by_degradation.items()}, tools)
    print('\n%d images with a wrong result of %s, %d images a peer read whole and %s did not' % (
        len(wrong), tools[0], len(missed), tools[0]))
    if '--lists' in sys.argv:
        for image, found in wrong:
            print('wrong\t%s\t%s' % (image, found))
        for image, readers in missed:
            print('missed\t%s\t%s' % (image, readers))


if __name__ == '__main__':
    main()
