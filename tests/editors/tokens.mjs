// tokens.mjs - tokenizes programs with editors/textmate/pix.tmLanguage.json through
// vscode-textmate and vscode-oniguruma, as VS Code does, and checks them.
//   node tokens.mjs NODE_DIR GRAMMAR TABLE FILE...
// TABLE rows (tab-separated): a file (relative to the table, or absolute), a line number, a token's
// text and a scope it must carry; every row must find its token. Every FILE is checked
// whole: no character but blanks is left with no scope of its own, and none is invalid.
import { createRequire } from 'node:module';
import fs from 'node:fs';
import path from 'node:path';

const [nodeDir, grammarPath, tablePath, ...files] = process.argv.slice(2);
const require = createRequire(path.join(path.resolve(nodeDir), 'node_modules', 'x.js'));
const vsctm = require('vscode-textmate');
const oniguruma = require('vscode-oniguruma');

const wasm = fs.readFileSync(require.resolve('vscode-oniguruma/release/onig.wasm')).buffer;
await oniguruma.loadWASM(wasm);
const registry = new vsctm.Registry({
    onigLib: Promise.resolve({
        createOnigScanner: (p) => new oniguruma.OnigScanner(p),
        createOnigString: (s) => new oniguruma.OnigString(s),
    }),
    loadGrammar: async () => vsctm.parseRawGrammar(fs.readFileSync(grammarPath, 'utf8'), grammarPath),
});
const grammar = await registry.loadGrammar('source.pix');
if (!grammar) throw new Error('the grammar did not load');

// Every line's tokens: [{text, scopes}].
function tokenize(file) {
    const lines = fs.readFileSync(file, 'utf8').split(/\r\n|\r|\n/);
    let stack = vsctm.INITIAL;
    return lines.map((line) => {
        const r = grammar.tokenizeLine(line, stack);
        stack = r.ruleStack;
        return r.tokens.map((t) => ({ text: line.slice(t.startIndex, t.endIndex), scopes: t.scopes }));
    });
}

let pass = 0, fail = 0;
const bad = (msg) => { console.log('FAIL: ' + msg); fail++; };
const shown = (t) => `'${t.text}' ${t.scopes.slice(1).join(' ')}`;

const cache = new Map();
const rows = fs.readFileSync(tablePath, 'utf8').split('\n').filter((l) => l && !l.startsWith('#'));
for (const row of rows) {
    const [file, lineNo, text, scope] = row.split('\t');
    const full = path.resolve(path.dirname(tablePath), file);
    if (!cache.has(full)) cache.set(full, tokenize(full));
    const line = cache.get(full)[Number(lineNo) - 1];
    if (!line) { bad(`${file}:${lineNo}: no such line`); continue; }
    const hits = line.filter((t) => t.text.trim() === text);
    if (hits.length === 0) {
        bad(`${file}:${lineNo}: no token '${text}': ${line.map(shown).join(' | ')}`);
    } else if (!hits.some((t) => t.scopes.includes(scope))) {
        bad(`${file}:${lineNo}: '${text}' is ${hits.map(shown).join(', ')}, not ${scope}`);
    } else {
        pass++;
    }
}
if (rows.length === 0) bad('the table has no rows');

for (const file of files) {
    tokenize(file).forEach((line, i) => {
        for (const t of line) {
            if (t.scopes.length === 1 && t.text.trim() !== '')
                bad(`${file}:${i + 1}: '${t.text}' has no scope`);
            else if (t.scopes.some((s) => s.startsWith('invalid')))
                bad(`${file}:${i + 1}: '${t.text}' is ${t.scopes.join(' ')}`);
            else pass++;
        }
    });
}
console.log(`${pass} passed, ${fail} failed`);
process.exit(fail === 0 && pass > 0 ? 0 : 1);
