/* divmod: the C twin of divmod.pix. */
#include <stdint.h>
#include <stdio.h>

/* Adds the decimal digits of every i below n into ds (123 gives 3 + 2 + 1) and small remainders
   into r. */
int main(void) {
    int32_t n = 8000000;
    int32_t i = 1;
    int32_t ds = 0;
    int32_t r = 0;
    int32_t m = 0;
    while (i < n) {
        m = i;
        while (m > 0) {
            ds += m % 10;
            m = m / 10;
        }
        r += i % 7 + i / 13 % 5;
        i++;
    }
    printf("n = %d\ni = %d\nds = %d\nr = %d\nm = %d\n", n, i, ds, r, m);
    return 0;
}
