au.dat 10.0 au ausi
