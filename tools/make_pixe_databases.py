#!/usr/bin/python3
"""Writes the three X-ray databases of the PIXE calculation from xraylib (Debian's
python3-xraylib), and a model detector-efficiency file.

    xenerdb.dat    line energies (keV) of the 15 lines of each element
    FCKCoefDB.fck  fluorescence yields, Coster-Kronig coefficients, relative line intensities
    xabsdb.abs     total attenuation (cm2/mg) on the 34-energy grid and at the 9 edges
    si_be_model.eff  efficiency of a 3 mm Si crystal behind a 25 um Be window (version-3 file)

All three databases hold Z = 1 .. 92, one row per element: "Z symbol numbers...", after a
header, the word MAXZ with the largest Z, and the word DATA. A value that xraylib does not
have is written as 0.

The 15 lines, in file order, and the transitions each one sums (energies are the radiative-
rate weighted means of the slot's transitions; relative intensities the sums of their rates):
    K:  Ka = K-L,  Kb1 = K-M,  Kb2 = K-N/O/P
    L3: La = L3-M4,M5,  Lb2 = L3-N/O/P,  Ll = L3-M1,M2,M3
    L2: Lb1 = L2-M2..M5,  Lg1 = L2-N/O/P,  Le = L2-M1
    L1: Lb3 = L1-M1,M3,M4,M5,  Lb4 = L1-M2,  Lg3 = L1-N/O/P
    M:  Ma = M5-N6,N7 (of the M5 subshell),  Mb = M4-N6 (M4),  Mg = M3-N4,N5 (M3)

Usage: make_pixe_databases.py OUTPUT_FOLDER
"""
import os
import sys

import xraylib as xrl

MAXZ = 92

SYMBOLS = [
    "H", "He", "Li", "Be", "B", "C", "N", "O", "F", "Ne", "Na", "Mg", "Al", "Si", "P", "S",
    "Cl", "Ar", "K", "Ca", "Sc", "Ti", "V", "Cr", "Mn", "Fe", "Co", "Ni", "Cu", "Zn", "Ga", "Ge",
    "As", "Se", "Br", "Kr", "Rb", "Sr", "Y", "Zr", "Nb", "Mo", "Tc", "Ru", "Rh", "Pd", "Ag", "Cd",
    "In", "Sn", "Sb", "Te", "I", "Xe", "Cs", "Ba", "La", "Ce", "Pr", "Nd", "Pm", "Sm", "Eu", "Gd",
    "Tb", "Dy", "Ho", "Er", "Tm", "Yb", "Lu", "Hf", "Ta", "W", "Re", "Os", "Ir", "Pt", "Au", "Hg",
    "Tl", "Pb", "Bi", "Po", "At", "Rn", "Fr", "Ra", "Ac", "Th", "Pa", "U",
]

# The energies (keV) of the attenuation grid.
GRID = [1.0, 1.25, 1.5, 1.75, 2.0, 2.5, 3.0, 3.5, 4.0, 4.5, 5.0, 5.5, 6.0, 6.5, 7.0, 8.0, 10.0,
        12.5, 15.0, 17.5, 20.0, 25.0, 30.0, 35.0, 40.0, 45.0, 50.0, 55.0, 60.0, 65.0, 70.0, 80.0,
        100.0, 125.0]

EDGES = ["K", "L1", "L2", "L3", "M1", "M2", "M3", "M4", "M5"]


def transitions(initial, finals):
    """xraylib line codes of the transitions from subshell `initial` to each of `finals`."""
    codes = []
    for f in finals:
        name = f"{initial}{f}_LINE"
        if hasattr(xrl, name):
            codes.append(getattr(xrl, name))
    return codes


def outer(shells):
    subs = {"N": 7, "O": 7, "P": 5}
    return [f"{s}{i}" for s in shells for i in range(1, subs[s] + 1)]


NOP = outer("NOP")
LINES = [  # (name, transitions), in file order
    ("Ka", transitions("K", ["L1", "L2", "L3"])),
    ("Kb1", transitions("K", ["M1", "M2", "M3", "M4", "M5"])),
    ("Kb2", transitions("K", NOP)),
    ("La", transitions("L3", ["M4", "M5"])),
    ("Lb2", transitions("L3", NOP)),
    ("Ll", transitions("L3", ["M1", "M2", "M3"])),
    ("Lb1", transitions("L2", ["M2", "M3", "M4", "M5"])),
    ("Lg1", transitions("L2", NOP)),
    ("Le", transitions("L2", ["M1"])),
    ("Lb3", transitions("L1", ["M1", "M3", "M4", "M5"])),
    ("Lb4", transitions("L1", ["M2"])),
    ("Lg3", transitions("L1", NOP)),
    ("Ma", transitions("M5", ["N6", "N7"])),
    ("Mb", transitions("M4", ["N6"])),
    ("Mg", transitions("M3", ["N4", "N5"])),
]


