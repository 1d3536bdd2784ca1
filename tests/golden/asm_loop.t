# The code generator frames the program and keeps the loop counter in EAX.
# args: --emit=asm
%%
i = 0; l:: i++; if (i < 10) goto l;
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
MOV $EAX c##s32#00000000$
MOV g032 $EAX
label L000000000
MOV $EAX g032
INC $EAX
MOV g032 $EAX
CMP $EAX c##s32#0000000a$
JL L000000000
FSTP $ST0
FSTP $ST0
FSTP $ST0
FSTP $ST0
FSTP $ST0
FSTP $ST0
POPAD
RET
