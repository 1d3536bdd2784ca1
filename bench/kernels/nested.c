/* nested: the C twin of nested.pix. s wraps at 32 bits, so it is unsigned. */
#include <stdint.h>
#include <stdio.h>

int main(void) {
    int32_t n = 350;
    uint32_t s = 0;
    int32_t t = 0;
    int32_t i = 0, j = 0, k = 0, a = 0;
    while (i < n) {
        j = 0;
        while (j < n) {
            a = i * j;
            k = 0;
            while (k < n) {
                s = s + (uint32_t)a * (uint32_t)k + (uint32_t)j;
                t += (a + k) % 9;
                k++;
            }
            j++;
        }
        i++;
    }
    printf("n = %d\ns = %d\nt = %d\ni = %d\nj = %d\na = %d\nk = %d\n", n, (int32_t)s, t, i, j, a,
           k);
    return 0;
}
