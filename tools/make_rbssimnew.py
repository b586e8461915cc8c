#!/usr/bin/python3
"""Writes the isotope file rbssimnew.dat from python3-periodictable (NIST masses and
abundances).

One record of three lines per element, Z = 1 .. 92 in order:
    Z  n
    n natural abundances (fractions of one, summing to 1)
    n isotope masses (u)
Elements without a natural isotope get one: the mass number the program's element table gives
them, with that isotope's mass and abundance 1.

Usage: make_rbssimnew.py OUTPUT
Run it with Debian's /usr/bin/python3, where python3-periodictable is installed.
"""
import os
import sys

import periodictable

MAX_ISOTOPES = 10

# Elements of Z <= 92 without a naturally occurring isotope, with the nominal mass number of
# the program's element table (src/stopping/element_table.cpp).
SYNTHETIC_MASS_NUMBER = {43: 99, 61: 145, 84: 209, 85: 210, 86: 222, 87: 223, 88: 226, 89: 227}


def element_record(z):
    el = periodictable.elements[z]
    natural = [a for a in el.isotopes if el[a].abundance > 0]
    if natural:
        total = sum(el[a].abundance for a in natural)
        abundances = [el[a].abundance / total for a in natural]
        masses = [el[a].mass for a in natural]
    else:
        if z not in SYNTHETIC_MASS_NUMBER:
            raise SystemExit(f"make_rbssimnew: element {z} has no natural isotope and no nominal mass number")
        a = SYNTHETIC_MASS_NUMBER[z]
        if a not in el.isotopes:
            raise SystemExit(f"make_rbssimnew: isotope {a} of element {z} is not in periodictable")
        abundances = [1.0]
        masses = [el[a].mass]
    if len(masses) > MAX_ISOTOPES:
        raise SystemExit(f"make_rbssimnew: element {z} has {len(masses)} isotopes, more than {MAX_ISOTOPES}")
    return abundances, masses


def main():
    if len(sys.argv) != 2:
        raise SystemExit("usage: make_rbssimnew.py OUTPUT")
    out = sys.argv[1]
    lines = []
    for z in range(1, 93):
        abundances, masses = element_record(z)
        lines.append(f"{z:3d} {len(masses):2d}")
        lines.append(" ".join(f"{x:.10g}" for x in abundances))
        lines.append(" ".join(repr(float(x)) for x in masses))
    tmp = out + ".tmp"
    with open(tmp, "w", newline="\n") as f:
        f.write("\n".join(lines) + "\n")
    os.replace(tmp, out)


if __name__ == "__main__":
    main()
