/* Twin of edges.pix: sqrt, fabs, floor, sin, cos, atan2 and pow on zeros, infinities, NaNs, abs,
   min and max on the integers' edges, as the C library and the integer built-ins give
   them. */
#include "twin.h"
#include <math.h>
#include <stdio.h>
static void p(double v) {
    printf("%.17g\n", v);
}
static void pi(int v) {
    printf("%.17g\n", (double)v);
}
int main(void) {
    volatile double zero = 0.0; /* keeps gcc from folding with its own math */
    double big = 1.0e300 + zero;
    double inf = big * big, ninf = zero - inf, nan = inf - inf, pnan = -nan;
    double nzero = -zero, tiny = 1.0e-310 + zero;
    const double xs[19] = {zero,
                           nzero,
                           inf,
                           ninf,
                           nan,
                           pnan,
                           tiny,
                           -tiny,
                           0.5,
                           -0.5,
                           4503599627370495.5,
                           -4503599627370495.5,
                           4503599627370497.0,
                           0.99999999999999989,
                           -0.99999999999999989,
                           1.7976931348623157e308,
                           2.2250738585072014e-308,
                           -3.0,
                           2.0000000000000004};
    for (int k = 0; k < 19; k++) {
        double x = xs[k] + zero * 0.0;
        if (k == 1) x = nzero; /* -0.0 + 0.0 would be +0.0 */
        p(sqrt(x));
        p(fabs(x));
        p(floor(x));
        double y = x * 1.0;
        p(sqrt(y) + 0.0);
        p(fabs(-y) * 1.0);
        p(floor(y) - 0.0);
        p(floor(-y));
        p(sin(x));
        p(cos(y));
        p(atan2(x, -1.0));
        p(atan2(-1.0, y));
        p(atan2(x, y));
        p(atan2(nzero, x));
        /* Exponents gcc cannot see: it would turn pow(x, -1.0) into 1.0 / x, which the
           C library's pow does not always give. */
        p(pow(x, 2.0 + zero));
        p(pow(2.0, y));
        p(pow(x, -1.0 + zero));
        p(pow(y, 0.5 + zero));
    }
    double s = 0.0;
    for (int i = 0; i < 200; i++) {
        double d = (double)i + zero;
        s += sqrt(d * d) + sqrt(d * d + 1.0) + sqrt(d * 1.0e-3) + floor(d * 0.37 - 30.0);
        s += fabs(d * -0.61 + 40.0) + floor(-d / 7.0);
    }
    p(s);
    int m = 0 - 2147483647 - 1, pp = 2147483647, t = 0;
    for (int j = 0; j < 8; j++) {
        const int vs[8] = {m, m + 1, -1, 0, 1, pp, pp - 1, 12345};
        int v = vs[j];
        pi(iabs(v));
        pi(imin(v, 0) + 0);
        pi(imax(v, 0) + 0);
        pi(imin(v, m));
        pi(imax(v, pp));
        pi(imin(v, v));
        pi(imax(m, v) - imin(pp, v));
        t = t + iabs(v - j) + imin(t, v) - imax(v, j);
    }
    pi(t);
    return 0;
}
