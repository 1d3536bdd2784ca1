# An int converted with double; the slot and e are doubles.
# args: --emit=lower
%%
n = 3; e = double n; e = e * e + 0.5;
%%
n0sysEnt
s2cp_s32 g032 c##s32#00000003$
s2cnv_f64_s32 g033 g032
s3mul_f64 g000:000000 g033 g033
s3add_f64 g033 g000:000000 c##f64#3fe0000000000000$
n0sysRet
