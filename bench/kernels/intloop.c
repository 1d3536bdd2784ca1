/* intloop: the C twin of intloop.pix. The sum is unsigned so that it wraps at 32 bits
   exactly as the kernel's integers do. */
#include <stdint.h>
#include <stdio.h>

int main(void) {
    int32_t n = 300000000;
    int32_t i = 0;
    uint32_t s = 1;
    while (i < n) {
        s = s * 3u + (uint32_t)i;
        i++;
    }
    printf("n = %d\ni = %d\ns = %d\n", n, i, (int32_t)s);
    return 0;
}
