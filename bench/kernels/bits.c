/* bits: the C twin of bits.pix. The left shifts are unsigned so that they wrap as the
   kernel's do; >> of a negative int shifts its sign in, as the kernel's >> does. */
#include <stdint.h>
#include <stdio.h>

int main(void) {
    int32_t n = 20000000;
    int32_t i = 0;
    int32_t x = (int32_t)2463534242u;
    int32_t c = 0, a = 0, b = 0;
    while (i < n) {
        x = x ^ (int32_t)((uint32_t)x << 13);
        x = x ^ (x >> 17 & 32767);
        x = x ^ (int32_t)((uint32_t)x << 5);
        a = (x & 255) > 100 && (x & 768) != 0;
        b = (x >> 20 & 7) == 3 || (x & 1) == 0;
        c = (int32_t)((uint32_t)c + (uint32_t)a + (uint32_t)b * 2u + (uint32_t)(x >> 3 & 1) +
                      (uint32_t)((~x & 6) | 1));
        i++;
    }
    printf("n = %d\ni = %d\nx = %d\nc = %d\na = %d\nb = %d\n", n, i, x, c, a, b);
    return 0;
}
