/* isort: the C twin of isort.pix. seed wraps at 32 bits, so it is unsigned. */
#include <stdint.h>
#include <stdio.h>

/* Fills data with pseudo-random values from 0 to 65535, sorts them by insertion, checks the order
   and prints the first 16. */
#define N 32000
static int32_t data[N];

int main(void) {
    uint32_t seed = 7;
    int32_t i = 0, j = 0, key = 0, sorted = 1;
    for (i = 0; i < N; i++) {
        seed = seed * 1103515245u + 12345u;
        data[i] = ((int32_t)seed >> 8) & 65535;
    }
    for (i = 1; i < N; i++) {
        key = data[i];
        j = i - 1;
        /* The test of j comes first, or data[-1] would be read when key is smaller than everything
           before it. Equal values are not moved. */
        while (j >= 0 && data[j] > key) {
            data[j + 1] = data[j];
            j--;
        }
        data[j + 1] = key;
    }
    for (i = 1; i < N; i++)
        if (data[i - 1] > data[i]) sorted = 0;
    printf("seed = %d\ni = %d\nkey = %d\nj = %d\nsorted = %d\n", (int32_t)seed, i, key, j, sorted);
    printf("data[%d] = {", N);
    for (i = 0; i < 16; i++) printf(i ? ", %d" : "%d", data[i]);
    printf(", ... %d more}\n", N - 16);
    return 0;
}
