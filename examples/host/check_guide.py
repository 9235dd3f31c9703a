#!/usr/bin/env python3
"""Checks that the host guide's code samples are the files of examples/host.

    check_guide.py GUIDE SAMPLES_DIR

Every fenced code block in C of the guide must follow a line "<!-- sample: NAME -->" naming a
file of SAMPLES_DIR, and its lines must be consecutive lines of that file (an excerpt or the
whole file). Every sample file must be shown at least once. Prints each block that differs.
"""
import os
import re
import sys


def main(guide, samples):
    with open(guide, encoding="utf-8") as f:
        lines = f.read().split("\n")
    failures = 0
    shown = set()
    sample = None
    i = 0
    while i < len(lines):
        m = re.match(r"<!-- sample: (\S+) -->$", lines[i].strip())
        if m:
            sample = m.group(1)
        elif lines[i].startswith("```c"):
            start = i + 1
            i = start
            while i < len(lines) and not lines[i].startswith("```"):
                i += 1
            block = lines[start:i]
            where = f"{guide}:{start}"
            if sample is None:
                print(f"{where}: a code block that names no sample file", file=sys.stderr)
                failures += 1
            else:
                path = os.path.join(samples, sample)
                if not os.path.isfile(path):
                    print(f"{where}: no sample file {path}", file=sys.stderr)
                    failures += 1
                else:
                    with open(path, encoding="utf-8") as f:
                        text = f.read().split("\n")
                    n = len(block)
                    if not any(text[k:k + n] == block for k in range(len(text) - n + 1)):
                        print(f"{where}: the block is not a part of {sample} as it is now", file=sys.stderr)
                        failures += 1
                    shown.add(sample)
            sample = None
        elif lines[i].strip():
            sample = None  # the marker must stand right above its block
        i += 1
    for name in sorted(os.listdir(samples)):
        if name.endswith(".c") and name not in shown:
            print(f"{guide}: sample {name} is not shown in the guide", file=sys.stderr)
            failures += 1
    if failures:
        return 1
    print(f"every code block of the guide is a part of its sample ({len(shown)} samples)")
    return 0


if __name__ == "__main__":
    if len(sys.argv) != 3:
        print(__doc__.strip(), file=sys.stderr)
        sys.exit(2)
    sys.exit(main(sys.argv[1], sys.argv[2]))
