/* Twin of nested.pix: the window is an array of its size; the conversions go through
   volatile doubles so that gcc computes them at run time, as pixjit does. */
#include "twin.h"
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
static int rgb(int r, int g, int b) {
    return (r << 16) | (g << 8) | b;
}
static int pix[12][16];
static void setPix(int x, int y, int c) {
    if (x >= 0 && x < 16 && y >= 0 && y < 12) pix[y][x] = c;
}
static int getPix(int x, int y) {
    return (x >= 0 && x < 16 && y >= 0 && y < 12) ? pix[y][x] : 0;
}
static void pd(double d) {
    printf("%.17g\n", d);
}
static void pi(int d) {
    printf("%d\n", d);
}
int main(int argc, char** argv) {
    if (argc > 1) state = strtoull(argv[1], 0, 10);
    for (int i = 0; i < 40; i++) {
        /* Each draw has its own statement because C does not fix the order in which arguments are
           evaluated, and another order would give other pixels. */
        int x = rnd(16);
        int y = imin(rnd(12), 11);
        int r = iabs(-rnd(256));
        int g = imax(rnd(256), 10);
        /* The factor keeps s within 0 to 255, so b fits its colour byte. */
        volatile double s = fabs(sin((double)i)) * 255.0;
        int b = (int)s;
        setPix(x, y, rgb(r, g, b));
    }
    /* Prints the green byte of the set pixels whose x + y is odd. The loop above made green at
       least 10. */
    for (int y = 0; y < 12; y++)
        for (int x = 0; x < 16; x++)
            if (getPix(x, y) != 0 && (x ^ y) & 1) pi(getPix(x, y) >> 8 & 255);
    volatile double t = sqrt(50.0);
    volatile double u = pow(2.0, 3.0) - 1;
    /* Both coordinates are 7: floor(7.07...) and 8 - 1. The minus binds before the mask, so the
       colour is 0x1000000 - 0x010203 = 0xfefdfd. */
    setPix((int)floor(t), (int)u, -rgb(1, 2, 3) & 0xffffff);
    pi(getPix(7, 7));
    /* Writes 0xfefdfd ^ 0x0f0f0f = 0xf1f2f2 at (3, 5). */
    setPix(imax(imin(3, 4), 2), iabs(-5), getPix(7, 7) ^ 0x0f0f0f);
    pi(getPix(3, 5));
    /* All three lie just outside the window, so the sum is 0. */
    pi(getPix(-1, 0) + getPix(16, 0) + getPix(0, 12));
    volatile double two = 2.0, one = 1.0, m1 = -1.0, mz = -0.0, m2 = -2.0, m25 = -2.5, three = 3.0;
    pd(sqrt(two) * -1);
    /* The sign of the zero matters: atan2(-1, -0.0) is minus half of pi. */
    pd(-sin(one) + cos(m1) * atan2(m1, mz));
    pd(pow(m2, 3) + floor(m25) + fabs(mz));
    pd(one / three);
    volatile double p1 = 0.1, p2 = 0.2;
    pd(p1 + p2);
    volatile double big = 1.0e300;
    /* 1e301 is still finite, so the product is 0 and not NaN. */
    pd(big * 10.0 * 0.0);
    volatile double z = 0.0;
    pd(z / z);
    pd(-1.0 / z);
    pd(-z);
    volatile int imax_ = 2147483647;
    pi(imax_ + 1);
    pi(-2147483647 - 1);
    pi(imin(-2147483647 - 1, 0) - 1);
    int n = 0;
    pi(iabs(n - 2147483647 - 1));
    pi(-7 + 7);
    pi(1 + 2 + 0 + 8);
    {
        /* The second draw is made only if the first test holds, as with a short-circuit "and".
           rnd(5) is below 5, so both draws happen. */
        int r1 = rnd(5);
        int ok = r1 < 5;
        if (ok) {
            int r2 = rnd(5);
            ok = r2 >= 0;
        }
        pi(ok);
    }
    int a = 3;
    pi(rgb(1, 1, 2));
    pi(a);
    return 0;
}
