/* math: the C twin of math.pix, one sin and one sqrt per step. */
#include <math.h>
#include <stdint.h>
#include <stdio.h>

int main(void) {
    int32_t n = 5000000;
    int32_t i = 0;
    double s = 0.0;
    double x = 0.0;
    while (i < n) {
        x = (double)i * 0.001;
        s = s + sin(x) * sqrt(x + 1.0);
        i++;
    }
    printf("n = %d\ni = %d\ns = %.17g\nx = %.17g\n", n, i, s, x);
    return 0;
}
