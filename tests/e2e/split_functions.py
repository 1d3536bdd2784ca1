#!/usr/bin/env python3
# Splits a program into its function definitions and the rest, for the C twin of
# vs_gcc.sh: a definition starts a line with "int", "double" or "void", a name and "(",
# and ends at the "}" that closes its body (a declaration at its ";"). Writes DEFS (a prototype of each, since C
# needs them before a call, then the definitions, as C reads them; the program's arrays
# before all, since its functions may use them) and REST (the program without them);
# exit 1 when the program defines no function.
# Usage: split_functions.py PROGRAM DEFS REST
import re
import sys

text = open(sys.argv[1]).read()
head = re.compile(r'^[ \t]*(?:(?:static|const)[ \t]+)*(int|double|void)[ \t]+[A-Za-z_][A-Za-z0-9_]*[ \t]*\(', re.M)
protos, defs, rest, pos = [], [], [], 0
for m in head.finditer(text):
    if m.start() < pos:
        continue
    close = text.find(')', m.end())
    if text[close + 1:].lstrip().startswith(';'):  # a declaration: one of the prototypes
        end = text.find(';', close) + 1
        protos.append(text[m.start():end] + '\n')
        rest.append(text[pos:m.start()])
        pos = end
        continue
    open_at = text.find('{', m.end())
    depth, i = 0, open_at
    while i < len(text):
        if text[i] == '{':
            depth += 1
        elif text[i] == '}':
            depth -= 1
            if depth == 0:
                break
        i += 1
    protos.append(text[m.start():text.find(')', m.end()) + 1] + ';\n')
    rest.append(text[pos:m.start()])
    # A label "name::" is C's "name:;", in a function as in the program.
    defs.append(re.sub(r'([A-Za-z_][A-Za-z0-9_]*)[ \t]*::', r'\1:;', text[m.start():i + 1]) + '\n')
    pos = i + 1
rest.append(text[pos:])
# The program's arrays, which its functions may use, go to file scope before them.
rest, arrays = ''.join(rest), []
array = re.compile(r'^[ \t]*(int|double)[ \t]+[A-Za-z_][A-Za-z0-9_]*[ \t]*\[', re.M)
while defs and (m := array.search(rest)):
    end = rest.find(';', rest.find('}', m.end()) if '{' in rest[m.end():rest.find(';', m.end())] else m.end())
    arrays.append(rest[m.start():end + 1] + '\n')
    rest = rest[:m.start()] + rest[end + 1:]
open(sys.argv[2], 'w').write(''.join(arrays + protos + defs))
open(sys.argv[3], 'w').write(rest)
sys.exit(0 if defs else 1)
