/* fib: the C twin of fib.pix. */
#include <stdio.h>

static int fib(int n) {
    if (n < 2) return n;
    return fib(n - 1) + fib(n - 2);
}

int main(void) {
    int n = 35;
    int f = fib(n);
    printf("n = %d\nf = %d\n", n, f);
    return 0;
}
