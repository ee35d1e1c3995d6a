#!/usr/bin/env python3
"""Fails when a C++ source of the tree differs from the root .clang-format style.

Lists each file that differs and the first lines clang-format would change.
Usage: check_format.py --root DIR [--clang-format PROGRAM]

Other clang-format versions lay out some lines otherwise: where PROGRAM
(clang-format-14) is not installed but the plain clang-format is of another
version, the check is skipped (exit status 77); the plain one of the same
version stands in for it.
"""
import argparse
import concurrent.futures
import difflib
import os
import re
import shutil
import subprocess
import sys

SKIPPED = 77

FOLDERS = ("platform", "engine", "dsp", "core", "params", "catalogue", "app", "presets", "ui", "remote",
           "hosts", "tests", "bench", "fuzz", "tools")
SUFFIXES = (".cpp", ".h")


def sources(root):
    for folder in FOLDERS:
        top = os.path.join(root, folder)
        for dirpath, dirnames, filenames in os.walk(top):
            dirnames[:] = sorted(d for d in dirnames if d != "data")
            for name in sorted(filenames):
                if name.endswith(SUFFIXES):
                    yield os.path.join(dirpath, name)


def major_version(program):
    out = subprocess.run([program, "--version"], capture_output=True, text=True).stdout
    found = re.search(r"version (\d+)\.", out)
    return found.group(1) if found else None


# The program to run, or None with the reason the check cannot run here.
def choose_program(wanted):
    if shutil.which(wanted):
        return wanted, None
    suffix = re.search(r"-(\d+)$", wanted)
    plain = shutil.which("clang-format")
    if not suffix or not plain:
        return None, None
    have = major_version(plain)
    if have == suffix.group(1):
        return plain, None
    return None, f"{wanted} is not installed and clang-format is version {have or 'unknown'}"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--clang-format", default="clang-format-14")
    args = parser.parse_args()
    root = os.path.abspath(args.root)
    program, skip_reason = choose_program(args.clang_format)
    if skip_reason:
        print(f"format check skipped: {skip_reason}, which lays out some lines otherwise", file=sys.stderr)
        return SKIPPED
    program = program or args.clang_format
    def check(path):
        with open(path, encoding="utf-8") as f:
            text = f.read()
        formatted = subprocess.run([program, "--style=file", "--assume-filename=" + path],
                                   input=text, capture_output=True, text=True, check=True, cwd=root).stdout
        return path, text, formatted

    differing = []
    try:
        with concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count() or 4) as pool:
            results = list(pool.map(check, sources(root)))
    except FileNotFoundError:
        print(f"{args.clang_format} not found: ./do deps installs it", file=sys.stderr)
        return 2
    for path, text, formatted in results:
        if formatted != text:
            rel = os.path.relpath(path, root)
            differing.append(rel)
            diff = difflib.unified_diff(text.splitlines(), formatted.splitlines(), rel, rel + " (formatted)",
                                        lineterm="", n=0)
            print("\n".join(list(diff)[:12]))
    if differing:
        print(f"{len(differing)} file(s) differ from .clang-format; run: "
              f"{args.clang_format} -i " + " ".join(differing[:5]) + (" ..." if len(differing) > 5 else ""),
              file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
