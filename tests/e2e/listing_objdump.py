#!/usr/bin/env python3
"""Checks listings of the optimizing tier (pixjit -O --emit=list) against objdump.

Every line's bytes are disassembled where they run (the code at 0x10000000, the
variable area at 0x10100100, slot n at its address + 16n + 8): objdump must start an
instruction at each line and end it where the next line starts, and read it as the
line's text says, each operand in its place: registers, cells by their absolute
addresses, immediates, jump targets at their labels. An alignment's bytes must read as
NOPs that end at its boundary. A double constant's address must hold its bits in the
constant area behind the code.

Usage: listing_objdump.py LISTING...   (prints one line per fault, then a summary)
"""
import os
import re
import struct
import subprocess
import sys
import tempfile

CODE = 0x10000000
AREA = 0x10100100

# Mnemonics whose AT&T names differ from the listing's; the rest are the same in lower case.
NAMES = {"PUSHAD": "pusha", "POPAD": "popa", "CDQ": "cltd", "MOVZX": "movzbl",
         "FLD": "fldl", "FSTP": "fstpl"}
# objdump's names of the multi-byte NOPs that pad a loop head ("align" lines).
NOPS = ("nop", "xchg", "nopl", "nopw")
CELL = re.compile(r"^m(\d+)$")
FRAME = re.compile(r"^l(\d+)$")  # slot n of a function's frame, at EBP + 16n + 8
IMM = re.compile(r"^c##s32#([0-9a-fA-F]{8})\$$")
F64 = re.compile(r"^c##f64#([0-9a-fA-F]{16})\$$")
TARGET = re.compile(r"^c0x([0-9a-fA-F]+)$")
# Elements of arrays: element R of the array at ADDR (moved by a byte offset: "-0x00000004"
# for an index known as R - 1), and one at its absolute address.
ELEMENT = re.compile(r"^\[\$([A-Z]{3})\*([1248])\+0x([0-9a-f]{8})(?:([+-])0x([0-9a-f]{8}))?\]$")
ABSOLUTE = re.compile(r"^\[0x([0-9a-f]{8})\]$")
STACK = re.compile(r"^s(\d+)$")


def hexs(v):
    return "-0x%x" % -v if v < 0 else "0x%x" % v


def operand(t, labels):
    """The operand as objdump writes it; CONST for an entry of the constant area."""
    if t.startswith("$"):
        return "%" + t[1:].lower()
    m = CELL.match(t)
    if m:
        return "0x%x" % (AREA + 16 * int(m.group(1)) + 8)
    m = STACK.match(t)
    if m:
        return "0x%x(%%esp)" % int(m.group(1))
    m = FRAME.match(t)
    if m:
        return "0x%x(%%ebp)" % (16 * int(m.group(1)) + 8)
    m = IMM.match(t)
    if m:
        return "$0x%x" % int(m.group(1), 16)
    if F64.match(t):
        return "CONST"
    m = ELEMENT.match(t)
    if m:  # a displacement of SIB without a base reads as signed (an area above 2 GiB)
        at = int(m.group(3), 16)
        if m.group(4):
            at += int(m.group(5), 16) * (1 if m.group(4) == "+" else -1)
        v = struct.unpack("<i", struct.pack("<I", at & 0xFFFFFFFF))[0]
        return "%s(,%%%s,%s)" % (hexs(v), m.group(1).lower(), m.group(2))
    m = ABSOLUTE.match(t)
    if m:
        return "0x%x" % int(m.group(1), 16)
    m = TARGET.match(t)
    if m:
        return "0x%x" % int(m.group(1), 16)
    if t in labels:
        return "0x%x" % labels[t]
    return None


def expected(text, labels):
    """objdump's readings of a line (a list of alternatives), or None when unknown."""
    op, args = text.split()[0], text.split()[1:]
    if op == "lea" and len(args) == 4:  # lea r base index scale
        d, b, i = (operand(a, labels) for a in args[:3])
        address = "(%s,%s,%s)" % (b, i, args[3])
        return ["lea %s,%s" % (address, d), "lea 0x0%s,%s" % (address, d)]
    ops = [operand(a, labels) for a in args]
    if None in ops:
        return None
    memory = any(CELL.match(a) or ELEMENT.match(a) or ABSOLUTE.match(a) or FRAME.match(a)
                 for a in args)
    if op == "lea":  # lea r base displacement
        v = struct.unpack("<i", struct.pack("<I", int(args[2][7:15], 16)))[0]
        forms = ["lea %s(%s),%s" % (hexs(v), ops[1], ops[0])]
        return forms + (["lea (%s),%s" % (ops[1], ops[0])] if v == 0 else [])
    if op == "imul" and len(args) == 3:
        return ["imul %s,%s,%s" % (ops[2], ops[1], ops[0])]
    if op == "imul" and len(args) == 2 and IMM.match(args[1]):
        return ["imul %s,%s,%s" % (ops[1], ops[0], ops[0])]
    name = NAMES.get(op, op.lower())
    if op in ("idiv", "imul") and len(args) == 1 and IMM.match(args[0]):
        ops = ["CONST"]  # the divisor or factor waits in the constant area
    if op in ("idiv", "imul") and len(args) == 1 and (memory or ops[0] == "CONST"):
        name += "l"
    if len(args) == 2 and memory and IMM.match(args[1]):
        name += "l"  # mov, cmp and the ALU forms of a cell and an immediate
    text = (name + " " + ",".join(reversed(ops))).strip()
    forms = [text]
    if op in ("SHL", "SAR", "SHR") and args[1:] == ["c##s32#00000001$"]:
        forms.append("%s %s" % (name, ops[0]))  # D1 /r: the count 1 goes unwritten
    return forms


