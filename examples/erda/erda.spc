erda.dat 5.0 erda pol
