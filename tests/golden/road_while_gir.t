# A while loop becomes an if block around a do loop, then jumps and labels.
# args: --emit=gir
%%
i = 0; s = 0; while (i < 10) { s += i; i++; }
%%

=2 = i ##s32#00000000$
=2 = s ##s32#00000000$
ifgoto i ##s32#0000000a$ 3 $L00000003
:: $L00000000
=2 += s i
=1 ++ i
ifgoto i ##s32#0000000a$ 2 $L00000000
:: $L00000002
:: $L00000003
