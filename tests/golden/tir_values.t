# Negation, a shift and an or, comparisons as values of integers and doubles, int of a
# double, and the integer literals beside doubles written as double constants.
# args: --emit=tir
%%
a = 5; b = -a; c = b << 2 | 1; d = a < c; x = 2.5; y = -x * 2; i = int y; e = x >= 1;
%%
n0sysEnt
s2cp_s32 g032 c##s32#00000005$
s2neg_s32 g033 g032
s3shl_s32 g000:000000 g033 c##s32#00000002$
s3or_s32 g035 g000:000000 c##s32#00000001$
s4cset_s32_s32 g036 g032 g035 2
s2cp_f64 g037 c##f64#4004000000000000$
s2neg_f64 g000:000001 g037
s3mul_f64 g039 g000:000001 c##f64#4000000000000000$
s2cnv_s32_f64 g040 g039
s4cset_s32_f64 g041 g037 c##f64#3ff0000000000000$ 3
n0sysRet
