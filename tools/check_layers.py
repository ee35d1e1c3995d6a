#!/usr/bin/env python3
"""Checks every quoted #include of the library folders against the layer table.

    check_layers.py [--root DIR] [--table FILE]   check the tree (exit 1 on a broken rule)
    check_layers.py --self-test                   check the checker on a small tree of its own

The table (layers.txt beside this script) names each layer and the layers it
may include; its comments say how files and includes are matched to layers.
Each broken rule is printed as "file:line: message" with the rule it breaks.
"""

import argparse
import os
import re
import sys
import tempfile

SOURCE_ENDINGS = (".h", ".hpp", ".cpp", ".cc", ".inc")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


def read_table(path):
    """Returns {layer: [allowed layers]} in table order."""
    table = {}
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            words = line.split("#", 1)[0].split()
            if not words:
                continue
            layer = words[0].strip("/")
            if layer in table:
                raise SystemExit(f"{path}:{number}: layer {layer} listed twice")
            table[layer] = [w.strip("/") for w in words[1:]]
    if not table:
        raise SystemExit(f"{path}: no layers")
    return table


def within(path, folder):
    return path == folder or path.startswith(folder + "/")


def layer_of(path, table):
    """The longest layer holding `path`, or None."""
    best = None
    for layer in table:
        if within(path, layer) and (best is None or len(layer) > len(best)):
            best = layer
    return best


def library_files(root, table):
    """Source and header files below the table's top folders, as root-relative paths."""
    tops = sorted({layer.split("/")[0] for layer in table})
    files = []
    for top in tops:
        base = os.path.join(root, top)
        if not os.path.isdir(base):
            raise SystemExit(f"{top}/: a layer folder of the table is missing")
        for folder, dirs, names in os.walk(base):
            dirs.sort()
            for name in sorted(names):
                if name.endswith(SOURCE_ENDINGS):
                    files.append(os.path.relpath(os.path.join(folder, name), root).replace(os.sep, "/"))
    return files


def check(root, table, table_name):
    """Returns the list of "file:line: message" for every broken rule."""
    problems = []
    files = library_files(root, table)
    if not files:
        problems.append(f"{root}: no library sources found")
    for rel in files:
        source_layer = layer_of(rel, table)
        allowed = table[source_layer]
        with open(os.path.join(root, rel), encoding="utf-8", errors="replace") as f:
            for number, line in enumerate(f, 1):
                m = INCLUDE.match(line)
                if not m:
                    continue
                target = m.group(1)
                where = f"{rel}:{number}: #include \"{target}\""
                if not os.path.isfile(os.path.join(root, target)):
                    problems.append(f"{where}: not a file from the repository root "
                                    "(quoted includes are written from the root)")
                    continue
                target_layer = layer_of(target, table)
                if target_layer is None:
                    problems.append(f"{where}: outside the library layers (rule: {source_layer} may "
                                    f"include {', '.join([source_layer] + allowed)}; {table_name})")
                    continue
                if target_layer == source_layer or any(within(target_layer, a) for a in allowed):
                    continue
                problems.append(f"{where}: layer {source_layer} may not include layer {target_layer} "
                                f"(rule: {source_layer} may include {', '.join([source_layer] + allowed)}; "
                                f"{table_name})")
    return problems


def self_test():
    """The checker on a small tree: allowed includes pass, each kind of fault is reported."""
    table_text = """
        low
        low/part        low
        mid             low
        top             mid low
        top/bound       top mid low
    """
    files = {
        "low/a.h": '#pragma once\n',
        "low/part/b.h": '#include "low/a.h"\n',              # named layer
        "low/c.cpp": '#include "low/a.h"\n#include <vector>\n',  # own layer, angle brackets
        "mid/m.h": '#include "low/part/b.h"\n',              # sub-layer of a named layer
        "mid/sub/n.h": '#include "mid/m.h"\n',               # sub-folders of one layer
        "top/t.h": '#include "mid/sub/n.h"\n',
        "top/bound/u.h": '#include "top/t.h"\n#include "mid/m.h"\n',
        # faults
        "low/up.h": '#pragma once\n#include "mid/m.h"\n',    # upward
        "top/down.h": '#include "top/bound/u.h"\n',          # own sub-layer not named
        "mid/rel.h": '#include "m.h"\n',                     # relative to the folder
        "mid/out.h": '#include "tests/x.h"\n',               # outside the layers
        "tests/x.h": '#pragma once\n',
    }
    expected = [
        'low/up.h:2: #include "mid/m.h": layer low may not include layer mid',
        'mid/out.h:1: #include "tests/x.h": outside the library layers',
        'mid/rel.h:1: #include "m.h": not a file from the repository root',
        'top/down.h:1: #include "top/bound/u.h": layer top may not include layer top/bound',
    ]
    with tempfile.TemporaryDirectory() as root:
        table_path = os.path.join(root, "layers.txt")
        with open(table_path, "w", encoding="utf-8") as f:
            f.write(table_text)
        for rel, text in files.items():
            os.makedirs(os.path.dirname(os.path.join(root, rel)), exist_ok=True)
            with open(os.path.join(root, rel), "w", encoding="utf-8") as f:
                f.write(text)
        problems = check(root, read_table(table_path), "layers.txt")
    failures = []
    if len(problems) != len(expected):
        failures.append(f"{len(problems)} problems reported, {len(expected)} expected")
    for want in expected:
        if not any(p.startswith(want) for p in problems):
            failures.append(f"not reported: {want}")
    for p in problems:
        print(p)
    for f in failures:
        print(f"self-test: {f}", file=sys.stderr)
    return 1 if failures else 0


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--root", default=os.path.dirname(here), help="repository root")
    parser.add_argument("--table", default=os.path.join(here, "layers.txt"), help="layer table")
    parser.add_argument("--self-test", action="store_true", help="check the checker")
    args = parser.parse_args()
    if args.self_test:
        return self_test()
    table_name = os.path.relpath(args.table, args.root).replace(os.sep, "/")
    problems = check(args.root, read_table(args.table), table_name)
    for p in problems:
        print(p)
    if problems:
        print(f"{len(problems)} includes break the layer table", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
