/* sieve: the C twin of sieve.pix. */
#include <stdio.h>

/* Counts the primes below N ten times, marking multiples with the current round's number so that
   flags needs no clearing in between. */
#define N 4000000
static int flags[N];

int main(void) {
    /* Rounds start at 1 because 0 would match the zeroed flags. */
    int round = 1, count = 0, i = 0, j = 0;
    while (round <= 10) {
        count = 0;
        for (i = 2; i < N; i++) {
            if (flags[i] != round) {
                count++;
                for (j = i + i; j < N; j += i) flags[j] = round;
            }
        }
        round++;
    }
    printf("round = %d\ncount = %d\ni = %d\nj = %d\n", round, count, i, j);
    printf("flags[%d] = {", N);
    for (i = 0; i < 16; i++) printf(i ? ", %d" : "%d", flags[i]);
    printf(", ... %d more}\n", N - 16);
    return 0;
}
