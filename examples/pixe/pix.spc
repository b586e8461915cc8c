pix.gup 1.0 pix fea
