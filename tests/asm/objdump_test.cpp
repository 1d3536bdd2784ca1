// objdump_test.cpp - every mnemonic in every operand form, checked against objdump.
//
// The bytes are disassembled by objdump at the address where they were assembled, so
// jump, call and constant addresses read as absolute values. Placeholders in the
// expected text: {L0}/{L1} the label addresses, {C} the next constant-area entry.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>

#include "tests/asm/asm_fixture.h"

namespace {

// Assembles one text holding the whole table in a single run, has objdump disassemble the
// resulting bytes, and compares the two line by line. The listing sink records where each line's
// bytes begin and how many there are, so rows[i] belongs to kLines[i]; objdump's output goes into
// a map keyed by address, and the recorded address joins the two. Label, constant and end-of-line
// addresses are known only after the run, so they are put into the expected text just before the
// comparison. Order in the table matters: constants are counted off as they appear, and a label
// must come last.
struct Line {
    // Exactly one source line without its line end. Empty lines are not reported to the listing
    // sink, so an empty text would leave fewer rows than entries.
    const char* text;
    // AT&T order puts the source first and the destination last, so imul $EDX $ECX with the
    // constant 10 reads imul $0xa,%ecx,%edx. Use single blanks, as squeeze() leaves them, and "; "
    // between the instructions of one line. A placeholder may stand only once per entry, since the
    // substitution replaces just the first one it finds of each kind.
    const char* att; // objdump's AT&T text; empty for a label line
};

// "FSTP $STi" (D9 D8+i) is left out: objdump has no name for that register form.
const Line kLines[] = {
    {"PUSHAD", "pusha"},
    {"POPAD", "popa"},
    {"MOV $EAX c##s32#00000000$", "mov $0x0,%eax"},
    {"MOV $EDI c0x12ff00", "mov $0x12ff00,%edi"},
    {"MOV $ECX $EAX", "mov %eax,%ecx"},
    {"MOV $EAX g032", "mov 0x208(%edi),%eax"},
    {"MOV $EDX i240", "mov 0x108(%edi),%edx"},
    {"MOV g033 $EBX", "mov %ebx,0x218(%edi)"},
    {"MOV i241 $ESI", "mov %esi,0x118(%edi)"},
    {"FLDZ", "fldz"},
    {"CMP $EAX c##s32#0000000a$", "cmp $0xa,%eax"},
    {"CMP $EAX g032", "cmp 0x208(%edi),%eax"},
    {"CMP $EAX i240", "cmp 0x108(%edi),%eax"},
    {"label L000000000", ""},
    {"JB L000000000", "jb {L0}"},
    {"JAE L000000000", "jae {L0}"},
    {"JE L000000001", "je {L1}"},
    {"JNE L000000001", "jne {L1}"},
    {"JBE L000000000", "jbe {L0}"},
    {"JA L000000001", "ja {L1}"},
    {"JL L000000000", "jl {L0}"},
    {"JGE L000000001", "jge {L1}"},
    {"JLE L000000000", "jle {L0}"},
    {"JG L000000001", "jg {L1}"},
    {"JMP L000000000", "jmp {L0}"},
    {"JMP L000000001", "jmp {L1}"},
    {"CDQ", "cltd"},
    {"IDIV $ECX", "idiv %ecx"},
    {"IDIV g033", "idivl 0x218(%edi)"},
    {"IDIV i240", "idivl 0x108(%edi)"},
    {"ADD $EAX c##s32#00000005$", "add $0x5,%eax"},
    {"ADD $EAX g032", "add 0x208(%edi),%eax"},
    {"ADD $EAX i242", "add 0x128(%edi),%eax"},
    {"OR $EAX c##s32#00000006$", "or $0x6,%eax"},
    {"OR $EAX g032", "or 0x208(%edi),%eax"},
    {"OR $EAX i240", "or 0x108(%edi),%eax"},
    {"AND $EAX c##s32#000000ff$", "and $0xff,%eax"},
    {"AND $EAX g032", "and 0x208(%edi),%eax"},
    {"AND $EAX i240", "and 0x108(%edi),%eax"},
    {"SUB $EAX c##s32#00000007$", "sub $0x7,%eax"},
    {"SUB $EAX g032", "sub 0x208(%edi),%eax"},
    {"SUB $EAX i240", "sub 0x108(%edi),%eax"},
    {"XOR $EAX c##s32#ffffffff$", "xor $0xffffffff,%eax"},
    {"XOR $EAX g032", "xor 0x208(%edi),%eax"},
    {"XOR $EAX i240", "xor 0x108(%edi),%eax"},
    {"INC $EAX", "inc %eax"},
    {"INC $EDI", "inc %edi"},
    {"DEC $EBX", "dec %ebx"},
    {"RET", "ret"},
    {"CALL c0x10000000", "call 0x10000000"},
    {"IMUL $EAX c##s32#00000003$", "imul $0x3,%eax,%eax"},
    {"IMUL $ECX c##s32#fffffffd$", "imul $0xfffffffd,%ecx,%ecx"},
    {"IMUL $ECX g032", "imul 0x208(%edi),%ecx"},
    {"IMUL $EDX i240", "imul 0x108(%edi),%edx"},
    {"FSTP g032", "fstpl 0x208(%edi)"},
    {"FSTP i240", "fstpl 0x108(%edi)"},
    {"FSTP l001", "fstpl 0x18(%ebp)"},
    {"FSTP Q[$ESI+8]", "fstpl 0x8(%esi)"},
    {"FST $ST1", "fst %st(1)"},
    {"FST g032", "fstl 0x208(%edi)"},
    {"FST Q[$ESI+0]", "fstl 0x0(%esi)"},
    {"FILD g032", "fildl 0x208(%edi)"},
    {"FILD i240", "fildl 0x108(%edi)"},
    {"FILD l002", "fildl 0x28(%ebp)"},
    {"FADD $ST2", "fadd %st(2),%st"},
    {"FADD g032", "faddl 0x208(%edi)"},
    {"FADD i240", "faddl 0x108(%edi)"},
    {"FADD c##f64#3FF0000000000000$", "faddl {C}"},
    {"FADD Q[$ESI+16]", "faddl 0x10(%esi)"},
    {"FMUL $ST0", "fmul %st(0),%st"},
    {"FMUL g032", "fmull 0x208(%edi)"},
    {"FMUL c##f64#4000000000000000$", "fmull {C}"},
    {"FMUL Q[$ESI+24]", "fmull 0x18(%esi)"},
    {"FSUB $ST3", "fsub %st(3),%st"},
    {"FSUB g032", "fsubl 0x208(%edi)"},
    {"FSUB c1.5", "fsubl {C}"},
    {"FSUB Q[$ESI+32]", "fsubl 0x20(%esi)"},
    {"FDIV $ST4", "fdiv %st(4),%st"},
    {"FDIV i240", "fdivl 0x108(%edi)"},
    {"FDIV c##f64#4008000000000000$", "fdivl {C}"},
    {"FDIV Q[$ESI+40]", "fdivl 0x28(%esi)"},
    {"FLD $ST7", "fld %st(7)"},
    {"FLD g099", "fldl 0x638(%edi)"},
    {"FLD c##f64#0000000000000000$", "fldl {C}"},
    {"FLD Q[$ESI+40]", "fldl 0x28(%esi)"},
    {"FLD i240", "fldl 0x108(%edi)"}, // the double call cells of the value built-ins
    {"FLD i255", "fldl 0x1f8(%edi)"},
    {"FMUL i241", "fmull 0x118(%edi)"},
    {"FSUB i242", "fsubl 0x128(%edi)"},
    {"FCOMP i241", "fcompl 0x118(%edi)"},
    {"FST i240", "fstl 0x108(%edi)"},
    {"FCOMP $ST1", "fcomp %st(1)"},
    {"FCOMP g033", "fcompl 0x218(%edi)"},
    {"FCOMP c##f64#BFF0000000000000$", "fcompl {C}"},
    {"FCOMP Q[$ESI+8]", "fcompl 0x8(%esi)"},
    {"FNSTSW $AX", "fnstsw %ax"},
    {"SAHF", "sahf"},
    {"MOV $EAX Q[$ESI+52]", "mov 0x34(%esi),%eax"},
    {"MOV Q[$ESI+56] $EAX", "mov %eax,0x38(%esi)"},
    {"SETB $AL", "setb %al"},
    {"SETAE $CL", "setae %cl"},
    {"SETE $AL", "sete %al"},
    {"SETNE $DL", "setne %dl"},
    {"SETBE $BL", "setbe %bl"},
    {"SETA $AH", "seta %ah"},
    {"SETL $CH", "setl %ch"},
    {"SETGE $DH", "setge %dh"},
    {"SETLE $BH", "setle %bh"},
    {"SETG $AL", "setg %al"},
    {"MOVZX $EAX $AL", "movzbl %al,%eax"},
    {"MOVZX $ECX $BH", "movzbl %bh,%ecx"},
    {"SHL $EAX $CL", "shl %cl,%eax"},
    {"SHL $EDX c##s32#00000003$", "shl $0x3,%edx"},
    {"SAR $EAX $CL", "sar %cl,%eax"},
    {"SAR $EAX c##s32#0000001f$", "sar $0x1f,%eax"},
    {"SHR $EAX c##s32#0000001f$", "shr $0x1f,%eax"},
    {"SHR $EDX $CL", "shr %cl,%edx"},
    {"NOT $EAX", "not %eax"},
    {"NOT $ESI", "not %esi"},
    {"NEG $EAX", "neg %eax"},
    {"NEG $EBX", "neg %ebx"},
    {"FCHS", "fchs"},
    {"FNSTCW Q[$ESI+52]", "fnstcw 0x34(%esi)"},
    {"FLDCW Q[$ESI+56]", "fldcw 0x38(%esi)"},
    {"FLDCW g032", "fldcw 0x208(%edi)"},
    {"FISTP g032", "fistpl 0x208(%edi)"},
    {"FISTP i241", "fistpl 0x118(%edi)"},
    // Elements of arrays (the fixture's array area at 0x20000000): element R of an array,
    // an element at its absolute address, and the bounds check, four instructions in
    // one line ({N}: the address behind the line).
    {"MOV $EAX [$ECX*4+0x20000010]", "mov 0x20000010(,%ecx,4),%eax"},
    {"MOV [$ECX*4+0x20000010] $EAX", "mov %eax,0x20000010(,%ecx,4)"},
    {"FLD [$ECX*8+0x20000020]", "fldl 0x20000020(,%ecx,8)"},
    {"FSTP [$ECX*8+0x20000020]", "fstpl 0x20000020(,%ecx,8)"},
    {"CHECK $ECX c##s32#00000064$ c##s32#a5000101$",
     "cmp $0x64,%ecx; jb {N}; push $0xa5000101; ud2"},
    {"CHECK $EBP c##s32#7fffffff$ c##s32#a5003f15$",
     "cmp $0x7fffffff,%ebp; jb {N}; push $0xa5003f15; ud2"},
    {"mov $EBX [$EBP*4+0x20000000]", "mov 0x20000000(,%ebp,4),%ebx"},
    {"mov [$ESI*4+0x20000004] c##s32#00000007$", "movl $0x7,0x20000004(,%esi,4)"},
    {"mov [$EDX*1+0x20000000] $EDI", "mov %edi,0x20000000(,%edx,1)"},
    {"mov [0x20000008] $EDX", "mov %edx,0x20000008"},
    {"mov $EAX [0x2000000c]", "mov 0x2000000c,%eax"},
    {"mov [0x20000010] c##s32#fffffffe$", "movl $0xfffffffe,0x20000010"},
    {"movsd $XMM3 [$EDI*8+0x20000040]", "movsd 0x20000040(,%edi,8),%xmm3"},
    {"movsd [$EAX*2+0x20000040] $XMM0", "movsd %xmm0,0x20000040(,%eax,2)"},
    {"movsd [0x20000040] $XMM7", "movsd %xmm7,0x20000040"},
    {"addsd $XMM1 [0x20000048]", "addsd 0x20000048,%xmm1"},
    // An index known as R plus a constant: the displacement moved by bytes, below the
    // area's start too.
    {"mov $ECX [$EBX*4+0x20000000-0x00000004]", "mov 0x1ffffffc(,%ebx,4),%ecx"},
    {"mov [$ESI*4+0x20000010+0x00000a00] $EDI", "mov %edi,0x20000a10(,%esi,4)"},
    {"mov [$EDX*4+0x20000000-0x00000a00] c##s32#00000003$", "movl $0x3,0x1ffff600(,%edx,4)"},
    {"movsd $XMM2 [$EBP*8+0x20000040-0x00000008]", "movsd 0x20000038(,%ebp,8),%xmm2"},
    {"movsd [$EAX*8+0x20000040+0x00000010] $XMM1", "movsd %xmm1,0x20000050(,%eax,8)"},
    // An element compared straight with a register or a constant.
    {"cmp [$EBX*4+0x20000000] $ESI", "cmp %esi,0x20000000(,%ebx,4)"},
    {"cmp [$ECX*4+0x20000010] c##s32#ffffffff$", "cmpl $0xffffffff,0x20000010(,%ecx,4)"},
    {"cmp [$EDI*4+0x20000000-0x00000004] $EBP", "cmp %ebp,0x1ffffffc(,%edi,4)"},
    // The optimizing tier's lower-case rows; "m" n is slot n at its absolute address
    // (the fixture's variable area starts at 0).
    {"mov $EBX $ECX", "mov %ecx,%ebx"},
    {"mov $ESI c##s32#00000005$", "mov $0x5,%esi"},
    {"mov $EBP m032", "mov 0x208,%ebp"},
    {"mov $EDX g033", "mov 0x218(%edi),%edx"},
    {"mov m032 $ECX", "mov %ecx,0x208"},
    {"mov m033 c##s32#fffffff9$", "movl $0xfffffff9,0x218"},
    {"add $EBX $ECX", "add %ecx,%ebx"},
    {"add $EBX c##s32#00000005$", "add $0x5,%ebx"},
    {"add $ESP c##s32#00000008$", "add $0x8,%esp"},
    {"add m033 $EDX", "add %edx,0x218"},
    {"or $EDX c##s32#00000100$", "or $0x100,%edx"},
    {"and $EDI g032", "and 0x208(%edi),%edi"},
    {"sub $ESI m033", "sub 0x218,%esi"},
    {"xor $EBP $EBP", "xor %ebp,%ebp"},
    {"cmp $ECX $EBX", "cmp %ebx,%ecx"},
    {"cmp $EDI c##s32#0000000a$", "cmp $0xa,%edi"},
    {"cmp m033 c##s32#00000007$", "cmpl $0x7,0x218"},
    {"cmp $EAX m034", "cmp 0x228,%eax"},
    {"sbb $EDX c##s32#ffffffff$", "sbb $0xffffffff,%edx"},
    {"sbb $ECX $EBX", "sbb %ebx,%ecx"},
    {"imul $EBX $ECX", "imul %ecx,%ebx"},
    {"imul $ESI m032", "imul 0x208,%esi"},
    {"imul $EBP c##s32#00000007$", "imul $0x7,%ebp,%ebp"},
    {"imul $EDX $ECX c##s32#0000000a$", "imul $0xa,%ecx,%edx"},
    {"imul $EAX m033 c##s32#fffffffd$", "imul $0xfffffffd,0x218,%eax"},
    {"imul $ESI", "imul %esi"},
    {"imul m032", "imull 0x208"},
    {"imul c##s32#38e38e39$", "imull {C}"},
    {"lea $ESI $EBX $EBX 2", "lea (%ebx,%ebx,2),%esi"},
    {"lea $EAX $EBP $ECX 1", "lea (%ecx,%ebp,1),%eax"},
    {"lea $EAX $EBP $EBP 1", "lea 0x0(%ebp,%ebp,1),%eax"},
    {"lea $EBP $EBP $EBP 8", "lea 0x0(%ebp,%ebp,8),%ebp"},
    {"lea $EDI $EDX $EDI 4", "lea (%edx,%edi,4),%edi"},
    {"lea $EBX $EAX $ESI 8", "lea (%eax,%esi,8),%ebx"},
    {"lea $ECX $EBP c##s32#fffffff6$", "lea -0xa(%ebp),%ecx"},
    {"lea $EDX $EAX c##s32#00012345$", "lea 0x12345(%eax),%edx"},
    {"idiv $EBX", "idiv %ebx"},
    {"idiv m032", "idivl 0x208"},
    {"idiv c##s32#0000000a$", "idivl {C}"},
    {"push c##s32#10100000$", "push $0x10100000"},
    {"movsd $XMM1 $XMM2", "movsd %xmm2,%xmm1"},
    {"movsd $XMM0 m040", "movsd 0x288,%xmm0"},
    {"movsd $XMM5 g041", "movsd 0x298(%edi),%xmm5"},
    {"movsd m040 $XMM3", "movsd %xmm3,0x288"},
    {"movsd $XMM7 c##f64#3FF0000000000000$", "movsd {C},%xmm7"},
    {"addsd $XMM1 $XMM2", "addsd %xmm2,%xmm1"},
    {"addsd $XMM4 m040", "addsd 0x288,%xmm4"},
    {"subsd $XMM0 m040", "subsd 0x288,%xmm0"},
    {"mulsd $XMM6 c##f64#4000000000000000$", "mulsd {C},%xmm6"},
    {"mulsd $XMM7 $XMM0", "mulsd %xmm0,%xmm7"},
    {"divsd $XMM2 g040", "divsd 0x288(%edi),%xmm2"},
    {"divsd $XMM3 $XMM4", "divsd %xmm4,%xmm3"},
    {"ucomisd $XMM1 $XMM0", "ucomisd %xmm0,%xmm1"},
    {"ucomisd $XMM7 c##f64#0000000000000000$", "ucomisd {C},%xmm7"},
    {"ucomisd $XMM2 m041", "ucomisd 0x298,%xmm2"},
    {"cvtsi2sd $XMM1 $EBX", "cvtsi2sd %ebx,%xmm1"},
    {"cvtsi2sd $XMM0 m032", "cvtsi2sd 0x208,%xmm0"},
    {"cvttsd2si $EAX $XMM1", "cvttsd2si %xmm1,%eax"},
    {"cvttsd2si $ECX m040", "cvttsd2si 0x288,%ecx"},
    {"xorpd $XMM2 $XMM7", "xorpd %xmm7,%xmm2"},
    {"movapd $XMM3 $XMM6", "movapd %xmm6,%xmm3"},
    {"movapd $XMM7 $XMM0", "movapd %xmm0,%xmm7"},
    {"sqrtsd $XMM7 $XMM0", "sqrtsd %xmm0,%xmm7"},
    {"sqrtsd $XMM2 m016", "sqrtsd 0x108,%xmm2"},
    {"psllq $XMM7 c##s32#00000001$", "psllq $0x1,%xmm7"},
    {"psrlq $XMM3 c##s32#00000001$", "psrlq $0x1,%xmm3"},
    {"roundsd $XMM7 $XMM5 c##s32#00000001$", "roundsd $0x1,%xmm5,%xmm7"},
    {"roundsd $XMM0 m016 c##s32#00000009$", "roundsd $0x9,0x108,%xmm0"},
    {"cmovs $EAX m016", "cmovs 0x108,%eax"},
    {"cmovl $EBX $ECX", "cmovl %ecx,%ebx"},
    {"cmovg $EAX m017", "cmovg 0x118,%eax"},
    {"cmovg $EDI g032", "cmovg 0x208(%edi),%edi"},
    {"cmove $EDX $ESI", "cmove %esi,%edx"},
    {"cmovne $EBP m040", "cmovne 0x288,%ebp"},
    {"cmovge $ECX $EAX", "cmovge %eax,%ecx"},
    {"cmovle $ESI g033", "cmovle 0x218(%edi),%esi"},
    {"test $ECX $ECX", "test %ecx,%ecx"},
    {"test $EBX $ESI", "test %esi,%ebx"},
    {"test $EDI c##s32#00000001$", "test $0x1,%edi"},
    {"test $EAX c##s32#00000300$", "test $0x300,%eax"},
    {"test m040 c##s32#00000001$", "testl $0x1,0x288"},
    {"test g032 $EDX", "test %edx,0x208(%edi)"},
    {"mov $EAX $ESP", "mov %esp,%eax"},
    {"and $ESP c##s32#fffffff0$", "and $0xfffffff0,%esp"},
    {"mov s16 $EAX", "mov %eax,0x10(%esp)"},
    {"movsd s0 $XMM7", "movsd %xmm7,0x0(%esp)"},
    {"movsd s8 $XMM2", "movsd %xmm2,0x8(%esp)"},
    {"movsd $XMM7 s8", "movsd 0x8(%esp),%xmm7"},
    {"mov $ESP s8", "mov 0x8(%esp),%esp"},
    {"FSTP m016", "fstpl 0x108"},
    {"SETP $AH", "setp %ah"},
    {"SETNP $AL", "setnp %al"},
    // A function's frame and call (codegen/frame.cpp), and its slots from EBP.
    {"push $EBP", "push %ebp"},
    {"push $EBX", "push %ebx"},
    {"pop $EBP", "pop %ebp"},
    {"pop $ESI", "pop %esi"},
    {"sub $ESP c##s32#00000028$", "sub $0x28,%esp"},
    {"mov $EBP $ESP", "mov %esp,%ebp"},
    {"lea $ESP $EBP c##s32#00000028$", "lea 0x28(%ebp),%esp"},
    {"CALL L000000001", "call {L1}"},
    {"MOV $EAX l001", "mov 0x18(%ebp),%eax"},
    {"MOV l002 $EAX", "mov %eax,0x28(%ebp)"},
    {"ADD $EAX l002", "add 0x28(%ebp),%eax"},
    {"IDIV l001", "idivl 0x18(%ebp)"},
    {"FLD l003", "fldl 0x38(%ebp)"},
    {"FSTP l000", "fstpl 0x8(%ebp)"},
    {"FILD l001", "fildl 0x18(%ebp)"},
    {"movsd $XMM1 l002", "movsd 0x28(%ebp),%xmm1"},
    {"mov l004 c##s32#00000007$", "movl $0x7,0x48(%ebp)"},
    {"cmp l001 $ECX", "cmp %ecx,0x18(%ebp)"},
    // Four one-byte lines put the code end where the constant area's leading zeros stay
    // fewer than objdump folds into "...", so the line before them is length-checked.
    {"INC $ESI", "inc %esi"},
    {"DEC $EBP", "dec %ebp"},
    {"INC $EDX", "inc %edx"},
    {"DEC $ECX", "dec %ecx"},
    {"label L000000001", ""},
};

// Lower-case digits behind 0x without leading zeros, the way objdump prints addresses, because the
// result is compared as text. The 16 bytes take the 0x, up to 13 digits and the terminator.
std::string hex(uintptr_t v) {
    char b[16];
    std::snprintf(b, sizeof b, "0x%lx", static_cast<unsigned long>(v));
    return b;
}

// Collapses runs of blanks and tabs to one blank and trims the ends.
std::string squeeze(const std::string& s) {
    // Extraction by word skips blanks, tabs and the newline that fgets keeps, so a ret padded with
    // blanks up to the line end becomes plain "ret".
    std::istringstream in(s);
    std::string word, out;
    while (in >> word) out += (out.empty() ? "" : " ") + word;
    return out;
}

// One run for the whole table lets jumps go both ways between real labels and collects the
// constants behind the code. The price is that a wrong length can upset the lines behind it as
// well. Text mismatches are EXPECT failures, so one wrong form does not hide the next.
TEST(Objdump, EveryFormDisassemblesAsWritten) {
    // Without the tool the test fails instead of passing unseen; the shell returns nonzero when it
    // cannot find the command.
    ASSERT_EQ(std::system("objdump --version >/dev/null 2>&1"), 0) << "no objdump";

    // The empty first line is not reported to the sink, so rows still start with the first entry
    // of the table.
    std::string text = "\n";
    for (const Line& l : kLines) text += std::string(l.text) + "\n";
    struct Row {
        // Address of the line's first byte inside a.buf, the same value objdump prints once its
        // addresses are shifted by the buffer's.
        uintptr_t at;
        int size;
    };
    std::vector<Row> rows;
    AsmFixture a;
    // The lambda captures nothing and gets the vector through sinkUser. Keeping addresses and
    // counts is enough, since the bytes themselves stay in the fixture's buffer.
    a.rc.listingSink = [](void* user, const char*, const uint8_t* bytes, int count) {
        static_cast<std::vector<Row>*>(user)->push_back(
            {reinterpret_cast<uintptr_t>(bytes), count});
    };
    a.rc.sinkUser = &rows;
    // 160 bytes make ten slots of 16. The highest local used in the table is l004 at 16 * 4 + 8 =
    // 72, so even an 8-byte value there ends at 80.
    a.rc.localAreaSize = 160;
    // Cleared first so that fields not set below are zero, and kept in scope because the context
    // holds a pointer to it during the run.
    base::ArrayTable arrays = {};
    arrays.count = 1;
    arrays.bytes = 4096;
    a.rc.arrays = &arrays;
    // Must agree with the absolute addresses written in the table: [0x20000008] is the element 8
    // bytes into this area. The assembled code is only disassembled, never run, so the address
    // need not be backed by memory.
    a.rc.arrayArea = reinterpret_cast<uint8_t*>(0x20000000);
    int n = a.run(text.c_str());
    ASSERT_GT(n, 0);
    // Guards the pairing by index; one row too many or too few would set later entries against the
    // wrong addresses.
    ASSERT_EQ(rows.size(), std::size(kLines));

    // mkstemp overwrites the six X in place, so this must be a writable array, and afterwards it
    // holds the name to hand to objdump and to unlink.
    char path[] = "/tmp/pixjit-objdump-XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, a.buf, n), n);
    close(fd);
    uintptr_t base = reinterpret_cast<uintptr_t>(a.buf);
    // A raw file has no header, so format and processor are named outright, and -D decodes it
    // although nothing marks it as code. --adjust-vma makes the first byte count as a.buf: a jump
    // stores only a distance, and objdump can turn that into the label's real address only if the
    // start address is right.
    std::string cmd = "objdump -D -z -b binary -m i386 --adjust-vma=" + hex(base) + " " + path;
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    // "  addr:\tbytes\tmnemonic operands": instruction text by address. With -z the
    // zero bytes behind the code are listed too instead of being cut to "...".
    std::map<uintptr_t, std::string> dis;
    char buf[512];
    while (std::fgets(buf, sizeof buf, p)) {
        std::string s(buf);
        // The first tab follows the address, the second separates the hex bytes from the
        // instruction. Where ":\t" is not found, colon + 2 wraps to 1, which does not matter
        // because the next line skips such text.
        size_t colon = s.find(":\t"), tab = s.find('\t', colon + 2);
        // Drops headings and also continuation lines. objdump prints seven bytes of an instruction
        // per line, so the ten of mov m033 with a constant (two bytes, then address and immediate)
        // spill over into a line with an address but no second tab. Taking that in would put a
        // false start address into the map.
        if (colon == std::string::npos || tab == std::string::npos) continue;
        dis[std::stoul(s.substr(0, colon), nullptr, 16)] = squeeze(s.substr(tab + 1));
    }
    // Waits for objdump to end, so the file is removed only after it has been read.
    pclose(p);
    unlink(path);

    // A label adds no bytes, so its address is the end of the code. Constants start at the next
    // multiple of 8: an end at 0x2D gives (0x2D + 7) & ~7 = 0x30, and an end already on a multiple
    // stays put.
    uintptr_t constant = (rows.back().at + 7) & ~uintptr_t{7}; // the last line is a label
    for (size_t i = 0; i < std::size(kLines); ++i) {
        std::string want = kLines[i].att;
        if (want.empty()) {
            // A label shares its address with whatever comes behind it, so looking it up would
            // find a different line's instruction; having written nothing is the whole check.
            EXPECT_EQ(rows[i].size, 0) << kLines[i].text;
            continue;
        }
        for (const char* key : {"{L0}", "{L1}", "{C}", "{N}"}) {
            size_t at = want.find(key);
            if (at == std::string::npos) continue;
            // The digit in {L0} or {L1} indexes the label table that the run filled. {N} is the
            // end of this line's own bytes. For {C} the cursor moves on by 8 and its old value is
            // used: an entry takes 8 bytes for a 32-bit constant too, and equal constants are not
            // shared, so the nth {C} lies 8 * (n - 1) bytes behind the first.
            uintptr_t v = key[1] == 'L'   ? reinterpret_cast<uintptr_t>(a.labels[key[2] - '0'])
                          : key[1] == 'N' ? rows[i].at + rows[i].size
                                          : (constant += 8) - 8;
            want.replace(at, std::strlen(key), hex(v));
        }
        auto it = dis.find(rows[i].at);
        // Ends the test, since the iterator is dereferenced below. A miss means objdump sees no
        // instruction starting here, as happens when an earlier one was decoded with a different
        // length.
        ASSERT_NE(it, dis.end()) << kLines[i].text << " at " << hex(rows[i].at);
        // A line of several instructions: "; " between them, each where the last ends.
        for (size_t semi; (semi = want.find("; ")) != std::string::npos;) {
            // For CHECK this runs three times, for cmp, jb and push, stepping the iterator on each
            // time; ud2 has no separator behind it and is left for the comparison after the loop.
            EXPECT_EQ(it->second, want.substr(0, semi)) << kLines[i].text;
            want.erase(0, semi + 2);
            ++it;
            ASSERT_NE(it, dis.end()) << kLines[i].text;
        }
        EXPECT_EQ(it->second, want) << kLines[i].text;
        // objdump decodes the same length: the next instruction starts where we say.
        auto next = std::next(it);
        // For CHECK the iterator stands on ud2 by now while size spans the four instructions, so
        // the sum is still the start of the next line. The last instruction in the map has no
        // successor to compare with.
        if (next != dis.end()) {
            EXPECT_EQ(next->first, rows[i].at + rows[i].size) << kLines[i].text;
        }
    }
}

} // namespace
