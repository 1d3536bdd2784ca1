/* ack: the C twin of ack.pix. */
#include <stdio.h>

static int ack(int m, int n) {
    if (m == 0) return n + 1;
    if (n == 0) return ack(m - 1, 1);
    return ack(m - 1, ack(m, n - 1));
}

int main(void) {
    int m = 3, n = 10;
    int a = ack(m, n);
    printf("m = %d\nn = %d\na = %d\n", m, n, a);
    return 0;
}
