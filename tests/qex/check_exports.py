#!/usr/bin/env python3
"""Checks that a shared library defines exactly the dynamic symbols of a version script.

Usage: check_exports.py LIBRARY VERSION_SCRIPT
"""
import re
import subprocess
import sys


def main():
    library, script = sys.argv[1], sys.argv[2]
    text = open(script, encoding="utf-8").read()
    block = text.split("global:", 1)[1].split("local:", 1)[0]
    wanted = set(re.findall(r"([A-Za-z_][A-Za-z0-9_]*)\s*;", block))
    out = subprocess.run(["nm", "-D", "--defined-only", library], check=True, capture_output=True, text=True).stdout
    defined = set()
    for line in out.splitlines():
        parts = line.split()
        if len(parts) >= 3:
            defined.add(parts[2].split("@")[0])
    extra = sorted(defined - wanted)
    missing = sorted(wanted - defined)
    if extra or missing:
        print("exported but not listed:", extra)
        print("listed but not exported:", missing)
        return 1
    print(f"{len(defined)} names exported, all listed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
