demo.dat 1.0 demo demo
