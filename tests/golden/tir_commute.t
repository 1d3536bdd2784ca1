# The final pass puts the constant of a multiplication second.
# args: --emit=tir
%%
b = 1; x = 2 * b; y = 5 - b; z = 3 + 4;
%%
n0sysEnt
s2cp_s32 g032 c##s32#00000001$
s3mul_s32 g033 g032 c##s32#00000002$
s3sub_s32 g034 c##s32#00000005$ g032
s2cp_s32 g035 c##s32#00000007$
n0sysRet
