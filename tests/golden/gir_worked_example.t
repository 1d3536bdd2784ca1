# Statements, a label, a conditional jump and two calls, as generic IR.
# args: --emit=gir
%%
x = a + b * 2;
i++;
loop::
if (i < 10) goto loop;
c = rgb(r, g, b);
setPix(x, y, c);
%%

=3 * $00000000 b ##s32#00000002$
=3 + x a $00000000
=1 ++ i
:: loop
ifgoto i ##s32#0000000a$ 2 loop
=2 = $if0 r
=2 = $if1 g
=2 = $if2 b
asm n1call_ext c0x00000000
=2 = c $if0
=2 = $if0 x
=2 = $if1 y
=2 = $if2 c
asm n1call_ext c0x00000000
