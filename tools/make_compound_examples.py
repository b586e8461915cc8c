#!/usr/bin/python3
"""Writes the example compound table compound.dat (data/ of the repository).

Each entry: the compound's name in double quotes, the number of element lines, one line per
element (symbol in double quotes, atoms per formula unit), and a closing line with the atomic
density in 1e22 atoms/cm3, which ends the molecule text the entry expands to. Mass densities
are those of xraylib's NIST compound list, atomic weights xraylib's.

Usage: make_compound_examples.py OUTPUT   (Debian's /usr/bin/python3 with python3-xraylib)
"""
import sys

import xraylib

AVOGADRO = 6.02214076e23

# name, NIST compound, formula as (symbol, atoms per formula unit)
COMPOUNDS = [
    ("kapton", "Kapton Polyimide Film", [("C", 22), ("H", 10), ("N", 2), ("O", 5)]),
    ("mylar", "Polyethylene Terephthalate (Mylar)", [("C", 10), ("H", 8), ("O", 4)]),
    ("polyethylene", "Polyethylene", [("C", 2), ("H", 4)]),
    ("water", "Water, Liquid", [("H", 2), ("O", 1)]),
    ("sio2", "Silicon Dioxide", [("Si", 1), ("O", 2)]),
    ("al2o3", "Aluminum Oxide", [("Al", 2), ("O", 3)]),
]


def atomic_density(nist_name, formula):
    density = xraylib.GetCompoundDataNISTByName(nist_name)["density"]  # g/cm3
    molar_mass = sum(n * xraylib.AtomicWeight(xraylib.SymbolToAtomicNumber(s)) for s, n in formula)
    atoms = sum(n for _, n in formula)
    return density / molar_mass * AVOGADRO * atoms / 1e22


def main():
    if len(sys.argv) != 2:
        raise SystemExit("usage: make_compound_examples.py OUTPUT")
    lines = []
    for name, nist_name, formula in COMPOUNDS:
        lines.append(f'"{name}"')
        lines.append(str(len(formula)))
        lines.extend(f'"{s}" {n}' for s, n in formula)
        lines.append(f"{atomic_density(nist_name, formula):.4f}")
    with open(sys.argv[1], "w", newline="\n") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
