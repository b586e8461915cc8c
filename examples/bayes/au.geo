4 1024
\ The example's measurement (gold on silicon, 2 MeV 4He at 165 degrees); only the gold peak
\ is fitted.
820 960
4He 4He
2000
15 0
I
0 165
1.0
2.0 50.0
\ The calibration and the charge are known: neither the fit nor the error analysis moves them.
flagvar_co off
flagvar_of off
flagvar_ch off
