#!/usr/bin/python3
"""Writes the C++ table of the mass numbers each element has, for the exchange-format library,
from python3-periodictable (the nuclides of its mass table, stable and radioactive).

One entry per unbroken run of the mass numbers of an element Z = 1 .. 118 (one run for most,
two for an element whose table leaves a gap): Z, the symbol, the lightest and the heaviest mass
number of the run.

Usage: make_qex_nuclides.py OUTPUT
Run it with Debian's /usr/bin/python3, where python3-periodictable is installed.
"""
import os
import sys

import periodictable


def main():
    if len(sys.argv) != 2:
        raise SystemExit("usage: make_qex_nuclides.py OUTPUT")
    out = sys.argv[1]
    rows = []
    for el in periodictable.elements:
        if el.number < 1:
            continue  # the neutron
        masses = sorted(el.isotopes)
        if not masses:
            continue
        start = masses[0]
        for k, a in enumerate(masses):
            if k + 1 == len(masses) or masses[k + 1] != a + 1:
                rows.append(f'    {{{el.number}, "{el.symbol}", {start}, {a}}},')
                if k + 1 < len(masses):
                    start = masses[k + 1]
    text = (
        "// Written by tools/make_qex_nuclides.py from python3-periodictable: per run of the mass\n"
        "// numbers of an element's known isotopes its Z, its symbol, the lightest and the heaviest.\n"
        '#include "qex/nuclide_names.hpp"\n\n'
        "namespace vyk {\n\n"
        "const QexNuclideRange qex_nuclide_ranges[] = {\n" + "\n".join(rows) + "\n};\n"
        f"const std::size_t qex_nuclide_range_count = {len(rows)};\n\n"
        "}  // namespace vyk\n"
    )
    tmp = out + ".tmp"
    with open(tmp, "w", newline="\n") as f:
        f.write(text)
    os.replace(tmp, out)


main()
