28
\ PIXE of an iron-gold film: 2 MeV protons at normal incidence, X-rays detected at 135 degrees
\ behind a 10 micrometre Mylar absorber. Line 1: data format 28, the line areas of a GUPIX
\ result file (docs/guide.md, section 7).
\ Regions of interest: read, but a PIXE spectrum is scored on its line areas, not on channels
1 1024
\ Beam ion and X: a PIXE spectrum
1H X
\ Beam energy (keV); a PIXE geometry takes no fit step for it
2000
\ Detector resolution FWHM (keV): read, not used by the line yields
0.15
\ Geometry type: I (IBM)
I
\ alpha theta: incidence 0 degrees, detector at 135 degrees, so the exit angle is 45 degrees
0 135
\ Solid angle of the X-ray detector (msr)
5
\ The detector efficiency file, and the relative error (a fraction) below which no measured
\ K-alpha or L-alpha area's uncertainty falls
sibe.eff 0.02
\ Keyword section, up to the first empty line. The absorber in front of the X-ray detector:
\ one layer, its thickness (1e15 at/cm2; 10 micrometres of Mylar, 1.397 g/cm3, C10H8O4, is
\ 96320e15 at/cm2) and its elements with their amounts on the same line.
foil 1
96320 C 10 H 8 O 4
\ The charge (1 uC in pix.spc) and the solid angle are known: a fit leaves their product as it
\ is (the line yields scale with it as with the film's thickness).
flagvar_ch off
