a = .5;
b = 1e3;
c = 1e-3;
d = 2.5E+2;
e = 5.;
f = 1.5e3;
g = .25e1;
h = 1E2 * 2;
/* C's preprocessor reads "0x1e+1" as one number that it refuses: the twin writes the sum apart. */
k = 0x1e + 1;
m = 0X1E - 1;
n = 0x1e;
p = .5 + .25;
q = a * -b;
r = 1e0 - 1;
