4 1024
\ EBS of oxygen: 3040 keV 4He at 160 degrees, on the 3038 keV 16O(a,a0) resonance.
\ Regions of interest
100 1000
4He 4He
\ Beam energy (keV)
3040
\ FWHM (keV) and second width
15 0
I
\ Incidence and scattering angle (degrees); the cross-section file is for 160 degrees
0 160
\ Solid angle (msr)
1.0
\ keV per channel and offset (keV)
3.0 50.0
\ Keyword section. An element of the sample and a cross-section file (here R33 from SigmaCalc,
\ ratio to Rutherford): the element's cross section in this geometry comes from the file.
16O o16aa.r33
