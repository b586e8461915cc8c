4 1024
\ regions of interest
100 1000
4He 4He
2000 20
15 0
I
\ alpha theta
0 165
1.0
2.0 50.0
\ the calibration and the charge are known: the fit leaves them as they are
flagvar_co off
flagvar_of off
flagvr_ch off