def check(path):
    """The faults of one listing, as text lines."""
    rows, faults, labels = [], [], {}
    code = bytearray()
    for raw in open(path):
        m = re.match(r"^([0-9a-f]{8})  ([0-9a-f ]*)\t(.*)$", raw.rstrip("\n"))
        if not m:
            return ["%s: a line that is no listing line: %r" % (path, raw)]
        at, data, text = int(m.group(1), 16), bytes.fromhex(m.group(2)), m.group(3)
        if at != len(code):
            faults.append("%s: %s at %x, after %x bytes" % (path, text, at, len(code)))
        if text.startswith("label "):
            labels[text.split()[1]] = CODE + at
        rows.append((at, data, text))
        code += data
    with tempfile.NamedTemporaryFile(delete=False) as f:
        f.write(code)
    dump = subprocess.run(["objdump", "-D", "-z", "-b", "binary", "-m", "i386",
                           "--adjust-vma=0x%x" % CODE, f.name],
                          capture_output=True, text=True).stdout
    os.unlink(f.name)
    seen = {}
    for line in dump.splitlines():
        m = re.match(r"^\s*([0-9a-f]+):\t[0-9a-f ]+\t(.*)$", line)
        if m:
            seen[int(m.group(1), 16)] = " ".join(m.group(2).split())
    for at, data, text in rows:
        if not data or text == ".const":
            continue
        where = CODE + at
        read = seen.get(where)
        if read is None:
            faults.append("%s: no instruction starts at %x (%s)" % (path, at, text))
            continue
        if text.startswith("align "):  # padding: NOPs up to the boundary, none beyond it
            boundary, pos = int(text.split()[1]), where
            while pos < where + len(data) and seen.get(pos, "").split(" ")[0] in NOPS:
                pos = min((p for p in seen if p > pos), default=pos + len(data))
            if pos != where + len(data) or (where + len(data)) % boundary:
                faults.append("%s: %s at %x: %d bytes that objdump reads as %s up to %x"
                              % (path, text, at, len(data), seen.get(where), pos - CODE))
            continue
        if at + len(data) < len(code) and where + len(data) not in seen and \
                not text.startswith("CHECK "):
            faults.append("%s: %s at %x: objdump's '%s' is not %d bytes long"
                          % (path, text, at, read, len(data)))
        if text.startswith("CHECK "):  # a bounds check: four instructions in one line
            _, r, limit, word = text.split()
            want = [(0, "cmp $0x%x,%%%s" % (int(limit[7:15], 16), r[1:].lower())),
                    (6, "jb 0x%x" % (where + 15)),
                    (8, "push $0x%x" % int(word[7:15], 16)), (13, "ud2")]
            for off, form in want:
                if seen.get(where + off) != form:
                    faults.append("%s: %s at %x: objdump reads '%s' at +%d, not '%s'"
                                  % (path, text, at, seen.get(where + off), off, form))
            if len(data) != 15:
                faults.append("%s: %s at %x: %d bytes, not 15" % (path, text, at, len(data)))
            continue
        forms = expected(text, labels)
        if forms is None:
            faults.append("%s: %s at %x: no reading known (objdump: %s)" % (path, text, at, read))
            continue
        matched = False
        for form in forms:
            pattern = re.escape(form).replace("CONST", "(0x[0-9a-f]+)")
            m = re.fullmatch(pattern, read)
            if not m:
                continue
            matched = True
            if m.groups():
                offset = int(m.group(1), 16) - CODE
                digits = text.split()[-1][7:-1]  # the constant's bits, 8 or 16 digits
                want = int(digits, 16).to_bytes(len(digits) // 2, "little")
                if bytes(code[offset:offset + len(want)]) != want:
                    faults.append("%s: %s at %x: its constant reads %s"
                                  % (path, text, at, code[offset:offset + len(want)].hex()))
            break
        if not matched:
            faults.append("%s: %s at %x: objdump reads '%s', not '%s'"
                          % (path, text, at, read, forms[0]))
    return faults


def main():
    bad = 0
    for path in sys.argv[1:]:
        faults = check(path)
        bad += bool(faults)
        for fault in faults[:10]:
            print("FAIL " + fault)
    print("%d listings, %d with faults" % (len(sys.argv) - 1, bad))
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
