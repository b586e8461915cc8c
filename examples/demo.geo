4 1024
\ regions of interest
100 1000
4He 4He
2000 20
15 0 2
I
\ alpha theta, then the alpha and theta steps
0 165 0.5 1
1.0
2.0 50.0
