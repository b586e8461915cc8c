4000 2 0 1

mcmc.bi: 4000 states of the Markov chain after the fit (0 or less: no error analysis);
2 varies the layer thicknesses and compositions the fit varies (1 the depth profile, 0 none);
0 the chain works on the measured data (1 on fake data drawn from the fit);
1 the error of each channel comes from its counts (0 from the misfit).
