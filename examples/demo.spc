demo.dat 10.0 demo demo
