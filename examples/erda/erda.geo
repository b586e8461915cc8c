readgeo erda.ovr
4 1024
\ ERDA of hydrogen: 2 MeV 4He at grazing incidence, recoils detected at 30 degrees behind a
\ 10 micrometre Mylar foil that stops the scattered helium.
\ Regions of interest (channel pairs)
50 600
\ Beam ion and detected particle: two different particles make an ERDA spectrum
4He 1H
\ Beam energy (keV); a second number would be its fit step
2000
\ Detector resolution FWHM (keV) and second width
20 0
\ Geometry type: I (IBM), C (Cornell) or G (general: incidence, scattering and exit angle)
G
\ alpha theta beta (degrees from the sample normal; theta the scattering/recoil angle)
75 30 75
\ Solid angle (msr)
1.0
\ Energy calibration: keV per channel and offset (keV)
2.0 0.0
\ Keyword section, up to the first empty line. The absorber foil in front of the detector:
\ its thickness (1e15 at/cm2; 10 micrometres of Mylar, 1.397 g/cm3, C10H8O4, is 96320e15
\ at/cm2), then the line of its elements and their amounts.
foil 96320
C 10 H 8 O 4
\ The 4He-1H recoil cross section without the resonance averaging over the energy spread.
nores
