ebs.dat 5.0 ebs sio