def value(f, *args):
    """xraylib's value, or 0 where it has none (xraylib raises ValueError then)."""
    try:
        v = f(*args)
    except ValueError:
        return 0.0
    return v if v > 0 else 0.0


def line_data(z):
    """(energies, rates) of the 15 lines: rate-weighted mean energy and the sum of the rates."""
    energies, rates = [], []
    for _, codes in LINES:
        wsum = esum = 0.0
        for c in codes:
            r = value(xrl.RadRate, z, c)
            e = value(xrl.LineEnergy, z, c)
            if r > 0 and e > 0:
                wsum += r
                esum += r * e
        energies.append(esum / wsum if wsum > 0 else 0.0)
        rates.append(wsum)
    return energies, rates


def shell(name):
    return getattr(xrl, f"{name}_SHELL")


def fck_row(z):
    omegas = [value(xrl.FluorYield, z, shell(s)) for s in EDGES]
    fl = [value(xrl.CosKronTransProb, z, getattr(xrl, f"FL{t}_TRANS")) for t in ("12", "13", "23")]
    fm = [value(xrl.CosKronTransProb, z, getattr(xrl, f"FM{t}_TRANS"))
          for t in ("12", "13", "23", "14", "24", "34", "15", "25", "35", "45")]
    _, rates = line_data(z)
    return omegas + fl + fm + rates


def abs_row(z):
    mu = [value(xrl.CS_Total, z, e) / 1000.0 for e in GRID]  # cm2/g -> cm2/mg
    edges = []
    for s in EDGES:
        e = value(xrl.EdgeEnergy, z, shell(s))
        if e > 0:
            edges += [e, value(xrl.CS_Total, z, e * (1 - 1e-3)) / 1000.0,
                      value(xrl.CS_Total, z, e * (1 + 1e-3)) / 1000.0]
        else:
            edges += [0.0, 0.0, 0.0]
    return mu + edges


def fmt(values):
    return " ".join(f"{v:.6g}" for v in values)


def write_database(path, title, columns, row):
    with open(path, "w", newline="\n") as out:
        out.write(f"{title}\n")
        out.write("Generated from xraylib " + getattr(xrl, "__version__", "") + "\n")
        out.write(f"Columns: Z symbol {columns}\n")
        out.write(f"MAXZ {MAXZ}\nDATA\n")
        for z in range(1, MAXZ + 1):
            out.write(f"{z} {SYMBOLS[z - 1]} {fmt(row(z))}\n")


def si_be_efficiency(path):
    """Intrinsic efficiency of 3 mm Si (photo absorption) behind 25 um Be."""
    be_rho_t = 1.848 * 25e-4   # g/cm2
    si_rho_t = 2.33 * 0.3
    import math
    points = []
    e = 1.0
    while e <= 100.0 + 1e-9:
        t_be = math.exp(-value(xrl.CS_Total, 4, e) * be_rho_t)
        absorbed = 1.0 - math.exp(-value(xrl.CS_Total, 14, e) * si_rho_t)
        photo = value(xrl.CS_Photo, 14, e) / value(xrl.CS_Total, 14, e)
        points.append((e, t_be * absorbed * photo))
        e = round(e * 1.1, 6) if e >= 2.0 else round(e + 0.1, 6)
    with open(path, "w", newline="\n") as out:
        out.write("Model detector: 3 mm Si crystal behind a 25 um Be window (xraylib CS_Total, CS_Photo)\n")
        out.write("EFFIFILEVERSION 3\nDETECTORCURVE\n")
        for e, eff in points:
            out.write(f"{e:.6g} {eff:.6g}\n")
        out.write("LINEEFFICIENCIES\n")


def main():
    if len(sys.argv) != 2:
        raise SystemExit("usage: make_pixe_databases.py OUTPUT_FOLDER")
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    names = " ".join(n for n, _ in LINES)
    write_database(os.path.join(folder, "xenerdb.dat"), "X-ray line energies (keV)", names,
                   lambda z: line_data(z)[0])
    write_database(os.path.join(folder, "FCKCoefDB.fck"),
                   "Fluorescence yields, Coster-Kronig coefficients, relative line intensities",
                   "wK wL1 wL2 wL3 wM1..wM5 fL12 fL13 fL23 fM12 fM13 fM23 fM14 fM24 fM34 fM15 fM25 "
                   "fM35 fM45 " + names, fck_row)
    write_database(os.path.join(folder, "xabsdb.abs"),
                   "Total X-ray attenuation (cm2/mg) at the grid energies and at the edges",
                   "mu(" + " ".join(f"{e:g}" for e in GRID) + ") then E,mu_below,mu_above of "
                   + " ".join(EDGES), abs_row)
    si_be_efficiency(os.path.join(folder, "si_be_model.eff"))


if __name__ == "__main__":
    main()
