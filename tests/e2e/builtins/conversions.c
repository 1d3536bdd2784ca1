/* Twin of conversions.pix: the conversions at the built-ins' parameters, as C makes
   them for the prototypes of the same types. */
#include "twin.h"
#include <math.h>
#include <stdio.h>
static int pix[16][16];
static int rgb(int r, int g, int b) {
    return (r << 16) | (g << 8) | b;
}
static void setPix(int x, int y, int c) {
    /* Writes outside the window are dropped, and getPix gives 0 there. */
    if (x >= 0 && x < 16 && y >= 0 && y < 16) pix[y][x] = c;
}
static int getPix(int x, int y) {
    return x >= 0 && x < 16 && y >= 0 && y < 16 ? pix[y][x] : 0;
}
int main(void) {
    int dx = 3, dy = 4;
    printf("%.17g\n", sqrt(dx * dx + dy * dy));
    printf("%.17g\n", atan2(dy, dx));
    printf("%.17g\n", atan2(0 - dy, dx) * 180 / 3);
    int i = 7;
    printf("%.17g\n", pow(1.5, i));
    printf("%.17g\n", sin(i) + cos(dx * 2));
    /* The division is done in integers before the conversion: 7 / 2 is 3, so floor gets 3.0. */
    printf("%.17g\n", floor(i / 2));
    printf("%.17g\n", fabs(0 - i));
    printf("%d\n", iabs(0 - 2.75));
    /* Arguments are cut towards zero: imin(2, -1) + imax(7, 7) is 6. */
    printf("%d\n", imin(2.9, 0 - 1.9) + imax(i, 7.99));
    double px = 2.5, py = 3.99;
    /* Sets pixel (2, 3) to rgb(255, 1, 0), which is 16711936. */
    setPix(px, py, rgb(255.9, 1.5, 0));
    printf("%d\n", getPix(2, 3));
    printf("%d\n", getPix(px + 0.6, py));
    /* -0.5 becomes 0, not -1, so the pixel is inside and 5 is read back. */
    setPix(0 - 0.5, 1, 5);
    printf("%d\n", getPix(0, 1));
    printf("%d\n", rnd(10.7) < 10);
    double v = sqrt(2) * i;
    printf("%.17g\n", v);
    return 0;
}
