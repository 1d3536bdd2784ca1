/* Macro arguments carry expressions, nested macros and signs into arithmetic unchanged. */
#define SQ(v) ((v) * (v))
#define LERP(a, b, t) ((a) + ((b) - (a)) * (t))
#define HALF(v) ((v) / 2)
#define N (3)
#define LEN(a, b) (sqrt(SQ(a) + SQ(b)))
x = 2;
s1 = SQ(x + 1);
s2 = SQ(SQ(x));
s3 = SQ(N) - SQ(-x);
/* SQ's outer parentheses make this 25; without them, 100. */
s4 = 100 / SQ(x);
l1 = LERP(1.0, 3.0, 0.25);
l2 = LERP(x, 10, 0.5);
l3 = LERP(0.0, 8.0, HALF(x) * 0.5);
h = HALF(x + 7);
d = LEN(N, x + 2);
i = 0;
acc = 0;
while (i < 4) {
    acc += SQ(i) - HALF(i);
    i++;
}
c = SQ(i) + i;
i += 2;
