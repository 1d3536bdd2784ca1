/*
 * Prints the results of the math functions, first over a sweep of 40 arguments, then at special
 * points such as NaN, overflow and signed zero, and last in nested expressions. Seventeen
 * significant digits tell any two different finite doubles apart, so comparing the output as text
 * is exact.
 */
#include <math.h>
#include <stdio.h>
int main(void) {
    volatile double zero = 0.0; /* keeps gcc from folding with its own math */
    for (int i = 0; i < 40; i++) {
        /* x runs from -7.0 to about 7.43, through both signs. */
        double x = (double)i * 0.37 - 7.0 + zero;
        printf("%.17g\n", sqrt(x * x + 0.5));
        printf("%.17g\n", sin(x));
        printf("%.17g\n", cos(x * 3.0));
        printf("%.17g\n", atan2(x, 1.5 - x));
        printf("%.17g\n", pow(1.5, x));
        printf("%.17g\n", floor(x));
        printf("%.17g\n", fabs(x));
    }
    double big = 1e300 + zero;
    printf("%.17g\n", sqrt(zero - 1.0));
    printf("%.17g\n", pow(big, 2.0));
    /* A negative base with a fractional exponent gives NaN, not -2. */
    printf("%.17g\n", pow(zero - 8.0, 1.0 / 3.0));
    printf("%.17g\n", atan2(zero, zero - 1.0));
    printf("%.17g\n", sin(1e22 + zero));
    printf("%.17g\n", cos(big));
    printf("%.17g\n", floor(zero - 0.5));
    printf("%.17g\n", fabs(zero - 0.0));
    double a = sqrt(2.0 + zero) * sqrt(3.0 + zero) + pow(2.0 + zero, 0.5);
    printf("%.17g\n", a);
    double b = atan2(sin(a), cos(a));
    printf("%.17g\n", b);
    double c = pow(sqrt(a), floor(a + 0.5)) - fabs(sin(a) - cos(a));
    printf("%.17g\n", c);
    printf("%.17g\n", sqrt(16 + zero));
    return 0;
}
