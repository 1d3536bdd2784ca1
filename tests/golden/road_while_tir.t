# The typed IR of the same loop.
# args: --emit=tir
%%
i = 0; s = 0; while (i < 10) { s += i; i++; }
%%
n0sysEnt
s2cp_s32 g032 c##s32#00000000$
s2cp_s32 g033 c##s32#00000000$
s4cjmp_s32 g032 c##s32#0000000a$ 3 L000000000
n1label L000000001
s3add_s32 g033 g033 g032
s3add_s32 g032 g032 c##s32#00000001$
s4cjmp_s32 g032 c##s32#0000000a$ 2 L000000001
n1label L000000002
n1label L000000000
n0sysRet
