# Lowering names every operand: variables from g032, slots by number and serial.
# args: --emit=lower
%%
a = 3; b = 4; x = a + b * 2; i = 0; loop:: i++; if (i < 10) goto loop;
%%
n0sysEnt
s2cp_s32 g032 c##s32#00000003$
s2cp_s32 g033 c##s32#00000004$
s3mul_s32 g000:000000 g033 c##s32#00000002$
s3add_s32 g035 g032 g000:000000
s2cp_s32 g036 c##s32#00000000$
n1label L000000000
s3add_s32 g036 g036 c##s32#00000001$
s4cjmp_s32 g036 c##s32#0000000a$ 2 L000000000
n0sysRet
