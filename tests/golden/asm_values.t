# The same program as assembly: NEG, SHL by a constant, SETcc and MOVZX for the
# comparisons (the double one through the FPU status bits), FCHS, and the truncating
# conversion under a switched x87 control word.
# args: --emit=asm
%%
a = 5; b = -a; c = b << 2 | 1; d = a < c; x = 2.5; y = -x * 2; i = int y; e = x >= 1;
%%

PUSHAD
MOV $EDI c##s32#10100100$
MOV $ESI c##s32#10100000$
FLDZ
FLDZ
FLDZ
FLDZ
FLDZ
FLDZ
MOV $EAX c##s32#00000005$
MOV g032 $EAX
NEG $EAX
MOV g033 $EAX
SHL $EAX c##s32#00000002$
MOV g000:000000 $EAX
OR   $EAX c##s32#00000001$
MOV g035 $EAX
MOV $EAX g032
CMP $EAX g035
SETL $AL
MOVZX $EAX $AL
MOV g036 $EAX
FLD c##f64#4004000000000000$
FST  g037
FCHS
FST  g000:000001
FMUL c##f64#4000000000000000$
FST  g039
FNSTCW Q[$ESI+52]
MOV $EAX Q[$ESI+52]
OR   $EAX c##s32#00000c00$
MOV Q[$ESI+56] $EAX
FLDCW Q[$ESI+56]
FISTP g040
FLDCW Q[$ESI+52]
FLD g037
FCOMP c##f64#3ff0000000000000$
FNSTSW $AX
AND  $EAX c##s32#00000500$
CMP $EAX c##s32#00000000$
SETE $AL
MOVZX $EAX $AL
MOV g041 $EAX
FSTP $ST0
FSTP $ST0
FSTP $ST0
FSTP $ST0
FSTP $ST0
FSTP $ST0
POPAD
RET
